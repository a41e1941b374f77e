/*
 * Checks how an instance's content folders are listed, switched on and off, deleted and opened.
 * Every test starts from a new instance in a temporary home, puts small files straight into its
 * game folder and then calls the functions under test with the instance's id. Results are checked
 * twice where it matters: in the returned lists or error text, and on disk. Switching an item off
 * is a rename that adds ".disabled", so the file name is the only record of the state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/paths.hpp"
#include "instances/content.hpp"
#include "instances/instance_manager.hpp"
#include "platform/opener.hpp"
#include "support/recording_opener.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace kivo;

namespace {

class Content : public ::testing::Test {
 protected:
  test::TempHome home;
  std::string id;
  fs::path game;
  // The id is taken from the created instance, not from the name "Pack", and the game folder
  // follows from it. A failed assertion here keeps the test body from running.
  void SetUp() override {
    auto in = new_instance_from_request({"Pack", "1.20.1", "fabric", "", "", ""});
    ASSERT_TRUE(in);
    id = in->id;
    game = instance_game_dir(id);
  }
  // Creates the parent folders as needed and replaces a file that is already there. The content is
  // only filler, since these tests look at names and sizes.
  void touch(const fs::path& p, size_t size = 1) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
  }
  // Puts name and state into one text, so a single comparison covers the order, the shown names
  // and which items are off.
  std::vector<std::string> names(const std::vector<InstanceContentItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name + (i.enabled ? "" : "(off)"));
    return out;
  }
};

}  // namespace

TEST_F(Content, ListingNamesOrderAndSkippedEntries) {
  touch(game / "mods" / "alpha.jar");
  touch(game / "mods" / "Alpha-extra.jar.disabled");
  touch(game / "mods" / "readme.txt");
  touch(game / "mods" / ".index.jar");
  fs::create_directories(game / "mods" / "sub");
  touch(game / "resourcepacks" / "Pack.ZIP");
  touch(game / "resourcepacks" / "x.jar.DISABLED");
  touch(game / "resourcepacks" / "a.disabled");
  auto c = get_instance_content(id);
  ASSERT_TRUE(c) << c.error();
  // Sorted by shown name without regard to case: plain byte order would put "Alpha-extra" before
  // "alpha". The hidden file and the subfolder are left out, while "readme.txt" is listed under
  // its full name.
  EXPECT_EQ(names(c->mods), (std::vector<std::string>{"alpha", "Alpha-extra(off)", "readme.txt"}));
  // The suffix counts only in lower case. "a.disabled" is off and shown as "a", but
  // "x.jar.DISABLED" is on and keeps its whole name.
  EXPECT_EQ(names(c->resourcepacks), (std::vector<std::string>{"a(off)", "Pack.ZIP", "x.jar.DISABLED"}));
  EXPECT_EQ(c->mods[1].filename, "Alpha-extra.jar.disabled");
  std::string json = kivo::json::to_text(*c);
  // A search limited to position 0 is a prefix test. The expected text stops before the
  // modification time, which differs from run to run.
  EXPECT_EQ(json.rfind("{\"mods\":[{\"name\":\"alpha\",\"filename\":\"alpha.jar\",\"kind\":\"mods\",\"enabled\":true,"
                       "\"size_bytes\":1,\"modified_at\":",
                       0),
            0u);
}

TEST_F(Content, ToggleRenamesAndRefusesClashes) {
  touch(game / "mods" / "alpha.jar");
  auto off = toggle_instance_content(id, "mods", "alpha.jar", false);
  ASSERT_TRUE(off) << off.error();
  EXPECT_TRUE(fs::exists(game / "mods" / "alpha.jar.disabled"));
  EXPECT_FALSE(off->mods[0].enabled);
  auto on = toggle_instance_content(id, "mods", "alpha.jar.disabled", true);
  ASSERT_TRUE(on);
  EXPECT_TRUE(fs::exists(game / "mods" / "alpha.jar"));
  EXPECT_TRUE(toggle_instance_content(id, "mods", "alpha.jar", true));  // nothing to do, still the lists

  // Now both names exist, so switching off would have to overwrite a file. The call must refuse
  // and leave the enabled file in place.
  touch(game / "mods" / "alpha.jar.disabled");
  EXPECT_EQ(toggle_instance_content(id, "mods", "alpha.jar", false).error(), "файл с таким именем уже существует");
  EXPECT_TRUE(fs::exists(game / "mods" / "alpha.jar"));

  // The first row has a wrong kind and a bad name at once, and the error about the kind must win.
  // A backslash is refused like a slash, whatever the system's own separator is.
  const std::pair<std::array<const char*, 2>, const char*> refusals[] = {
      {{"worlds", "../x"}, "этот тип контента нельзя включать и выключать"},
      {{"mods", "a/b.jar"}, "некорректное имя файла"},
      {{"mods", "a\\b.jar"}, "некорректное имя файла"},
      {{"mods", ".."}, "некорректное имя файла"},
      {{"mods", ""}, "некорректное имя файла"},
      {{"mods", "missing.jar"}, "файл не найден"},
  };
  for (const auto& [args, text] : refusals)
    EXPECT_EQ(toggle_instance_content(id, args[0], args[1], true).error(), text) << args[1];
}

TEST_F(Content, DeleteWorldsFilesAndLinks) {
  touch(game / "saves" / "World" / "region" / "r.0.0.mca", 100);
  touch(game / "saves" / "World" / "level.dat", 20);
  touch(game / "saves" / "stray.txt");
  auto c = get_instance_content(id);
  ASSERT_TRUE(c);
  // Only the folder counts as a world; "stray.txt" beside it does not.
  ASSERT_EQ(c->worlds.size(), 1u);
  EXPECT_EQ(c->worlds[0].size_bytes, 120u);

  // A link inside a world that points back at its parent is counted once, not forever.
  fs::create_directory_symlink(game / "saves", game / "saves" / "World" / "loop");
  EXPECT_EQ(folder_size(game / "saves" / "World"), 121u);  // 120 + the stray file seen through the link

  fs::path outside = data_dir() / "outside";
  touch(outside / "keep.txt");
  // The link's target lies outside the instance, so deleting the item must remove the link and not
  // follow it. Creating a link does not create its parent, so the "shaderpacks" folder has to
  // exist by now.
  fs::create_directory_symlink(outside, game / "shaderpacks" / "linked");
  ASSERT_TRUE(delete_instance_content(id, "shaderpacks", "linked"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));

  // A NUL byte in the name must not reach the system and name the file before it.
  touch(game / "mods" / "alpha.jar");
  // The length is given because a plain C string would end at the NUL: 9 characters, the NUL and 4
  // more make 14.
  const std::string cut("alpha.jar\0.txt", 14);
  for (bool toggle : {false, true}) {
    auto r = toggle ? toggle_instance_content(id, "mods", cut, false) : delete_instance_content(id, "mods", cut);
    ASSERT_FALSE(r) << (toggle ? "toggle" : "delete");
    EXPECT_EQ(r.error(), "файл не найден");
  }
  EXPECT_TRUE(fs::exists(game / "mods" / "alpha.jar"));

  // The world still contains the link back to "saves", so the removal also has to cope with a
  // folder that leads to its own parent.
  ASSERT_TRUE(delete_instance_content(id, "worlds", "World"));
  EXPECT_FALSE(fs::exists(game / "saves" / "World"));
  EXPECT_EQ(delete_instance_content(id, "worlds", "World").error(), "файл не найден");
}

TEST_F(Content, FoldersByKind) {
  test::RecordingOpener opener;
  fs::remove_all(game / "screenshots");
  EXPECT_TRUE(open_instance_folder(id, "screenshots"));
  EXPECT_TRUE(fs::is_directory(game / "screenshots"));
  // "saves" is the name of the folder on disk, while the kind is called "worlds", so it is
  // refused.
  EXPECT_EQ(open_instance_folder(id, "saves").error(), "неизвестный тип контента");
  EXPECT_EQ(open_instance_folder("Bad", "mods").error(), "некорректный идентификатор инстанса");
  // Only the first call reached the opener; both refusals came before anything was opened.
  ASSERT_EQ(opener.targets().size(), 1u);

  // Listing puts a missing content folder back and reports it as empty rather than failing.
  fs::remove_all(game / "mods");
  auto c = get_instance_content(id);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->mods.empty());
  EXPECT_TRUE(fs::is_directory(game / "mods"));
}
