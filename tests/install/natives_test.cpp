// Unpacking native jars into a version's natives folder.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "install/loader_versions.hpp"
#include "install/natives.hpp"
#include "install_fixture.hpp"
#include "platform/zip.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::write_bytes;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Puts native jars below the libraries folder, hands extract_natives a version document and
// compares the names and bytes in the natives folder with a map. A jar's path in write_jar and its
// coordinates in native_library are written separately and must agree. The version's own document
// is passed in memory, while parents are read from disk and so must be written before the
// extraction. In write_jar a name with a final slash becomes a folder entry, and a failing ASSERT
// leaves only the helper, not the test that called it.
void write_jar(const std::string& relative, const Entries& entries) {
  fs::path target = libraries_dir() / relative;
  fs::create_directories(target.parent_path());
  auto w = zip::Writer::create(target);
  ASSERT_TRUE(w) << w.error();
  for (const auto& [name, data] : entries) {
    auto st = name.ends_with('/') ? w->add_directory(name) : w->add_file(name, data);
    ASSERT_TRUE(st) << st.error();
  }
  auto st = w->finish();
  ASSERT_TRUE(st) << st.error();
}

// A library named by a natives classifier; its file is the Maven path of the name.
Json native_library(const std::string& name) {
  // For example, "org.a:a:1:natives-windows" stands for org/a/a/1/a-1-natives-windows.jar, the
  // path the tests give to write_jar.
  return Json{{"name", name}};
}

std::map<std::string, std::string> natives_of(const std::string& id) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // With the error code a missing folder gives an empty loop instead of an exception, so nothing
  // unpacked reads as an empty map.
  for (const auto& e : fs::directory_iterator(natives_dir(id), ec)) files[e.path().filename().string()] = read_bytes(e);
  return files;
}

using NativesTest = test::TempHomeTest;

TEST_F(NativesTest, UnpacksFlatSkippingMetaInfFoldersAndUnsafeNames) {
  // Only the last part of an entry's path is kept, cut at slashes and backslashes alike, so
  // "../x.dll" lands as x.dll inside the folder. Names that end up as ".." or hold a colon are
  // skipped. The META-INF check looks for the text anywhere in the path, which is why
  // lib/META-INF-copy.dll is left out too.
  write_jar("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar", {{"META-INF/", ""},
                                                                      {"META-INF/MANIFEST.MF", "manifest"},
                                                                      {"org/", ""},
                                                                      {"org/lwjgl/lwjgl.dll", "lwjgl"},
                                                                      {"windows/x64/org/lwjgl/glfw.dll", "glfw"},
                                                                      {"../x.dll", "x"},
                                                                      {"a\\b\\back.dll", "back"},
                                                                      {"sub/..", "dots"},
                                                                      {"c:evil.dll", "colon"},
                                                                      {"lib/META-INF-copy.dll", "also skipped"}});
  Json version{{"libraries", Json::array({native_library("org.lwjgl:lwjgl:3.3.1:natives-windows")})}};

  auto st = extract_natives(test::install_context(), version, "1.20.1");
  ASSERT_TRUE(st) << st.error();
  std::map<std::string, std::string> expected{
      {"lwjgl.dll", "lwjgl"}, {"glfw.dll", "glfw"}, {"x.dll", "x"}, {"back.dll", "back"}};
  // The whole map is compared, so a file that should have been skipped fails the test as well.
  EXPECT_EQ(natives_of("1.20.1"), expected);
}

