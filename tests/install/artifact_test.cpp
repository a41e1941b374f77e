/*
 * Checks how an entry of a version document's library list becomes a file path under the libraries
 * folder. select_library_artifact picks a value for one system, library_relative_path turns that
 * value or the coordinates into a relative path and refuses one that would leave the folder, and
 * maven_path_from_coordinates supplies the path when the value has none. Small tables pin each
 * step alone; library_paths then joins the steps, with the rules check in front, and runs them
 * over real version documents with the facts of Windows and of Linux.
 */
#include <algorithm>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "install/libraries.hpp"
#include "install_fixture.hpp"

namespace kivo {
namespace {

using nlohmann::json;

// What select_library_artifact answers, in a form that compares easily: "none", "self"
// (the library entry itself) or the chosen value's "path".
std::string describe(const Library& library, const ArtifactChoice& choice) {
  if (!choice.value) return "none";
  // "self?" means that the entry itself came back without whole_library being set. No row expects
  // this text, so such a mismatch fails the test.
  if (*choice.value == library) return choice.whole_library ? "self" : "self?";
  return json_text(*choice.value, "path").value_or("?");
}

// One library entry with the answers expected for each system. The native flag is kept apart from
// the chosen value because it can be true when nothing is chosen.
struct ArtifactCase {
  const char* library;
  const char* windows;  // describe() with the Windows facts
  bool windows_native;
  const char* linux;
  bool linux_native;
};

// Natives for another system or processor give "none" but still count as native, so they cannot
// slip onto the classpath. The prefix must be exactly "natives-": "native-windows" is treated as a
// plain artifact. With "${arch}" the Windows facts turn "natives-windows-${arch}" into
// "natives-windows-64"; if the map only has the 32 form, the choice falls back to the plain
// artifact and the native flag is false.
TEST(SelectLibraryArtifact, TableForBothSystems) {
  const ArtifactCase cases[] = {
      // Natives named by their coordinates' classifier.
      {R"({"name":"org.lwjgl:lwjgl:3.3.1:natives-linux","downloads":{"artifact":{"path":"n-linux.jar"}}})", "none",
       true, "n-linux.jar", true},
      {R"({"name":"org.lwjgl:lwjgl:3.3.1:natives-windows","downloads":{"artifact":{"path":"n-win.jar"}}})", "n-win.jar",
       true, "none", true},
      {R"({"name":"org.lwjgl:lwjgl:3.3.1:natives-windows"})", "self", true, "none", true},
      {R"({"name":"org.lwjgl:lwjgl:3.3.1:natives-windows@jar"})", "self", true, "none", true},
      {R"({"name":"org.lwjgl:lwjgl:3.3.1:natives-windows-x86","downloads":{"artifact":{"path":"x86.jar"}}})", "none",
       true, "none", true},
      {R"({"name":"org.lwjgl:lwjgl:3.3.1:natives-linux-arm64","downloads":{"artifact":{"path":"arm.jar"}}})", "none",
       true, "none", true},
      {R"({"name":"a:b:1:natives-","downloads":{"artifact":{"path":"p.jar"}}})", "none", true, "none", true},
      {R"({"name":"a:b:1:native-windows","downloads":{"artifact":{"path":"p.jar"}}})", "p.jar", false, "p.jar", false},
      {R"({"name":"io.netty:epoll:4.1:linux-x86_64","downloads":{"artifact":{"path":"e.jar"}}})", "e.jar", false,
       "e.jar", false},
      // A classifier map on the library itself.
      {R"({"name":"a:b:1","classifiers":{"natives-windows":{"path":"cw.jar"},"natives-linux":{"path":"cl.jar"}}})",
       "cw.jar", true, "cl.jar", true},
      {R"({"name":"a:b:1","classifiers":{"natives-osx":{"path":"co.jar"}},"downloads":{"artifact":{"path":"a.jar"}}})",
       "a.jar", false, "a.jar", false},
      {R"({"name":"a:b:1","classifiers":{}})", "none", false, "none", false},
      // Old-style natives.
      {R"({"name":"a:b:1","natives":{"windows":"natives-windows","linux":"natives-linux"},
           "downloads":{"classifiers":{"natives-windows":{"path":"ow.jar"},"natives-linux":{"path":"ol.jar"}}}})",
       "ow.jar", true, "ol.jar", true},
      {R"({"name":"a:b:1","natives":{},
           "downloads":{"classifiers":{"natives-windows":{"path":"ow.jar"},"natives-linux":{"path":"ol.jar"}}}})",
       "ow.jar", true, "ol.jar", true},
      // "${arch}" stands for the word size of this system.
      {R"({"name":"tv.twitch:twitch-platform:5.16","natives":{"windows":"natives-windows-${arch}"},
           "downloads":{"classifiers":{"natives-windows-32":{"path":"t32.jar"},"natives-windows-64":{"path":"t64.jar"}}}})",
       "t64.jar", true, "none", false},
      {R"({"name":"a:b:1","natives":{"windows":"natives-windows-${arch}"},
           "downloads":{"artifact":{"path":"a.jar"},"classifiers":{"natives-windows-32":{"path":"t32.jar"}}}})",
       "a.jar", false, "a.jar", false},
      // With "natives" but no "downloads" nothing is fetched, even with a name.
      {R"({"name":"a:b:1","natives":{"windows":"natives-windows"}})", "none", false, "none", false},
      // Plain artifacts and name-only libraries.
      {R"({"name":"a:b:1","downloads":{"artifact":{"path":"a.jar"}}})", "a.jar", false, "a.jar", false},
      {R"({"downloads":{"artifact":{"path":"a.jar"}}})", "a.jar", false, "a.jar", false},
      {R"({"name":"net.fabricmc:sponge-mixin:0.12.5","url":"https://maven.fabricmc.net/"})", "self", false, "self",
       false},
      {R"({"name":"a:b:1","downloads":{}})", "self", false, "self", false},
      {R"({"url":"https://example.org/"})", "none", false, "none", false},
      {R"({})", "none", false, "none", false},
      {R"([1,2])", "none", false, "none", false},
  };
  for (const auto& c : cases) {
    json library = json::parse(c.library);
    auto w = select_library_artifact(library, windows_facts());
    EXPECT_EQ(describe(library, w), c.windows) << c.library;
    EXPECT_EQ(w.native, c.windows_native) << c.library;
    auto l = select_library_artifact(library, linux_facts());
    EXPECT_EQ(describe(library, l), c.linux) << c.library;
    EXPECT_EQ(l.native, c.linux_native) << c.library;
  }
}

