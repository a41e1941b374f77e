/*
 * Calls the instance operations directly against a temporary home and checks their results in
 * three places: the returned value, the shared ConfigState and the files on disk. The fixture
 * writes the migration marker first, so its tests begin with no instances, while the plain
 * Bootstrap test leaves the marker out to see the migration happen. The long lifecycle test is one
 * chain in which each step relies on the ids and the selection left by the steps before it. The
 * folder and link test reads the targets collected by a recording opener, so a refusal shows as a
 * count that did not grow.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/config_store.hpp"
#include "core/paths.hpp"
#include "instances/instance_commands.hpp"
#include "instances/instance_manager.hpp"
#include "platform/memory.hpp"
#include "platform/opener.hpp"
#include "support/host_run.hpp"
#include "support/recording_opener.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace kivo;

namespace {

class InstanceCommands : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the temporary home is in place before the state is
  // constructed and outlives it.
  test::TempHome home;
  ConfigState state;
  // Leaves the migration behind us so tests start from an empty store.
  void SetUp() override {
    // An ofstream does not create missing parent folders. Without this call the marker would
    // silently not be written, and the first bootstrap would migrate.
    fs::create_directories(instances_dir());
    std::ofstream(instances_dir() / ".kivo-migrated") << "1";
  }
  // Throws if the settings file does not exist yet, so call it after a command that saves. Two
  // equal readings show that nothing rewrote the file in between.
  fs::file_time_type config_mtime() { return fs::last_write_time(config_file_path()); }
};

}  // namespace

TEST_F(InstanceCommands, CreateUpdateDuplicateSelectDelete) {
  auto created = create_instance({"Survival", "1.20.1", "fabric", "", "star", ""}, state);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->id, "survival");
  EXPECT_GT(created->created_at, 0);
  // Creating an instance also selects it and copies its loader into the settings.
  EXPECT_EQ(state.snapshot().selected_instance, "survival");
  EXPECT_EQ(state.snapshot().last_loader, "fabric");

  Instance edited = *created;
  // One field here belongs to the caller and two to the store. The new version is taken, but play
  // time goes back to the stored 0 and the creation time to the stored one, so 999999 and 1 must
  // not survive.
  edited.mc_version = "1.21.4";
  edited.playtime_seconds = 999999;
  edited.created_at = 1;
  auto updated = update_instance(edited, state);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->playtime_seconds, 0);
  EXPECT_EQ(updated->created_at, created->created_at);
  EXPECT_EQ(state.snapshot().last_version, "1.21.4");

  Instance ghost = kivo::default_instance();
  ghost.id = "ghost";
  // An update does not create: a well-formed id without an instance gives an error and leaves no
  // folder behind.
  EXPECT_EQ(update_instance(ghost, state).error(), "инстанс ghost не найден");
  EXPECT_FALSE(fs::exists(instance_dir("ghost")));

  std::ofstream(instance_game_dir("survival") / "options.txt") << "opts";
  // Moving the file 30 hours into the past separates its time from the moment of copying, so a
  // copy stamped with the current time would fail the comparison below.
  const auto options_time = fs::last_write_time(instance_game_dir("survival") / "options.txt") - std::chrono::hours(30);
  fs::last_write_time(instance_game_dir("survival") / "options.txt", options_time);
  // Gives the source a play time above zero, so the zeros in the copy prove a reset and not an
  // inherited value.
  add_instance_playtime("survival", 50);
  // A name of spaces counts as blank, so the copy takes the source's name plus a suffix. Its id is
  // then made from that new name: "Survival копия" becomes "survival-kopiya".
  auto copy = duplicate_instance("survival", "   ", state);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->name, "Survival копия");
  EXPECT_EQ(copy->id, "survival-kopiya");
  EXPECT_EQ(copy->playtime_seconds, 0);
  EXPECT_EQ(copy->last_played_at, 0);
  EXPECT_EQ(test::slurp_file(instance_game_dir(copy->id) / "options.txt"), "opts");
  EXPECT_EQ(fs::last_write_time(instance_game_dir(copy->id) / "options.txt"), options_time) << "a copy keeps the time";
  EXPECT_EQ(read_instance(copy->id)->name, "Survival копия");
  EXPECT_EQ(state.snapshot().selected_instance, "survival-kopiya");
  // The blank name leads to the same base id, which is now taken, so a number is added, starting
  // from 2.
  auto second = duplicate_instance("survival", "", state);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, "survival-kopiya-2");

  auto selected = select_instance("survival", state);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->selected_instance, "survival");
  // The two errors differ on purpose: "nope" is a valid id that names nothing, while "Bad" is not
  // a valid id because of its capital.
  EXPECT_EQ(select_instance("nope", state).error(), "инстанс nope не найден");
  EXPECT_EQ(select_instance("Bad", state).error(), "некорректный идентификатор инстанса");

  // Deleting a non-selected instance leaves the settings file alone.
  auto before = config_mtime();
  auto left = delete_instance("survival-kopiya-2", state);
  ASSERT_TRUE(left);
  // There were three instances, the original and two copies, so two remain in the returned
  // listing.
  EXPECT_EQ(left->size(), 2u);
  EXPECT_EQ(config_mtime(), before);

  // Deleting the selected one moves the selection to the first of the listing.
  left = delete_instance("survival", state);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(state.snapshot().selected_instance, "survival-kopiya");

  // With the last instance gone, the selection and the version become empty, but the loader falls
  // back to "vanilla".
  left = delete_instance("survival-kopiya", state);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
  EXPECT_EQ(state.snapshot().selected_instance, "");
  EXPECT_EQ(state.snapshot().last_version, "");
  EXPECT_EQ(state.snapshot().last_loader, "vanilla");
  // Deleting a valid id that has no instance counts as success, so a repeated delete does no harm.
  // A malformed id is still an error.
  EXPECT_TRUE(delete_instance("never-was", state));
  EXPECT_EQ(delete_instance("../etc", state).error(), "некорректный идентификатор инстанса");
}

TEST_F(InstanceCommands, BootstrapRepairsSelectionOnce) {
  auto a = create_instance({"Alpha", "1.20.1", "forge", "", "", ""}, state);
  auto b = create_instance({"beta", "1.16.5", "vanilla", "", "", ""}, state);
  ASSERT_TRUE(a && b);
  // "beta" was created last and is selected at this point. Swapping in a selection that names
  // nothing shows that the repair picks the first of the listing, "alpha", and not the newest.
  AppConfig stale = state.snapshot();
  stale.selected_instance = "gone";
  state.replace(stale);
  auto boot = get_bootstrap(state);
  EXPECT_EQ(boot.config.selected_instance, "alpha");
  EXPECT_EQ(boot.config.last_version, "1.20.1");
  EXPECT_EQ(boot.config.last_loader, "forge");
  EXPECT_EQ(read_config_file()->selected_instance, "alpha");
  // The repair has already been saved, so a second bootstrap has nothing to change and must leave
  // the file's time alone.
  auto written = config_mtime();
  get_bootstrap(state);
  EXPECT_EQ(config_mtime(), written);

  std::string json = serialize_bootstrap(boot);
  // Searching backwards from position 0 can match only at the start, so this is a prefix check
  // that yields 0 or npos.
  EXPECT_EQ(json.rfind("{\"config\":{\"ram\":4096,", 0), 0u);
  // The leading commas and the closing brace pin the layout as well as the names: launcherVersion
  // has to be the last key. KIVO_VERSION must be a string literal for the pieces to join.
  for (const char* key : {",\"instances\":[{\"id\":\"alpha\"", ",\"installedVersions\":[]", ",\"releaseVersions\":[]",
                          ",\"ramMb\":", ",\"launcherVersion\":\"" KIVO_VERSION "\"}"})
    EXPECT_NE(json.find(key), std::string::npos) << key;
  EXPECT_LT(json.find("\"instances\""), json.find("\"installedVersions\""));
}

TEST_F(InstanceCommands, BootstrapWithoutInstancesClearsSelectionEveryTime) {
  AppConfig cfg = state.snapshot();
  cfg.selected_instance = "old";
  cfg.last_version = "1.12.2";
  state.replace(cfg);
  auto boot = get_bootstrap(state);
  EXPECT_TRUE(boot.instances.empty());
  EXPECT_EQ(boot.config.selected_instance, "");
  // Bootstrap clears the selection but keeps the last version, unlike deleting the last instance,
  // which empties both.
  EXPECT_EQ(boot.config.last_version, "1.12.2");
  ASSERT_TRUE(fs::exists(config_file_path()));
}

TEST(Bootstrap, FirstStartMigratesIntoOneInstance) {
  // No fixture here, so there is no marker and the first bootstrap runs the migration.
  test::TempHome home;
  ConfigState state;
  auto boot = get_bootstrap(state);
  ASSERT_EQ(boot.instances.size(), 1u);
  EXPECT_EQ(boot.instances[0].id, "osnovnoy");
  EXPECT_EQ(boot.config.selected_instance, "osnovnoy");
}

TEST(InstalledMemory, WmicOutputTable) {
  // The first whitespace-separated word that is a whole unsigned 64-bit number wins. In "-5 1.5
  // 42" the negative and the fraction are passed over and 42 is taken. Twenty nines exceed the
  // 64-bit maximum of about 1.8e19, so that word is skipped too and 7 is returned. A leading plus
  // is accepted.
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"TotalPhysicalMemory  \r\r\n17179869184  \r\r\n", 17179869184ull},
      {"no numbers here", std::nullopt},
      {"+1048576", 1048576ull},
      {"-5 1.5", std::nullopt},
      {"-5 1.5 42", 42ull},
      {"99999999999999999999 7", 7ull},
      {"", std::nullopt},
  };
  for (auto [out, want] : cases) EXPECT_EQ(parse_wmic_total_memory(out), want) << out;
  // This asks the machine running the test, so no exact figure can be expected.
  EXPECT_GT(installed_ram_mb(), 0u);
}

TEST_F(InstanceCommands, OpenersResolveFoldersAndRefuseOtherSchemes) {
  test::RecordingOpener rec;
  ASSERT_TRUE(open_folder(std::nullopt));
  ASSERT_TRUE(open_folder(std::string("@config")));
  ASSERT_TRUE(open_folder(std::string("@exports")));
  ASSERT_EQ(rec.targets().size(), 3u);
  EXPECT_EQ(rec.targets()[0], data_dir().string());
  // No path and "@config" lead to the same data folder.
  EXPECT_EQ(rec.targets()[1], rec.targets()[0]);
  EXPECT_EQ(rec.targets()[2], (data_dir() / "exports").string());
  EXPECT_TRUE(fs::is_directory(data_dir() / "exports"));

  // A file where the folder should be fails as creating that folder does; nothing opens.
  fs::remove(data_dir() / "exports");
  std::ofstream(data_dir() / "exports") << "a file";
  auto blocked = open_folder(std::string("@exports"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "File exists (os error 17)");
  EXPECT_EQ(rec.targets().size(), 3u);
  fs::remove(data_dir() / "exports");

  ASSERT_TRUE(open_url("https://example.org/a?b=1&c=2"));
  // The query string has to reach the opener unchanged, including its ampersand.
  EXPECT_EQ(rec.targets().back(), "https://example.org/a?b=1&c=2");
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "smb://host/share"}) {
    auto r = open_url(bad);
    EXPECT_FALSE(r) << bad;
  }
  // Three folders and one web address make four, so none of the refused targets reached the
  // opener.
  EXPECT_EQ(rec.targets().size(), 4u);
}