TEST_F(NativesTest, LaterEntriesLibrariesAndParentsWin) {
  // Both entries flatten to one.dll. The second replaces the first, and the next library then
  // replaces that with its own.
  write_jar("org/a/a/1/a-1-natives-windows.jar", {{"one.dll", "a-first"}, {"x/one.dll", "a-second"}, {"a.dll", "a"}});
  write_jar("org/b/b/1/b-1-natives-windows.jar", {{"one.dll", "b"}, {"b.dll", "b"}});
  // Holds a b.dll like the child's library. The parent's libraries are unpacked after the child's,
  // so this one remains.
  write_jar("org/p/p/1/p-1-natives-windows.jar", {{"b.dll", "parent"}});
  ASSERT_TRUE(
      write_version_json("base", Json{{"libraries", Json::array({native_library("org.p:p:1:natives-windows")})}}));
  // Belongs to none of the jars. It stays because extraction adds and replaces files but does not
  // empty the folder.
  write_bytes(natives_dir("child") / "stale.dll", "kept");

  Json child{{"inheritsFrom", "base"},
             {"libraries",
              Json::array({native_library("org.a:a:1:natives-windows"), native_library("org.b:b:1:natives-windows")})}};
  auto st = extract_natives(test::install_context(), child, "child");
  ASSERT_TRUE(st) << st.error();
  std::map<std::string, std::string> expected{
      {"one.dll", "b"}, {"a.dll", "a"}, {"b.dll", "parent"}, {"stale.dll", "kept"}};
  EXPECT_EQ(natives_of("child"), expected);
}

