// The instance commands as the page calls them: through dispatch_command, with the
// replies' texts and the files on disk checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "core/config_store.hpp"
#include "core/paths.hpp"
#include "instances/instance_manager.hpp"
#include "platform/opener.hpp"
#include "support/capture.hpp"
#include "support/host_run.hpp"
#include "support/recording_opener.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace kivo;

namespace {

// Sends commands by name with JSON text, as a page would. The call helper returns the raw answer,
// while ok and err add the expected outcome and decode the reply. They record failures without
// stopping the test, so each also returns a usable placeholder value.
class InstanceDispatch : public ::testing::Test {
 protected:
  // Declared first so that the temporary home exists before the settings state in app is
  // constructed.
  test::TempHome home;
  App app{std::make_shared<ConfigState>(), std::make_shared<test::CapturingSink>(), nullptr};
  test::RecordingOpener opener;

  test::Answer call(const std::string& name, const std::string& args) {
    // The reply is shared between this function and the Call, and waiting on it covers a command
    // that answers after handle_call has returned.
    auto reply = std::make_shared<test::CapturingReply>();
    handle_call(app, Call{name, args, reply});
    auto answer = reply->wait();
    EXPECT_TRUE(answer) << name;
    // A missing answer has already been recorded as a failure. The empty Answer keeps the helpers
    // from dereferencing nothing.
    return answer.value_or(test::Answer{});
  }
  nlohmann::ordered_json ok(const std::string& name, const std::string& args) {
    auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args << " -> " << a.json;
    // A refused command carries an error text, so null is parsed instead and the text cannot be
    // mistaken for a value.
    return nlohmann::ordered_json::parse(a.ok ? a.json : "null");
  }
  std::string err(const std::string& name, const std::string& args) {
    auto a = call(name, args);
    EXPECT_FALSE(a.ok) << name << " " << args;
    // Errors travel as JSON strings. Decoding removes the quotes and escapes, so tests can compare
    // plain text.
    return a.ok ? "" : nlohmann::json::parse(a.json).get<std::string>();
  }
};

// Lists the keys in the order the reply wrote them. That works because ordered_json keeps
// insertion order, where the plain json type would sort them. The argument must be an object,
// since array elements have no keys.
std::vector<std::string> keys(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

}  // namespace

TEST_F(InstanceDispatch, LifeOfAnInstance) {
  auto boot = ok("get_bootstrap", "{}");
  EXPECT_EQ(keys(boot), (std::vector<std::string>{"config", "instances", "installedVersions", "releaseVersions",
                                                  "ramMb", "launcherVersion"}));
  ASSERT_EQ(boot["instances"].size(), 1u);  // the first listing migrates into "Основной"
  EXPECT_EQ(boot["instances"][0]["id"], "osnovnoy");
  EXPECT_EQ(boot["config"]["selected_instance"], "osnovnoy");

  // The request may be an array filled from the front. Only name and version are given here, so
  // the loader takes its default, "vanilla".
  auto created = ok("create_instance", R"({"request":["Мой мир 2!","1.20.1"]})");
  // The count and the two end keys pin the shape of a full record, so adding a field means
  // changing this number.
  EXPECT_EQ(keys(created).size(), 19u);
  EXPECT_EQ(keys(created).front(), "id");
  EXPECT_EQ(keys(created).back(), "post_exit_command");
  EXPECT_EQ(created["id"], "moy-mir-2");
  EXPECT_EQ(created["loader"], "vanilla");
  std::string file = test::slurp_file(instance_dir("moy-mir-2") / "instance.json");
  // A prefix check on the stored text: two-space indentation, id first, Cyrillic written as it is.
  // The next check confirms that there is no final newline.
  EXPECT_EQ(file.rfind("{\n  \"id\": \"moy-mir-2\",\n  \"name\": \"Мой мир 2!\",\n", 0), 0u);
  EXPECT_NE(file.back(), '\n');

  // An update takes the whole record and not a patch, so the created reply is edited and sent
  // back. The spaces around the note must be trimmed.
  created["notes"] = "  заметка  ";
  created["loader"] = "fabric";
  auto updated = ok("update_instance", nlohmann::ordered_json{{"instance", created}}.dump());
  EXPECT_EQ(updated["notes"], "заметка");
  // Read from disk and not from memory, to show that the update also saved the settings.
  EXPECT_EQ(read_config_file()->last_loader, "fabric");

  // An empty name makes the copy "Мой мир 2! копия", and the id follows from that name with the
  // exclamation mark dropped.
  auto copy = ok("duplicate_instance", R"({"id":"moy-mir-2","name":""})");
  EXPECT_EQ(copy["id"], "moy-mir-2-kopiya");
  auto selected = ok("select_instance", R"({"id":"osnovnoy"})");
  EXPECT_EQ(selected["selected_instance"], "osnovnoy");
  // Selecting replies with the whole settings object, whose first key is "ram".
  EXPECT_EQ(keys(selected).front(), "ram");

  auto list = ok("list_instances", "{}");
  // The migrated instance, the created one and its copy make three. The listing goes by name, so
  // "Мой мир 2!" comes before its own copy and before "Основной".
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["name"], "Мой мир 2!");

  // This instance was selected above, so deleting it must also move the selection to the first one
  // left and save that.
  auto left = ok("delete_instance", R"({"id":"osnovnoy"})");
  EXPECT_EQ(left.size(), 2u);
  EXPECT_FALSE(fs::exists(instance_dir("osnovnoy")));
  EXPECT_EQ(read_config_file()->selected_instance, "moy-mir-2");

