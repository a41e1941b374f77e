/*
 * Tests the commands that change accounts and settings. Each takes a ConfigState, changes the
 * record it holds, writes the settings file and returns the outcome. The tests compare three views
 * of the same data: the returned record, a snapshot of the state and the file read back. They also
 * cover failed writes, which must change nothing, and overlapping writers, which must not lose
 * each other's changes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/config.hpp"
#include "core/config_store.hpp"
#include "core/settings_commands.hpp"
#include "instances/instance_manager.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using kivo::Account;
using kivo::AppConfig;
using kivo::ConfigState;

namespace {

Account account(std::string type, std::string name, std::string token = "t") {
  return Account{std::move(type), std::move(name), "", std::move(token), "", false};
}

// Joins type and name into one string, so that order and identity of the accounts can be compared
// in a single check.
std::vector<std::string> names(const AppConfig& c) {
  std::vector<std::string> out;
  for (const Account& a : c.accounts) out.push_back(a.type + ":" + a.username);
  return out;
}

// The text is written as given, so tests can also create records that are not valid.
void write_instance(const fs::path& data, const std::string& id, const std::string& json) {
  fs::create_directories(data / "instances" / id);
  std::ofstream(data / "instances" / id / "instance.json") << json;
}

class SettingsCommands : public ::testing::Test {
 protected:
  kivo::test::TempHome home;
};

}  // namespace

// An account is identified by type and exact name together. "elyby:Steve" is therefore not the
// existing "microsoft:Steve", and "alex" is not "Alex"; both are appended.
TEST_F(SettingsCommands, UpsertReplacesTheFirstSameTypeAndNameOrAppends) {
  AppConfig start = kivo::default_config();
  start.accounts = {account("microsoft", "Steve", "old"), account("elyby", "Alex"),
                    account("microsoft", "Steve", "2nd")};
  ConfigState state(start);

  auto replaced = kivo::upsert_account(state, account("microsoft", "Steve", "new"));
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(replaced->accounts.size(), 3u);
  EXPECT_EQ(replaced->accounts[0].token, "new");
  EXPECT_EQ(replaced->accounts[2].token, "2nd") << "a later duplicate is left alone";
  // The selection moves to the account just stored: index 0 for the replacement here, and index 4
  // for the last of the appended ones below.
  EXPECT_EQ(replaced->selected_account, 0);

  auto other_type = kivo::upsert_account(state, account("elyby", "Steve"));
  auto other_case = kivo::upsert_account(state, account("elyby", "alex"));
  ASSERT_TRUE(other_type && other_case);
  EXPECT_EQ(names(*other_case), (std::vector<std::string>{"microsoft:Steve", "elyby:Alex", "microsoft:Steve",
                                                          "elyby:Steve", "elyby:alex"}));
  EXPECT_EQ(other_case->selected_account, 4);
  EXPECT_EQ(state.snapshot(), *other_case);
  EXPECT_EQ(kivo::read_config_file().value(), *other_case) << "the file follows the held record";
}

TEST_F(SettingsCommands, OfflineAccountsAreTrimmedAndAlwaysAppended) {
  ConfigState state;
  // U+3000 is the ideographic space, so trimming must know Unicode spaces and not only ASCII ones.
  // Nothing is left of this name, and "Player" takes its place.
  ASSERT_TRUE(kivo::add_offline_account("  \u3000 ", state));
  ASSERT_TRUE(kivo::add_offline_account(" Steve\t", state));
  auto third = kivo::add_offline_account("Steve", state);
  ASSERT_TRUE(third);
  // Unlike upsert, adding an offline account never looks for an equal one, so the second "Steve"
  // is kept.
  EXPECT_EQ(names(*third), (std::vector<std::string>{"offline:Player", "offline:Steve", "offline:Steve"}));
  EXPECT_EQ(third->selected_account, 2);
  EXPECT_EQ(third->accounts[1], (Account{"offline", "Steve", "", "0", "", false}));
  EXPECT_EQ(kivo::offline_account(std::string(100, 'x')).username.size(), 100u) << "not cut";
}

TEST_F(SettingsCommands, RemoveAccountKeepsTheSelectionWithinTheList) {
  struct Case {
    const char* what;
    int accounts;
    std::int64_t selected;
    std::uint64_t index;
    std::vector<std::string> left;
    std::int64_t selected_after;
  };
  // The selection is an index and is only pulled back into range, not shifted. Removing "a" from
  // a, b, c leaves 1, which now means "c". With 7 selected and two accounts left it becomes 1, and
  // with none left 0. An index at or past the end removes nothing.
  const Case cases[] = {
      {"first of three, selection 1", 3, 1, 0, {"b", "c"}, 1},
      {"the selected last", 3, 2, 2, {"a", "b"}, 1},
      {"the only one", 1, 0, 0, {}, 0},
      {"index equal to the length", 2, 7, 2, {"a", "b"}, 1},
      {"index far past the end", 2, 0, UINT64_MAX, {"a", "b"}, 0},
      {"empty list", 0, 3, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppConfig start = kivo::default_config();
    for (int i = 0; i < c.accounts; ++i) start.accounts.push_back(account("offline", std::string(1, char('a' + i))));
    start.selected_account = c.selected;
    ConfigState state(start);
    // The file is deleted first, so that finding it afterwards proves this call wrote it.
    fs::remove(kivo::config_file_path());
    auto after = kivo::remove_account(c.index, state);
    ASSERT_TRUE(after) << after.error();
    std::vector<std::string> left;
    for (const Account& a : after->accounts) left.push_back(a.username);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(after->selected_account, c.selected_after);
    EXPECT_TRUE(fs::exists(kivo::config_file_path())) << "written also when nothing was removed";
  }
}

// Saving does more than store the page: it raises ram from 10 to 1024 and replaces a selected
// instance that does not exist. Tokens sent by the page are kept.
TEST_F(SettingsCommands, SaveConfigCleansAndRepairsTheSelectedInstance) {
  ConfigState state;
  AppConfig page = kivo::default_config();
  page.selected_instance = "gone";
  page.ram = 10;
  page.accounts = {account("microsoft", "A", "page-token")};
  ASSERT_TRUE(kivo::save_config(page, state, kivo::instance_ids()));
  EXPECT_EQ(state.snapshot().selected_instance, "") << "no instances: empty";
  EXPECT_EQ(state.snapshot().ram, 1024);
  EXPECT_EQ(state.snapshot().accounts.at(0).token, "page-token");

  const fs::path data = home.data();
  // The folders differ in what makes them usable. "broken" has a null name, "wrongtype" a
  // fractional number for ram_mb, and "nofile" no record at all. "Upper" and "wrongtype" have
  // names that sort before "alpha", yet the fallback expected below is "alpha-2", so neither may
  // be picked.
  write_instance(data, "zeta", R"({"name": "Zeta"})");
  write_instance(data, "alpha-2", R"({"name": "  alpha"})");
  write_instance(data, "broken", R"({"name": null})");
  write_instance(data, "Upper", R"({"name": "Aaa"})");
  write_instance(data, "wrongtype", R"({"name": "Aa", "ram_mb": 4096.0})");
  fs::create_directories(data / "instances" / "nofile");
  struct Case {
    std::string sent, stored;
  };
  // The value sent is trimmed and then compared with the ids, not the display names: "  zeta " is
  // found, while "Zeta" is only a name and falls back to "alpha-2". So does an empty value once
  // instances exist.
  const Case cases[] = {
      {"zeta", "zeta"},    {"gone", "alpha-2"}, {"", "alpha-2"},
      {"  zeta ", "zeta"}, {"Zeta", "alpha-2"}, {"broken", "alpha-2"},
  };
  for (const Case& c : cases) {
    page.selected_instance = c.sent;
    ASSERT_TRUE(kivo::save_config(page, state, kivo::instance_ids()));
    EXPECT_EQ(state.snapshot().selected_instance, c.stored) << c.sent;
    EXPECT_EQ(kivo::read_config_file().value().selected_instance, c.stored);
  }
}

// Saving replaces the whole record and does not merge into the held one: the account and the ram
// of 9000 are gone afterwards. Both an empty object and an empty array read as a record of
// defaults.
TEST_F(SettingsCommands, SaveConfigOfAnEmptyRecordStoresTheDefaults) {
  AppConfig start = kivo::default_config();
  start.accounts = {account("offline", "x")};
  start.ram = 9000;
  ConfigState state(start);
  for (const char* sent : {"{}", "[]"}) {
    auto page = kivo::deserialize_config_value(nlohmann::json::parse(sent));
    ASSERT_TRUE(page);
    ASSERT_TRUE(kivo::save_config(*page, state, kivo::instance_ids()));
    EXPECT_EQ(state.snapshot(), kivo::default_config()) << sent;
  }
}

TEST_F(SettingsCommands, FailedWritesLeaveTheHeldSettingsAsTheyWere) {
  AppConfig start = kivo::default_config();
  start.accounts = {account("offline", "a"), account("offline", "b")};
  ConfigState state(start);
  // A plain file in place of the data folder makes every write below it fail, whatever rights the
  // test runs with.
  std::ofstream(home.data()) << "a file where the data folder should be";
  // This is the system's message for ENOTDIR, which is error 20 on Linux, followed by the number.
  // The commands pass it on without adding a path.
  const std::string text = "Not a directory (os error 20)";

  AppConfig page = kivo::default_config();
  page.ram = 2048;
  auto saved = kivo::save_config(page, state, kivo::instance_ids());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), text);
  auto added = kivo::add_offline_account("c", state);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), text);
  auto removed = kivo::remove_account(0, state);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), text);
  auto upserted = kivo::upsert_account(state, account("elyby", "z"));
  ASSERT_FALSE(upserted);
  EXPECT_EQ(upserted.error(), text);
  // After four failed commands the held record still equals the one from the start. Memory must
  // not run ahead of the file, or the changes would vanish at the next launch.
  EXPECT_EQ(state.snapshot(), start);
}

// Two writers overlapping in time: every change of both survives, in memory and on disk.
TEST_F(SettingsCommands, OverlappingWritersLoseNoChange) {
  ConfigState state;
  constexpr int kRounds = 40;
  std::thread menu([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The change is made inside the callback, on the current record. Taking a snapshot, adding 1
      // and saving it would overwrite an account added by the other thread in between.
      ASSERT_TRUE(kivo::update_config(state, [](AppConfig& c) -> kivo::Status {
        c.menu_size += 1;
        return {};
      }));
    }
  });
  std::thread accounts([&] {
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(kivo::add_offline_account("p" + std::to_string(i), state));
  });
  std::thread reader([&] {
    for (int i = 0; i < kRounds * 4; ++i) {
      AppConfig seen = state.snapshot();
      // The default size is 100 and only the menu thread raises it, so a larger value would mean
      // that a reader saw a damaged record.
      EXPECT_LE(seen.menu_size, 100 + kRounds);
    }
  });
  menu.join();
  accounts.join();
  reader.join();
  const AppConfig held = state.snapshot();
  EXPECT_EQ(held.menu_size, 100 + kRounds);
  EXPECT_EQ(held.accounts.size(), static_cast<std::size_t>(kRounds));
  // Comparing the file with the held record also checks the order of the writes: an older record
  // written last would leave the file behind.
  EXPECT_EQ(kivo::read_config_file().value(), held);
}