TEST_F(NativesTest, OnlyTheFactsSystemsJarsAndRules) {
  write_jar("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar", {{"lwjgl.dll", "w"}});
  write_jar("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar", {{"liblwjgl.so", "l"}});
  write_jar("org/old/old/2/old-2-natives-windows-64.jar", {{"old64.dll", "old"}});
  write_jar("org/old/old/2/old-2-natives-linux.jar", {{"libold.so", "old"}});
  write_jar("org/rules/r/1/r-1-natives-windows.jar", {{"ruled.dll", "r"}});
  // The jar really exists, so plain.dll can be absent only because its library is not a native
  // one.
  write_jar("org/plain/p/1/p-1.jar", {{"plain.dll", "not a native jar"}});

  // The older form: "natives" maps the system to a classifier, and the classifier to a path under
  // "downloads". For Windows ${arch} becomes 64, which gives natives-windows-64 and the path of
  // old-2-natives-windows-64.jar.
  Json old_style{{"name", "org.old:old:2"},
                 {"natives", {{"windows", "natives-windows-${arch}"}, {"linux", "natives-linux"}}},
                 {"downloads",
                  {{"classifiers",
                    {{"natives-windows-64", {{"path", "org/old/old/2/old-2-natives-windows-64.jar"}}},
                     {"natives-linux", {{"path", "org/old/old/2/old-2-natives-linux.jar"}}}}}}}};
  // The first rule allows all systems and the second takes Windows out again, since the last rule
  // that applies decides. On Linux the rules would let it through, but its classifier is for
  // Windows, so ruled.dll appears in neither result.
  Json ruled{{"name", "org.rules:r:1:natives-windows"},
             {"rules", Json::array({{{"action", "allow"}}, {{"action", "disallow"}, {"os", {{"name", "windows"}}}}})}};
  Json version{{"libraries", Json::array({native_library("org.lwjgl:lwjgl:3.3.1:natives-windows"),
                                          native_library("org.lwjgl:lwjgl:3.3.1:natives-linux"), old_style, ruled,
                                          Json{{"name", "org.plain:p:1"}}})}};

  struct Case {
    const PlatformFacts& facts;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {windows_facts(), {{"lwjgl.dll", "w"}, {"old64.dll", "old"}}},
      {linux_facts(), {{"liblwjgl.so", "l"}, {"libold.so", "old"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.facts.os_name);
    // Needed between the cases: extraction keeps what is already there, and the Windows files
    // would turn up in the Linux result.
    fs::remove_all(natives_dir("v"));
    auto st = extract_natives(test::install_context({}, c.facts), version, "v");
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(natives_of("v"), c.expected);
  }
}

TEST_F(NativesTest, ChainEndsQuietlyAtMissingParentsAndCycles) {
  write_jar("org/a/a/1/a-1-natives-windows.jar", {{"a.dll", "a"}});
  write_jar("org/b/b/1/b-1-natives-windows.jar", {{"b.dll", "b"}});
  // B is on disk and names A as its parent, while A is only passed in memory. The chain is A, then
  // B, and ends there with the files of both.
  ASSERT_TRUE(write_version_json(
      "B", Json{{"inheritsFrom", "A"}, {"libraries", Json::array({native_library("org.b:b:1:natives-windows")})}}));
  Json a{{"inheritsFrom", "B"}, {"libraries", Json::array({native_library("org.a:a:1:natives-windows")})}};
  ASSERT_TRUE(extract_natives(test::install_context(), a, "A"));
  EXPECT_EQ(natives_of("A"), (std::map<std::string, std::string>{{"a.dll", "a"}, {"b.dll", "b"}}));

  Json orphan{{"inheritsFrom", "missing"}, {"libraries", Json::array({native_library("org.a:a:1:natives-windows")})}};
  ASSERT_TRUE(extract_natives(test::install_context(), orphan, "orphan"));
  EXPECT_EQ(natives_of("orphan"), (std::map<std::string, std::string>{{"a.dll", "a"}}));

  ASSERT_TRUE(extract_natives(test::install_context(), Json::object(), "empty"));
  // A version without libraries still gets its folder, empty.
  EXPECT_TRUE(fs::is_directory(natives_dir("empty")));
}

TEST_F(NativesTest, FailuresEndTheExtractionWithTheirText) {
  write_jar("org/a/a/1/a-1-natives-windows.jar", {{"a.dll", "a"}});
  write_bytes(libraries_dir() / "org/bad/bad/1/bad-1-natives-windows.jar", "not a zip at all");
  // The order matters: the good jar comes first, so a.dll is already unpacked when the second one
  // fails.
  Json version{{"libraries", Json::array({native_library("org.a:a:1:natives-windows"),
                                          native_library("org.bad:bad:1:natives-windows")})}};
  auto st = extract_natives(test::install_context(), version, "v");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("invalid Zip archive")) << st.error();
  EXPECT_EQ(natives_of("v"), (std::map<std::string, std::string>{{"a.dll", "a"}}));  // unpacked before stays

  write_bytes(versions_dir() / "broken" / "broken.json", "{\"libraries\": [");
  // The parent exists but its JSON breaks off, so the parser's text with its line number is
  // returned. A parent that is missing would have been passed over.
  auto parent = extract_natives(test::install_context(), Json{{"inheritsFrom", "broken"}}, "w");
  ASSERT_FALSE(parent);
  EXPECT_NE(parent.error().find("line"), std::string::npos) << parent.error();

  // The id becomes a folder name, so one that is no plain name is refused before anything is
  // created.
  EXPECT_FALSE(extract_natives(test::install_context(), Json::object(), "../escape"));
  EXPECT_FALSE(fs::exists(versions_dir().parent_path() / "escape"));
}

TEST_F(NativesTest, ReplacingAFileNeverChangesTheCopyAGameHasOpen) {
  write_jar("org/a/a/1/a-1-natives-windows.jar", {{"a.dll", "new library bytes"}});
  write_bytes(natives_dir("v") / "a.dll", "old library bytes");
  // Stands for a game that has the library loaded. The descriptor stays bound to this file even
  // when the name later points to another.
  int loaded = ::open((natives_dir("v") / "a.dll").c_str(), O_RDONLY);
  ASSERT_GE(loaded, 0);

  // The new bytes must arrive as a new file put under the old name. Writing into the existing file
  // would change what the open descriptor reads.
  ASSERT_TRUE(extract_natives(test::install_context(),
                              Json{{"libraries", Json::array({native_library("org.a:a:1:natives-windows")})}}, "v"));
  char buf[64] = {};
  // Reads from offset 0 through the old descriptor. Both texts are shorter than the 64 bytes of
  // the buffer, so one call is enough.
  ssize_t n = ::pread(loaded, buf, sizeof buf, 0);
  ::close(loaded);
  // A failed read returns -1, which as an unsigned length would be enormous. It is turned into an
  // empty text, and the comparison fails cleanly.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "old library bytes");
  EXPECT_EQ(natives_of("v"), (std::map<std::string, std::string>{{"a.dll", "new library bytes"}}));
}

}  // namespace
}  // namespace kivo
