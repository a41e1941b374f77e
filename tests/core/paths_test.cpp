/*
 * Pins down where launcher data lives on disk and which versions count as installed. The data
 * folder is derived from environment variables, the other paths hang below it, and the version
 * list is read from its "versions" folder. Tests run inside a TempHome, so folders they create
 * stay apart from real user data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/paths.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using kivo::test::ScopedEnv;
using kivo::test::TempHome;

namespace {

// The parent folders come first, because opening an ofstream does not create them.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "{}";
}

}  // namespace

TEST(DataDir, FollowsUserProfileThenHomeThenWorkingFolder) {
  TempHome home;
  struct Case {
    const char* what;
    std::optional<std::string> userprofile;
    std::optional<std::string> home;
    std::string expected;
  };
  // Unset and empty differ: an empty USERPROFILE is used as it is and gives a bare relative path,
  // while two unset variables give one starting with "./". A value that is not valid UTF-8 is
  // passed over like an unset one.
  const Case cases[] = {
      {"USERPROFILE wins", "/u/prof", "/h/home", "/u/prof/.rezedarozada"},
      {"trailing separator adds none", "/u/prof/", "/h/home", "/u/prof/.rezedarozada"},
      {"HOME when USERPROFILE unset", std::nullopt, "/h/home", "/h/home/.rezedarozada"},
      {"neither set", std::nullopt, std::nullopt, "./.rezedarozada"},
      {"empty USERPROFILE counts as set", "", "/h/home", ".rezedarozada"},
      {"USERPROFILE not UTF-8 counts as unset", "/u/\xff\xfe", "/h/home", "/h/home/.rezedarozada"},
      {"both not UTF-8", "/u/\xff", "/h/\xc0\xaf", "./.rezedarozada"},
  };
  for (const Case& c : cases) {
    // An empty optional stands for an unset variable, as opposed to one set to an empty string.
    ScopedEnv up("USERPROFILE", c.userprofile);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(kivo::data_dir().string(), c.expected) << c.what;
  }
}

TEST(DataDir, LayoutBelowTheDataFolder) {
  TempHome home;
  const fs::path d = home.data();
  EXPECT_EQ(kivo::assets_dir(), d / "assets");
  EXPECT_EQ(kivo::versions_dir(), d / "versions");
  EXPECT_EQ(kivo::libraries_dir(), d / "libraries");
  EXPECT_EQ(kivo::runtime_dir(), d / "runtime");
  EXPECT_EQ(kivo::instances_dir(), d / "instances");
  EXPECT_EQ(kivo::version_json_path("1.20.1"), d / "versions/1.20.1/1.20.1.json");
  EXPECT_EQ(kivo::version_jar_path("1.20.1"), d / "versions/1.20.1/1.20.1.jar");
  EXPECT_EQ(kivo::natives_dir("1.20.1"), d / "versions/1.20.1/natives");
  EXPECT_EQ(kivo::instance_dir("main"), d / "instances/main");
  EXPECT_EQ(kivo::instance_game_dir("main"), d / "instances/main/.minecraft");
  // Asking for a path must have no side effects, so the data folder still does not exist after all
  // the calls above.
  EXPECT_FALSE(fs::exists(d)) << "path helpers create nothing";
}

// A missing folder means that nothing is installed; it is not an error.
TEST(InstalledVersions, MissingVersionsFolder) {
  TempHome home;
  EXPECT_TRUE(kivo::list_installed_versions().empty());
  EXPECT_FALSE(kivo::version_installed("1.20.1"));
}

// A version counts only if its folder holds a regular file named after it with ".json". A jar
// alone is not enough.
TEST(InstalledVersions, ListsOnlyFoldersWithTheirMetadataFileInByteOrder) {
  TempHome home;
  const fs::path v = home.data() / "versions";
  for (const char* id : {"1.9", "1.10", "1.21.1", "1.21-pre1", "1.21", "a", "Z"})
    touch(v / id / (std::string(id) + ".json"));
  fs::create_directories(v / "1.20.1");  // interrupted install: no metadata file
  touch(v / "1.20.1" / "1.20.1.jar");
  touch(v / "notes.txt");                             // a plain file
  fs::create_directories(v / "x" / "x.json");         // metadata name taken by a folder
  fs::create_directories(home.path() / "elsewhere");  // a link to a folder counts as a folder
  touch(home.path() / "elsewhere" / "linked.json");
  // The metadata file is named after the link, not after the folder "elsewhere" it points to, so
  // "linked" is the id found.
  fs::create_directory_symlink(home.path() / "elsewhere", v / "linked");

  // Names are compared byte by byte, not as version numbers: "1.10" precedes "1.9", '-' (2D)
  // precedes '.' (2E), so "1.21-pre1" precedes "1.21.1", and capitals precede small letters.
  const std::vector<std::string> expected = {"1.10", "1.21", "1.21-pre1", "1.21.1", "1.9", "Z", "a", "linked"};
  EXPECT_EQ(kivo::list_installed_versions(), expected);
  EXPECT_TRUE(kivo::version_installed("1.21"));
  EXPECT_TRUE(kivo::version_installed("linked"));
  EXPECT_FALSE(kivo::version_installed("1.20.1"));
  EXPECT_FALSE(kivo::version_installed("x"));
  EXPECT_FALSE(kivo::version_installed("notes.txt"));
}
