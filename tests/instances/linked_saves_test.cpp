// Files that the user shares between instances or set-ups through symbolic links: the
// settings file, an instance record and a server list saved by the page's commands stay
// links, and the file they lead to gets every change.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "core/config.hpp"
#include "core/config_store.hpp"
#include "core/paths.hpp"
#include "support/capture.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_home.hpp"
#include "support/test_files.hpp"

namespace fs = std::filesystem;
using namespace kivo;
using Json = nlohmann::ordered_json;

namespace {

// A set, because a directory is listed in no fixed order. Comparing the names before and after a
// save reveals a temporary file left behind.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Saves through the same commands the page uses, against files that tests replace with links. The
// save helpers each change one value that can be found again in the raw bytes of the file.
class LinkedSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    // Members declared further down are usable here, since the whole object is built before SetUp
    // runs.
    ok("get_bootstrap", Json::object());  // makes the first instance, "osnovnoy"
    fs::create_directories(shared);
  }

  // Turns the arguments into text, dispatches the command and waits for its reply. A missing reply
  // is recorded as a failure and returned as an empty Answer.
  test::Answer call(const std::string& name, const Json& args) {
    auto reply = std::make_shared<test::CapturingReply>();
    handle_call(app, Call{name, args.dump(), reply});
    auto answer = reply->wait();
    EXPECT_TRUE(answer) << name;
    return answer.value_or(test::Answer{});
  }
  Json ok(const std::string& name, const Json& args) {
    auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args.dump() << " -> " << a.json;
    return Json::parse(a.ok ? a.json : "null");
  }

  // The page's own saves, each with a change that shows in the file.
  void save_settings(int ram) {
    // The command takes the complete settings, so the current ones are fetched and one value is
    // changed.
    Json config = ok("get_bootstrap", Json::object())["config"];
    config["ram"] = ram;
    ok("save_config", {{"config", config}});
  }
  void save_server(const std::string& address) {
    ok("save_instance_server", {{"id", "osnovnoy"}, {"index", nullptr}, {"name", "S"}, {"address", address}});
  }
  void save_notes(const std::string& notes) {
    // This fixture has a single instance, so the first entry is "osnovnoy". The full record is
    // sent back with new notes.
    Json record = ok("list_instances", Json::object())[0];
    record["notes"] = notes;
    ok("update_instance", {{"instance", record}});
  }

  test::TempHome home;
  App app{std::make_shared<ConfigState>(), std::make_shared<test::CapturingSink>(), nullptr};
  // Uses home in its initializer, so it must stay declared after it.
  fs::path shared = home.path() / "shared";
};

TEST_F(LinkedSaves, ALinkedFileStaysALinkAndTheSharedFileGetsTheChange) {
  struct Case {
    const char* what;
    fs::path file;                         // where the command writes
    std::function<void(int)> save;         // a save whose change depends on the round
    std::function<std::string(int)> mark;  // what the file then holds
  };
  // Each mark carries the round number, so text from an earlier round cannot match: round 2 saves
  // 3002 and looks for "ram": 3002. The space after the colon is part of the written form of both
  // JSON files.
  const Case cases[] = {
      {"settings file", config_file_path(), [this](int round) { save_settings(3000 + round); },
       [](int round) { return "\"ram\": " + std::to_string(3000 + round); }},
      {"servers.dat", instance_game_dir("osnovnoy") / "servers.dat",
       [this](int round) { save_server("s" + std::to_string(round) + ".example.org"); },
       [](int round) { return "s" + std::to_string(round) + ".example.org"; }},
      {"instance.json", instance_dir("osnovnoy") / "instance.json",
       [this](int round) { save_notes("note " + std::to_string(round)); },
       [](int round) { return "\"notes\": \"note " + std::to_string(round) + "\""; }},
  };
  for (const Case& c : cases) {
    for (bool chain : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (chain ? ", through a chain of two links" : ", one link"));
      c.save(1);  // the file exists as a plain file
      // The real file gets a folder of its own, apart from the middle link, so that the folder can
      // be expected to hold exactly one name.
      const fs::path real = shared / "real" / c.file.filename();
      fs::create_directories(real.parent_path());
      fs::rename(c.file, real);
      if (chain) {
        fs::create_symlink(real, shared / "middle");
        fs::create_symlink(shared / "middle", c.file);
      } else {
        fs::create_symlink(real, c.file);
      }
      // Taken once the link is in place, so the link itself is counted and any extra name after
      // the saves is a leftover.
      const std::set<std::string> beside = names_in(c.file.parent_path());

      // Two saves, because the first could reach the shared file and still damage the link. The
      // second shows that the link is still followed.
      for (int round : {2, 3}) {
        c.save(round);
        EXPECT_TRUE(fs::is_symlink(c.file)) << "round " << round;
        EXPECT_NE(test::read_bytes(real).find(c.mark(round)), std::string::npos) << test::read_bytes(real);
      }
      EXPECT_EQ(names_in(c.file.parent_path()), beside) << "no sibling beside the link";
      EXPECT_EQ(names_in(real.parent_path()), std::set<std::string>{c.file.filename().string()})
          << "no sibling beside the shared file";

      // Back to a plain file for the next shape.
      fs::remove(c.file);
      fs::rename(real, c.file);
      // Clears the middle link too, since creating it again for the next file would fail if it
      // were still there.
      fs::remove_all(shared);
      fs::create_directories(shared);
    }
  }
}

TEST_F(LinkedSaves, ALinkToAListNotMadeYetGetsItOnTheFirstSave) {
  const fs::path file = instance_game_dir("osnovnoy") / "servers.dat";
  // Bootstrap must not have made a server list, or the link below could not be created.
  ASSERT_FALSE(fs::exists(file));
  // A link may point at a file that does not exist. The shared folder does exist, so the first
  // save has just the file to create.
  fs::create_symlink(shared / "servers.dat", file);
  save_server("first.example.org");
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_NE(test::read_bytes(shared / "servers.dat").find("first.example.org"), std::string::npos);
  // Reading goes through the link as well and finds the one server.
  EXPECT_EQ(ok("list_instance_servers", {{"id", "osnovnoy"}}).size(), 1u);
}

TEST_F(LinkedSaves, ASaveFailingPartWayLeavesTheSharedFileAndNoSibling) {
  const fs::path file = config_file_path();
  // Sets the value that must survive the failed save, in the file and in memory.
  save_settings(2048);
  fs::rename(file, shared / "settings.json");
  fs::create_symlink(shared / "settings.json", file);
  const std::string before = test::read_bytes(shared / "settings.json");
  const std::set<std::string> beside = names_in(file.parent_path());

  Json config = ok("get_bootstrap", Json::object())["config"];
  config["ram"] = 4096;
  test::Answer answer;
  {
    // The limit of 64 is too small for the settings text, so the write fails after it has begun.
    // The inner block ends the limit before the checks run, and answer is declared outside so that
    // it outlives the block.
    test::FileSizeLimit disk_full(64);
    answer = call("save_config", {{"config", config}});
  }
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(Json::parse(answer.json), "File too large (os error 27)");
  // The shared file must be unchanged to the byte, so a cut-off text never takes its place.
  EXPECT_EQ(test::read_bytes(shared / "settings.json"), before);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(names_in(file.parent_path()), beside);
  EXPECT_EQ(names_in(shared), std::set<std::string>{"settings.json"});
  // The refused 4096 must not stay in memory either, or the page would show a setting that was not
  // saved.
  EXPECT_EQ(ok("get_bootstrap", Json::object())["config"]["ram"], 2048) << "the held settings are as they were";
}

}  // namespace