  boot = ok("get_bootstrap", "{}");
  EXPECT_EQ(boot["config"]["selected_instance"], "moy-mir-2");
  EXPECT_EQ(boot["launcherVersion"], KIVO_VERSION);
}

TEST_F(InstanceDispatch, BadInputIsRefusedBeforeAnythingIsTouched) {
  // Makes the "osnovnoy" instance, so the content cases below are refused for their kind or file
  // name and not for a missing instance.
  ok("get_bootstrap", "{}");
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // "Osnovnoy" differs from the existing id by its capital alone and must be refused as malformed,
  // not matched to it. The last case has no instance key at all, and its message names both the
  // argument and the command.
  const Case cases[] = {
      {"select_instance", R"({"id":"../../etc"})", "некорректный идентификатор инстанса"},
      {"delete_instance", R"({"id":"Osnovnoy"})", "некорректный идентификатор инстанса"},
      {"duplicate_instance", R"({"id":"nope","name":"x"})", "инстанс nope не найден"},
      {"get_instance_content", R"({"id":"a/b"})", "некорректный идентификатор инстанса"},
      {"toggle_instance_content", R"({"id":"osnovnoy","kind":"worlds","filename":"x","enabled":true})",
       "этот тип контента нельзя включать и выключать"},
      {"delete_instance_content", R"({"id":"osnovnoy","kind":"mods","filename":"../instance.json"})",
       "некорректное имя файла"},
      {"open_url", R"({"url":"file:///etc/passwd"})", "можно открыть только адреса http, https, mailto и tel"},
      {"update_instance", "{}",
       "invalid args `instance` for command `update_instance`: command update_instance missing required key instance"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.name, c.args), c.error) << c.name;
  // The error texts alone would not prove that nothing happened, so the record on disk and the
  // opener are checked as well.
  EXPECT_TRUE(fs::exists(instance_dir("osnovnoy") / "instance.json"));
  EXPECT_TRUE(opener.targets().empty());

  // A request has six fields, so a seventh element is an error and is not ignored. The check
  // covers just the part of the message that names the argument.
  EXPECT_NE(err("create_instance", R"({"request":["a","b","c","d","e","f","g"]})").find("invalid args `request`"),
            std::string::npos);
  // The text "true" is not converted to a boolean.
  EXPECT_NE(err("toggle_instance_content", R"({"id":"osnovnoy","kind":"mods","filename":"x","enabled":"true"})")
                .find("invalid args `enabled`"),
            std::string::npos);
}

TEST_F(InstanceDispatch, ContentAndFolders) {
  ok("get_bootstrap", "{}");
  // The mods folder must already exist, because an ofstream would not create it. Bootstrap has
  // made it along with the instance.
  std::ofstream(instance_game_dir("osnovnoy") / "mods" / "sodium.jar") << "jar";
  // The reply is the full content listing after the change. Disabling shows as a new file name,
  // "sodium.jar" becoming "sodium.jar.disabled".
  auto c = ok("toggle_instance_content", R"({"id":"osnovnoy","kind":"mods","filename":"sodium.jar","enabled":false})");
  EXPECT_EQ(keys(c), (std::vector<std::string>{"mods", "resourcepacks", "shaderpacks", "worlds"}));
  EXPECT_EQ(keys(c["mods"][0]),
            (std::vector<std::string>{"name", "filename", "kind", "enabled", "size_bytes", "modified_at"}));
  EXPECT_EQ(c["mods"][0]["filename"], "sodium.jar.disabled");
  // A null path means no path. The ok helper also yields null for a refusal, but records a failure
  // then, so a passing line means success without a value.
  EXPECT_TRUE(ok("open_folder", R"({"path":null})").is_null());
  EXPECT_TRUE(ok("open_instance_folder", R"({"id":"osnovnoy","kind":"game"})").is_null());
  ASSERT_EQ(opener.targets().size(), 2u);
  EXPECT_EQ(opener.targets()[1], instance_game_dir("osnovnoy").string());
}

// The same commands through the test host, as the page's bridge would carry them.
TEST(InstanceTestHost, CreateListDeleteOverStdio) {
  test::TempHome home;
  // The host is started in this folder, so it has to exist first.
  fs::create_directories(home.path() / "work");
  // Each request is one line of JSON, and the adjacent literals join with a newline after each.
  // The second passes its request as an object without a version, and the fourth leaves out args.
  auto run =
      test::run_host(home.path() / "work",
                     R"({"id":1,"cmd":"get_bootstrap","args":{}})"
                     "\n"
                     R"({"id":2,"cmd":"create_instance","args":{"request":{"name":"Щука и ёж","loader":"forge"}}})"
                     "\n"
                     R"({"id":3,"cmd":"delete_instance","args":{"id":"osnovnoy"}})"
                     "\n"
                     R"({"id":4,"cmd":"list_instances"})"
                     "\n");
  ASSERT_EQ(run.status, 0) << run.err;
  // One reply line per request, so the reply to request id 1 is at index 0.
  ASSERT_EQ(run.lines.size(), 4u) << run.err;
  EXPECT_EQ(run.lines[0]["value"]["instances"][0]["id"], "osnovnoy");
  EXPECT_EQ(run.lines[1]["value"]["id"], "shchuka-i-yozh");
  EXPECT_EQ(run.lines[1]["value"]["loader"], "forge");
  // The migrated instance is gone, which leaves just the new one.
  EXPECT_EQ(run.lines[2]["value"].size(), 1u);
  EXPECT_EQ(run.lines[3]["value"][0]["name"], "Щука и ёж");
  EXPECT_TRUE(fs::exists(home.data() / "instances" / "shchuka-i-yozh" / "instance.json"));
}