// The first three parts give folder and file name, a fourth is appended as classifier, and "@"
// replaces the "jar" extension: "a:b:1:natives-linux@zip" becomes a/b/1/b-1-natives-linux.zip. A
// fifth part is ignored. Empty parts are kept as they are, so "a:b:1@" ends in a bare dot and
// "a::1" has a double slash. Fewer than three parts give an empty path.
TEST(MavenPath, Coordinates) {
  const std::pair<const char*, const char*> cases[] = {
      {"net.fabricmc:fabric-loader:0.16.9", "net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"},
      {"org.lwjgl:lwjgl:3.3.1:natives-windows", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar"},
      {"de.oceanlabs.mcp:mcp_config:1.20.1@zip", "de/oceanlabs/mcp/mcp_config/1.20.1/mcp_config-1.20.1.zip"},
      {"a.b.c:d:1.0:x:y", "a/b/c/d/1.0/d-1.0-x.jar"},
      {"a:b:1@", "a/b/1/b-1."},
      {"a:b:1:natives-linux@zip", "a/b/1/b-1-natives-linux.zip"},
      {"a::1", "a//1/-1.jar"},
      {"a:b", ""},
      {"a:b@jar", ""},
      {"", ""},
  };
  for (const auto& [coords, path] : cases) EXPECT_EQ(maven_path_from_coordinates(coords), path) << coords;
}

TEST(LibraryRelativePath, PathNameAndUnsafeValues) {
  const std::optional<std::string> none;
  EXPECT_EQ(library_relative_path(json{{"path", "x/y.jar"}}, std::string("a:b:1")), "x/y.jar");
  EXPECT_EQ(library_relative_path(json{{"url", "u"}}, std::string("a:b:1")), "a/b/1/b-1.jar");
  // A "path" that is not a string counts as absent, so the coordinates step in.
  EXPECT_EQ(library_relative_path(json{{"path", 5}}, std::string("a:b:1")), "a/b/1/b-1.jar");
  EXPECT_EQ(library_relative_path(json{{"path", "x/y.jar"}}, none), "x/y.jar");
  EXPECT_EQ(library_relative_path(json::object(), none), std::nullopt);
  EXPECT_EQ(library_relative_path(json::object(), std::string("a:b")), std::nullopt);
  // Paths from metadata that would leave the libraries folder.
  for (const char* bad :
       {"../../x.jar", "a/../../x.jar", "a\\..\\x.jar", "/etc/x.jar", "\\x.jar", "C:/x.jar", "c:x.jar", "a/..", ""}) {
    // A "path" that is a string but unusable, the empty one included, ends the look-up. There is
    // no fallback, although "a:b:1" alone would give a valid path.
    EXPECT_EQ(library_relative_path(json{{"path", bad}}, std::string("a:b:1")), std::nullopt) << bad;
  }
  // The length 7 counts the zero byte, which would otherwise end the literal after "a".
  EXPECT_EQ(library_relative_path(json{{"path", std::string("a\0b.jar", 7)}}, none), std::nullopt);
  EXPECT_EQ(library_relative_path(json::object(), std::string("..:x:1")), std::nullopt);  // "///x/1/x-1.jar"
  // Coordinates get the same check after they are turned into a path. Here artifact and version
  // each become a ".." folder: a/../../ followed by the file name.
  EXPECT_EQ(library_relative_path(json::object(), std::string("a:..:..")), std::nullopt);
  // The slashes inside the classifier split the file name into further parts, two of which are
  // "..".
  EXPECT_EQ(library_relative_path(json::object(), std::string("a:b:1:c/../../..")), std::nullopt);
  // A ".." inside a name is not a ".." part.
  EXPECT_EQ(library_relative_path(json{{"path", "a/b..c/x.jar"}}, none), "a/b..c/x.jar");
}

// The paths one system needs, split by use. Being sets, they hold a path once even when several
// entries lead to it, so the sizes checked below count distinct files.
struct PathSets {
  std::set<std::string> classpath;  // non-native files
  std::set<std::string> natives;
};

// Takes each library through rules, selection and path, and skips it at the first step that yields
// nothing. The document is const, so its "libraries" key must exist: operator[] cannot add a
// missing key here.
PathSets library_paths(const json& version, const PlatformFacts& facts) {
  PathSets sets;
  for (const auto& library : version["libraries"]) {
    if (!library_rules_allow(library, facts)) continue;
    auto choice = select_library_artifact(library, facts);
    if (!choice.value) continue;
    // The name is passed along as the fallback for a chosen value without a "path" of its own.
    auto relative = library_relative_path(*choice.value, library_name(library));
    if (!relative) continue;
    (choice.native ? sets.natives : sets.classpath).insert(*relative);
  }
  return sets;
}

// Builds the full expected set for one system, one jar for each of the seven modules; for
// "windows" the second is org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1-natives-windows.jar.
std::set<std::string> lwjgl3_natives(const std::string& system) {
  std::set<std::string> out;
  for (std::string module :
       {"lwjgl", "lwjgl-glfw", "lwjgl-jemalloc", "lwjgl-openal", "lwjgl-opengl", "lwjgl-stb", "lwjgl-tinyfd"}) {
    out.insert("org/lwjgl/" + module + "/3.3.1/" + module + "-3.3.1-natives-" + system + ".jar");
  }
  return out;
}

TEST(RealMetadata, Release_1_20_1) {
  json version = test::vendor_version("1.20.1");
  // Pins the document itself, because the counts below only hold for this list.
  ASSERT_EQ(version["libraries"].size(), 88u);

  auto w = library_paths(version, windows_facts());
  // Comparing the whole set also proves that no jar for another processor was picked.
  EXPECT_EQ(w.natives, lwjgl3_natives("windows"));
  EXPECT_EQ(w.classpath.size(), 43u);
  EXPECT_TRUE(w.classpath.contains("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"));
  EXPECT_TRUE(w.classpath.contains("com/mojang/authlib/4.0.43/authlib-4.0.43.jar"));
  EXPECT_FALSE(w.classpath.contains("ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar"));
  // A native jar sorted into the wrong set would show here by its file name.
  for (const auto& p : w.classpath) EXPECT_EQ(p.find("natives"), std::string::npos) << p;
  for (const auto& p : w.classpath) EXPECT_EQ(p.find("epoll/4.1.82.Final/netty-transport-native"), std::string::npos);

  auto l = library_paths(version, linux_facts());
  EXPECT_EQ(l.natives, lwjgl3_natives("linux"));
  EXPECT_EQ(l.classpath.size(), 45u);
  EXPECT_TRUE(l.classpath.contains(
      "io/netty/netty-transport-native-epoll/4.1.82.Final/netty-transport-native-epoll-4.1.82.Final-linux-x86_64.jar"));
  // The classes jar of each LWJGL module is common to both systems.
  std::set<std::string> common;
  // set_intersection needs both ranges sorted in the same order, which std::set guarantees.
  std::ranges::set_intersection(w.classpath, l.classpath, std::inserter(common, common.end()));
  // 43 is also the size of the Windows classpath, so all of it is contained in the Linux one,
  // which has two files more.
  EXPECT_EQ(common.size(), 43u);
}

TEST(RealMetadata, Release_1_7_10) {
  json version = test::vendor_version("1.7.10");
  auto w = library_paths(version, windows_facts());
  // The twitch jars end in "-64" because "${arch}" was filled in from the facts. They appear for
  // Windows only; the Linux set below has just the first two libraries.
  EXPECT_EQ(w.natives, (std::set<std::string>{
                           "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-windows.jar",
                           "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-windows.jar",
                           "tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-windows-64.jar",
                           "tv/twitch/twitch-external-platform/4.5/twitch-external-platform-4.5-natives-windows-64.jar",
                       }));
  EXPECT_EQ(w.classpath.size(), 29u);
  EXPECT_TRUE(w.classpath.contains("tv/twitch/twitch/5.16/twitch-5.16.jar"));

  auto l = library_paths(version, linux_facts());
  EXPECT_EQ(l.natives, (std::set<std::string>{
                           "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-linux.jar",
                           "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar",
                       }));
  // The systems differ in their natives alone; leaving out the twitch natives on Linux must not
  // disturb the classpath.
  EXPECT_EQ(l.classpath, w.classpath);
}

TEST(RealMetadata, Release_1_12_2_LibrariesListedTwice) {
  json version = test::vendor_version("1.12.2");
  auto w = library_paths(version, windows_facts());
  EXPECT_TRUE(w.natives.contains("com/mojang/text2speech/1.10.3/text2speech-1.10.3-natives-windows.jar"));
  EXPECT_TRUE(
      w.natives.contains("org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
                         "lwjgl-platform-2.9.4-nightly-20150209-natives-windows.jar"));
  // library_paths does not compare versions, so the older of the two listed builds has to drop out
  // through the rules or the selection. Otherwise both would end up on the classpath.
  EXPECT_FALSE(w.classpath.contains("org/lwjgl/lwjgl/lwjgl/2.9.2-nightly-20140822/lwjgl-2.9.2-nightly-20140822.jar"));
  EXPECT_TRUE(w.classpath.contains("org/lwjgl/lwjgl/lwjgl/2.9.4-nightly-20150209/lwjgl-2.9.4-nightly-20150209.jar"));
  EXPECT_TRUE(w.classpath.contains("org/apache/commons/commons-lang3/3.5/commons-lang3-3.5.jar"));
  EXPECT_EQ(w.natives.size(), 3u);  // lwjgl-platform, jinput-platform, text2speech
  auto l = library_paths(version, linux_facts());
  EXPECT_EQ(l.natives.size(), 3u);
  EXPECT_TRUE(l.natives.contains("com/mojang/text2speech/1.10.3/text2speech-1.10.3-natives-linux.jar"));
}

// A pointer into a temporary JSON value dangles once the statement ends: the look-ups that
// hand out such pointers take no temporary at all.
template <typename T>
concept member_of_temporary = requires {
  json_member(T{}, "artifact");
};
// Fails the build as soon as json_member accepts a temporary.
static_assert(!member_of_temporary<json>);
// The counterpart for a named value: without it the assertion above would also hold if json_member
// could not be called at all.
static_assert(requires(const json& named) { json_member(named, "artifact"); });

TEST(RealMetadata, EveryVendorPathIsSafeAndMatchesItsCoordinates) {
  for (const char* id : {"1.7.10", "1.12.2", "1.16.5", "1.20.1", "1.21.4", "14w02a"}) {
    json version = test::vendor_version(id);
    for (const auto& library : version["libraries"]) {
      // Both pointers refer into the version document, which lives until the end of the outer
      // loop's pass.
      const json* downloads = json_member(library, "downloads");
      const json* artifact = downloads == nullptr ? nullptr : json_member(*downloads, "artifact");
      // Entries without a plain artifact have no path to compare with their coordinates.
      if (artifact == nullptr) continue;
      auto name = library_name(library);
      ASSERT_TRUE(name);
      // A refused path is an empty optional, which never equals a string, so this one comparison
      // checks both that the path is accepted and that it matches.
      EXPECT_EQ(library_relative_path(*artifact, name), maven_path_from_coordinates(*name)) << id << " " << *name;
    }
  }
}

}  // namespace
}  // namespace kivo
