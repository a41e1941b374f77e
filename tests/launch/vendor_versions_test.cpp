// The command line of the vendor's real version documents, for Windows and for Linux.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "launch/launch_command.hpp"
#include "launch/launch_fixture.hpp"

namespace kivo {
namespace {

using Args = std::vector<std::string>;
using test::arg_after;
using test::has_arg;

// Returns at least one piece: a text without the separator comes back whole, and an empty text
// gives one empty piece, so back() on the result is valid. Empty pieces are kept, so "a::b" split
// at ':' gives "a", "" and "b".
Args split(const std::string& text, char sep) {
  Args out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(sep, start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  out.push_back(text.substr(start));
  return out;
}

class VendorVersions : public test::LaunchHomeTest, public ::testing::WithParamInterface<const char*> {};

// The files are put on disk once, before the loop, and both systems are built from them. The
// libraries are therefore written for the whole document, without naming a system.
TEST_P(VendorVersions, BothSystems) {
  const std::string id = GetParam();
  const nlohmann::json doc = test::vendor_version(id);
  test::put_version(id, doc);
  test::put_jar(id);
  test::put_all_libraries(doc);
  // Pointers, because an initializer list can't hold references, and because the address later
  // tells which system is being checked.
  for (const PlatformFacts* facts : {&windows_facts(), &linux_facts()}) {
    SCOPED_TRACE(id + " on " + facts->os_name);
    CommandLineInputs in;
    in.version_id = id;
    in.jvm_args = {"-Xmx4096M", "-Xms1024M"};
    in.player_name = "Steve";
    in.player_uuid = "0123";
    in.access_token = "tok";
    in.game_dir = "/g/.minecraft";
    in.resolution_width = 925;
    in.resolution_height = 350;
    auto built = build_command_line(in, *facts);
    ASSERT_TRUE(built) << built.error();
    const Args& a = *built;
    EXPECT_EQ(a[0], "java");
    // The caller's JVM arguments come straight after the executable, in the order given.
    EXPECT_EQ(Args(a.begin() + 1, a.begin() + 3), (Args{"-Xmx4096M", "-Xms1024M"}));
    EXPECT_TRUE(has_arg(a, "net.minecraft.client.main.Main"));
    EXPECT_TRUE(has_arg(a, "-Djava.library.path=" + path_text(natives_dir(id))));
    EXPECT_EQ(arg_after(a, "--username"), "Steve");
    EXPECT_EQ(arg_after(a, "--accessToken"), "tok");
    EXPECT_EQ(arg_after(a, "--gameDir"), "/g/.minecraft");
    EXPECT_EQ(arg_after(a, "--assetsDir"), path_text(assets_dir()));
    EXPECT_EQ(arg_after(a, "--assetIndex"), doc["assets"].get<std::string>());
    EXPECT_EQ(arg_after(a, "--userType"), "legacy");

    // Only the first character of the separator is used, so it must not be empty.
    const Args cp = split(arg_after(a, "-cp"), facts->classpath_separator[0]);
    EXPECT_EQ(cp.back(), path_text(version_jar_path(id)));
    // A set drops repeats: three entries with one doubled would give 2 against 3.
    EXPECT_EQ(std::set<std::string>(cp.begin(), cp.end()).size(), cp.size()) << "no entry twice";
    for (const auto& entry : cp) {
      EXPECT_EQ(entry.find("natives-"), std::string::npos) << entry;
      EXPECT_TRUE(std::filesystem::is_regular_file(entry)) << entry;
    }
    // Compares addresses, so windows_facts() has to return the same object on each call.
    const bool windows = facts == &windows_facts();
    if (id == "1.12.2") {
      // LWJGL 2 is split by OS rules: 2.9.2 for macOS only.
      EXPECT_TRUE(
          std::any_of(cp.begin(), cp.end(), [](auto& e) { return e.ends_with("lwjgl-2.9.4-nightly-20150209.jar"); }));
      EXPECT_FALSE(
          std::any_of(cp.begin(), cp.end(), [](auto& e) { return e.ends_with("lwjgl-2.9.2-nightly-20140822.jar"); }));
      EXPECT_EQ(arg_after(a, "--versionType"), "release");
    }
    if (id == "1.7.10") {
      EXPECT_EQ(arg_after(a, "--userProperties"), "{}");
    }
    if (id == "1.16.5" || id == "1.20.1" || id == "1.21.4") {
      // Comparing with the flag covers both directions: the argument must be there on Windows and
      // must be absent on Linux.
      EXPECT_EQ(has_arg(a, "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"),
                windows);
      EXPECT_FALSE(has_arg(a, "-XstartOnFirstThread"));
      EXPECT_TRUE(has_arg(a, "-Xss1M")) << "an arch rule without an OS name applies";
      // Looking up what follows the brand argument also proves that the two properties stand next
      // to each other, in this order.
      EXPECT_EQ(arg_after(a, "-Dminecraft.launcher.brand=kivo launcher"), "-Dminecraft.launcher.version=1.0.1");
      EXPECT_EQ(arg_after(a, "--width"), "925");
      EXPECT_EQ(arg_after(a, "--height"), "350");
      // Nothing in the inputs asks for a demo or a quick play, so arguments that depend on those
      // features must stay out.
      EXPECT_FALSE(has_arg(a, "--demo"));
      EXPECT_FALSE(has_arg(a, "--quickPlayPath"));
    }
    if (id == "1.16.5") {
      EXPECT_EQ(has_arg(a, "-Dos.name=Windows 10"), windows);
    }
    if (id == "1.20.1" || id == "1.21.4") {
      EXPECT_EQ(arg_after(a, "--clientId"), "");
      EXPECT_EQ(arg_after(a, "--xuid"), "");
      EXPECT_TRUE(has_arg(a, "-Dorg.lwjgl.system.SharedLibraryExtractPath=" + path_text(natives_dir(id))));
      // The slash added in front of the name makes ends_with match a whole file name. It also
      // means that entries use forward slashes for both systems.
      const std::string lwjgl = id == "1.20.1" ? "lwjgl-3.3.1.jar" : "lwjgl-3.3.3.jar";
      EXPECT_TRUE(std::any_of(cp.begin(), cp.end(), [&](auto& e) { return e.ends_with("/" + lwjgl); }));
    }
  }
}

// Forge's and NeoForge's bootstrap leaves the game jar named after the version out of its
// module layer (its -DignoreList); any other client jar on the class path becomes a second
// module with the game's packages, next to the patched game, and the game does not start.
TEST(LoaderVersions, BootstrapLoadersGetNoClientJarTheirIgnoreListKeeps) {
  struct Case {
    std::string id;
    std::string parent;
    nlohmann::json doc;
  };
  auto loader = [](const char* folder, const char* file) {
    return nlohmann::json::parse(test::read_bytes(std::filesystem::path(KIVO_TESTDATA_DIR) / folder / file));
  };
  const Case cases[] = {
      {"1.20.1-forge-47.2.0", "1.20.1", loader("forge/version_manifests", "1.20.1-47.2.0.json")},
      {"neoforge-21.1.255", "1.21.1", loader("neoforge/version_manifests", "21.1.255.json")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A new home for each case, so that the second loader can't find files of the first.
    test::TempHome home;
    // The 1.21.1 parent is the 1.21.4 document with its id overwritten on the next line; 1.20.1
    // uses its own.
    nlohmann::json parent = test::vendor_version(c.parent == "1.20.1" ? "1.20.1" : "1.21.4");
    parent["id"] = c.parent;
    test::put_version(c.parent, parent);
    // Only the parent gets a jar; the loader version is put in place without one.
    test::put_jar(c.parent);
    test::put_all_libraries(parent);
    test::put_version(c.id, c.doc);
    test::put_all_libraries(c.doc);
    CommandLineInputs in;
    in.version_id = c.id;
    in.game_dir = "/g/.minecraft";
    auto built = build_command_line(in, linux_facts());
    ASSERT_TRUE(built) << built.error();
    const Args& a = *built;
    // Flag and value are a single argument here, so it is found by prefix and the prefix is cut
    // off before splitting.
    auto list = std::find_if(a.begin(), a.end(), [](const std::string& x) { return x.starts_with("-DignoreList="); });
    ASSERT_NE(list, a.end());
    const Args ignored = split(list->substr(std::string("-DignoreList=").size()), ',');
    const Args cp = split(arg_after(a, "-cp"), ':');
    ASSERT_GT(cp.size(), 1u);
    for (const std::string& entry : cp) {
      // Only jars from the versions folder are game jars; libraries are not held against the
      // ignore list.
      if (!entry.starts_with(path_text(versions_dir()))) continue;
      const std::string name = std::filesystem::path(entry).filename().string();
      // Items are prefixes of file names, not full names: an item "foo" covers "foo-1.jar".
      EXPECT_TRUE(std::any_of(ignored.begin(), ignored.end(), [&](auto& i) { return name.starts_with(i); }))
          << entry << " would sit next to the patched game";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Real, VendorVersions, ::testing::Values("1.7.10", "1.12.2", "1.16.5", "1.20.1", "1.21.4"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "1.12.2" becomes "v1_12_2".
                           std::replace(name.begin(), name.end(), '.', '_');
                           return "v" + name;
                         });

}  // namespace
}  // namespace kivo
