/*
 * Checks the layer that keeps instances as folders on disk: ids made from names, reading and
 * listing, the one-time migration, copying, play time and replacing damaged records. Tests that
 * touch the disk create a temporary home first, because the path functions and the make helper
 * work inside it. Several tests write broken or foreign files by hand and then see how the store
 * reads, skips or keeps them. Files are often compared as raw text, to show what was left
 * unwritten as much as what was saved.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/config.hpp"
#include "core/paths.hpp"
#include "instances/instance_manager.hpp"
#include "support/host_run.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace kivo;

namespace {

// Creates the parent folders first, since an ofstream does not. Binary mode keeps the bytes
// exactly as given, which matters for the byte order mark and the invalid UTF-8 used below.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Creates a real instance on disk, with its folders and record, so a temporary home must exist.
// Take the id from the result: making "A" and then "a" gives two different ids.
Instance make(const std::string& name) {
  auto r = new_instance_from_request({name, "1.20.1", "fabric", "", "grass", ""});
  EXPECT_TRUE(r) << r.error();
  return *r;
}

}  // namespace

TEST(InstanceIds, Validation) {
  struct Case {
    std::string id;
    bool ok;
  };
  // Eighty characters pass and eighty-one fail. Lower-case Latin letters, digits, hyphen and
  // underscore are accepted, and a hyphen alone is enough. Dots, spaces, slashes, capitals and
  // Cyrillic are refused, which rules out paths such as "../x".
  const Case cases[] = {
      {"", false}, {std::string(81, 'a'), false}, {"Abc", false},      {"a.b", false}, {"a b", false},
      {"-", true}, {std::string(80, 'z'), true},  {"my_pack-2", true}, {"мир", false}, {"../x", false}};
  for (const auto& c : cases) {
    auto r = validate_instance_id(c.id);
    EXPECT_EQ(r.has_value(), c.ok) << c.id;
    if (!r) {
      EXPECT_EQ(r.error(), "некорректный идентификатор инстанса");
    }
  }
}

TEST(InstanceIds, SlugsFromNames) {
  // Cyrillic is spelled in Latin letters and the hard sign disappears, so "Подъезд" gives
  // "podezd". Other characters act as separators: a run of them becomes one dash, and at the end
  // they vanish, so "Café" gives "caf". "İ" in lower case is an i plus a combining dot, and that
  // dot becomes the dash in "i-stanbul". When nothing is left, the slug is "instance".
  const std::pair<const char*, const char*> cases[] = {
      {"Мой мир 2!", "moy-mir-2"},
      {"Подъезд", "podezd"},
      {"Щука и ёж", "shchuka-i-yozh"},
      {"Café", "caf"},
      {"a__b", "a-b"},
      {"???", "instance"},
      {"Основной", "osnovnoy"},
      {"İstanbul", "i-stanbul"},
      {"ПРИВЕТ", "privet"},
      {"", "instance"},
  };
  for (auto [name, slug] : cases) EXPECT_EQ(slugify_name(name), slug) << name;
  // Uncut, the slug would be 63 letters, a dash and a "b", 65 characters. The length limit drops
  // the "b", and the dash must not stay at the end.
  std::string long_name = std::string(63, 'a') + " b";
  EXPECT_EQ(slugify_name(long_name), std::string(63, 'a'));
}

TEST(InstanceIds, UniqueIdsSkipTakenNames) {
  test::TempHome home;
  // A bare folder without a record already takes the id, so the numbering goes on from 2.
  fs::create_directories(instances_dir() / "osnovnoy");
  EXPECT_EQ(unique_instance_id("Основной"), "osnovnoy-2");
  fs::create_directories(instances_dir() / "osnovnoy-2");
  EXPECT_EQ(unique_instance_id("Основной"), "osnovnoy-3");
  // A plain file with that name takes the id as well, since no folder could be made there.
  write_text(instances_dir() / "plain", "x");
  EXPECT_EQ(unique_instance_id("plain"), "plain-2");
}

TEST(InstanceStore, ReadRulesAndListingOrder) {
  test::TempHome home;
  Instance b = make("b");
  Instance upper = make("A");
  Instance lower = make("a");
  // A record naming another id reads with the folder's name; cleaning is not written back.
  write_text(instance_dir(b.id) / "instance.json", R"({"id":"other","name":"b","ram_mb":10})");
  auto read = read_instance(b.id);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->id, b.id);
  // The 10 MB in the file is raised to the minimum of 1024 in the returned record.
  EXPECT_EQ(read->ram_mb, 1024);
  EXPECT_EQ(test::slurp_file(instance_dir(b.id) / "instance.json"), R"({"id":"other","name":"b","ram_mb":10})");

  // Unlisted: capital folder name, no record, wrong type in a text key, BOM, bad UTF-8.
  write_text(instances_dir() / "Caps" / "instance.json", "{}");
  fs::create_directories(instances_dir() / "empty");
  // This is valid JSON, but a number where text belongs makes the record unreadable.
  write_text(instances_dir() / "typed" / "instance.json", R"({"name":5})");
  write_text(instances_dir() / "bom" / "instance.json", "\xEF\xBB\xBF{}");
  write_text(instances_dir() / "badutf" / "instance.json", "{\"name\":\"\xFF\"}");
  // Text that is not valid UTF-8 is reported as if there were no record.
  EXPECT_EQ(read_instance("badutf").error(), "инстанс badutf не найден");
  EXPECT_EQ(read_instance("missing").error(), "инстанс missing не найден");
  // A byte order mark is valid UTF-8, so the text is read and then fails to parse, which gives a
  // different error from a missing record.
  EXPECT_NE(read_instance("bom").error(), "инстанс bom не найден");
  fs::create_directories(instances_dir() / "folder" / "instance.json");  // a folder in place of the record
  EXPECT_EQ(read_instance("folder").error(), "инстанс folder не найден");

  auto all = read_all_instances();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].name, "b");
  // "A" and "a" rank as equal, so either may come first. If "A" is at index 0, "a" must be at 1,
  // otherwise it must be at 0, and "b" is last in both cases.
  EXPECT_EQ(all[0].name == "A" ? all[1].name : all[0].name, "a");
}

TEST(InstanceStore, MigrationRunsOnceAndCopiesWithoutOverwriting) {
  test::TempHome home;
  write_text(data_dir() / "saves" / "World" / "level.dat", "level");
  write_text(data_dir() / "options.txt", "opts");
  // Copies keep their modification times, as the system's file copy does.
  fs::last_write_time(data_dir() / "saves" / "World" / "level.dat", fs::file_time_type(std::chrono::hours(1)));
  // Read back and not kept from the value just set, because a file system may store times more
  // coarsely.
  const auto level_time = fs::last_write_time(data_dir() / "saves" / "World" / "level.dat");
  const auto options_time = fs::last_write_time(data_dir() / "options.txt") - std::chrono::hours(48);
  fs::last_write_time(data_dir() / "options.txt", options_time);
  write_text(data_dir() / "mods" / "outside.jar", "x");
  fs::create_directories(data_dir() / "mods" / "deep");
  // A link inside a copied folder. Following it would put a second copy of the saves under mods,
  // so the migration must leave it out.
  fs::create_directory_symlink(data_dir() / "saves", data_dir() / "mods" / "link-to-saves");
  // The migrated instance takes its version and loader from these settings.
  AppConfig settings = default_config();
  settings.last_version = "1.20.1";
  settings.last_loader = "forge";

  auto list = list_instances_with_migration(settings);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "osnovnoy");
  EXPECT_EQ(list[0].name, "Основной");
  EXPECT_EQ(list[0].mc_version, "1.20.1");
  EXPECT_EQ(list[0].loader, "forge");
  EXPECT_EQ(list[0].notes, "Перенесён из прежней папки лаунчера");
  fs::path game = instance_game_dir("osnovnoy");
  EXPECT_EQ(test::slurp_file(game / "saves" / "World" / "level.dat"), "level");
  EXPECT_EQ(test::slurp_file(game / "options.txt"), "opts");
  EXPECT_EQ(fs::last_write_time(game / "saves" / "World" / "level.dat"), level_time);
  EXPECT_EQ(fs::last_write_time(game / "options.txt"), options_time);
  EXPECT_FALSE(fs::exists(game / "mods" / "link-to-saves"));
  EXPECT_TRUE(fs::exists(data_dir() / "options.txt"));  // copied, never moved
  EXPECT_EQ(test::slurp_file(instances_dir() / ".kivo-migrated"), "1");

  // The folder is gone but the marker remains, and the listing stays empty. The marker alone
  // decides whether to migrate, otherwise a deleted instance would come back.
  fs::remove_all(instance_dir("osnovnoy"));
  EXPECT_TRUE(list_instances_with_migration(settings).empty());
}

TEST(InstanceStore, MigrationFallsBackToFirstInstalledVersion) {
  test::TempHome home;
  write_text(versions_dir() / "1.9" / "1.9.json", "{}");
  write_text(versions_dir() / "1.10" / "1.10.json", "{}");
  AppConfig settings = default_config();
  // A version made of spaces counts as unset, so the first entry of the installed list is used,
  // where 1.10 stands ahead of 1.9.
  settings.last_version = "  ";
  auto list = list_instances_with_migration(settings);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].mc_version, "1.10");
}

TEST(InstanceStore, CopyMissingOnlyKeepsTargetFilesAndSurvivesLinkCycles) {
  test::TempHome home;
  fs::path src = data_dir() / "src", dst = data_dir() / "dst";
  write_text(src / "a.txt", "new");
  write_text(src / "sub" / "b.txt", "b");
  // The same name exists on both sides with different text, so "old" shows that the target's file
  // won.
  write_text(dst / "a.txt", "old");
  // This link leads back to the top of the source, so a copy that followed it would go round in
  // circles. It is skipped and does not appear in the target.
  fs::create_directory_symlink(src, src / "sub" / "loop");
  fs::path deep = src;
  // Three hundred nested folders check that a deep tree is copied down to its last file.
  for (int i = 0; i < 300; ++i) deep /= "d";
  write_text(deep / "leaf", "leaf");
  ASSERT_TRUE(copy_dir_missing_only(src, dst));
  EXPECT_EQ(test::slurp_file(dst / "a.txt"), "old");
  EXPECT_EQ(test::slurp_file(dst / "sub" / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(dst / "sub" / "loop"));
  fs::path deep_dst = dst;
  for (int i = 0; i < 300; ++i) deep_dst /= "d";
  EXPECT_EQ(test::slurp_file(deep_dst / "leaf"), "leaf");
  // A source that does not exist counts as nothing to copy and succeeds.
  EXPECT_TRUE(copy_dir_missing_only(data_dir() / "nothing", dst));
}

TEST(InstanceStore, PlaytimeAndConcurrentEditsKeepBothChanges) {
  test::TempHome home;
  Instance in = make("Survival");
  std::string before = test::slurp_file(instance_dir(in.id) / "instance.json");
  // Zero and negative times must not write at all. The text stays the same byte for byte, so the
  // last played time does not move either.
  add_instance_playtime(in.id, 0);
  add_instance_playtime(in.id, -4);
  EXPECT_EQ(test::slurp_file(instance_dir(in.id) / "instance.json"), before);
  add_instance_playtime(in.id, 90);
  auto after = read_instance(in.id);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->playtime_seconds, 90);
  EXPECT_GT(after->last_played_at, 0);

  std::vector<std::thread> threads;
  // Eight threads add one second ten times each, 80 in all, and with the earlier 90 the total must
  // be 170. Each addition reads the record, changes it and writes it back, so without a lock
  // around the whole step some seconds would be lost.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) add_instance_playtime(in.id, 1);
    });
  // The threads use locals by reference, so they have to finish before the result is read and
  // before the test ends.
  for (auto& t : threads) t.join();
  EXPECT_EQ(read_instance(in.id)->playtime_seconds, 170);
}

TEST(InstanceStore, AFileWhereAGameFolderShouldBeFailsAsCreatingThatFolderDoes) {
  test::TempHome home;
  Instance in = make("Modded");
  // Removing works because the mods folder of a new instance is empty. A file then takes its name.
  fs::remove(instance_game_dir(in.id) / "mods");
  write_text(instance_game_dir(in.id) / "mods", "not a folder");
  auto layout = ensure_instance_layout(in.id);
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error(), "File exists (os error 17)");
  // Writing a record also makes the folder layout, so it stops with the same error.
  auto written = write_instance(in);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "File exists (os error 17)");
}

TEST(InstanceStore, AnUnreadableRecordIsKeptBeforeAWriteReplacesIt) {
  test::TempHome home;
  Instance in = make("Kept");
  const fs::path file = instance_dir(in.id) / "instance.json";
  // Valid JSON with the wrong type for ram_mb, which is enough to make the record unreadable.
  const std::string broken = R"({"name":"Kept","ram_mb":"lots"})";
  write_text(file, broken);
  ASSERT_FALSE(read_instance(in.id));
  // The write must name the kept copy on stderr. A capture has to be ended before the next one
  // starts, as googletest allows one at a time.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(write_instance(in));
  const std::string log = testing::internal::GetCapturedStderr();
  // The end of the kept file's name is not fixed, so copies are found by their prefix.
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(instance_dir(in.id)))
    if (e.path().filename().string().starts_with("instance.json.unreadable-")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(test::slurp_file(kept[0]), broken);
  EXPECT_NE(log.find(kept[0].filename().string()), std::string::npos) << log;
  EXPECT_TRUE(read_instance(in.id));
  // A record that reads is replaced without a copy.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(write_instance(in));
  // Nothing on stderr means that no second copy was reported.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(InstanceStore, CheckedGameDirCreatesNothing) {
  test::TempHome home;
  // Only the form of the id is checked. "ghost" has no instance, yet its path is returned, so
  // callers cannot take the result as proof that the folder exists.
  auto dir = checked_instance_game_dir("ghost");
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, instances_dir() / "ghost" / ".minecraft");
  EXPECT_FALSE(fs::exists(instances_dir() / "ghost"));
  EXPECT_FALSE(checked_instance_game_dir("../x"));
}
