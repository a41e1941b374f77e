// The file, log, server-list and archive commands as the page calls them: argument keys,
// argument errors and the reply texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "core/config_store.hpp"
#include "files_fixture.hpp"
#include "instances/files.hpp"
#include "support/capture.hpp"

namespace {

using namespace filestest;
using namespace kivo;

// Sends commands through handle_call with their arguments as JSON text, and checks what comes back
// down to key order and error wording. call() dispatches one command and waits for the captured
// reply; ok() and err() add the expected outcome and hand back the raw JSON or the decoded error
// text. The home is fresh for each test, but the steps inside a test build on each other: later
// calls rename, delete or import what earlier ones made, so their order matters.
class FilesDispatch : public InstanceTest {
 protected:
  App app{std::make_shared<ConfigState>(), std::make_shared<test::CapturingSink>(), nullptr};

  // A reply that never comes is recorded as a failure under the command's name, and a default
  // Answer is returned so the helpers do not dereference an empty optional.
  test::Answer call(const std::string& name, const nlohmann::json& args) {
    auto reply = std::make_shared<test::CapturingReply>();
    handle_call(app, Call{name, args.dump(), reply});
    auto answer = reply->wait();
    EXPECT_TRUE(answer) << name;
    return answer.value_or(test::Answer{});
  }
  // Returns the reply as text, not parsed, so a test can compare it literally, including the order
  // of keys.
  std::string ok(const std::string& name, const nlohmann::json& args) {
    auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args.dump() << " -> " << a.json;
    return a.json;
  }
  // Errors travel as a JSON string, so parsing strips the quotes and escapes. An unexpected
  // success gives "" because its JSON need not be a string and get would throw.
  std::string err(const std::string& name, const nlohmann::json& args) {
    auto a = call(name, args);
    EXPECT_FALSE(a.ok) << name << " " << args.dump();
    return a.ok ? "" : nlohmann::json::parse(a.json).get<std::string>();
  }
};

TEST_F(FilesDispatch, FileCommandsReplyTheirRecords) {
  // The path goes in with a backslash and must come back as config/a.txt.
  std::string written = ok("write_instance_file", {{"id", "test"}, {"path", "config\\a.txt"}, {"content", "hi"}});
  // ordered_json keeps the keys as they were sent; plain json would sort them and hide a wrong
  // order.
  auto j = nlohmann::ordered_json::parse(written);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "content", "size_bytes", "modified_at", "truncated"}));
  EXPECT_EQ(j["path"], "config/a.txt");
  auto list = nlohmann::ordered_json::parse(ok("list_instance_files", {{"id", "test"}, {"path", "config"}}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "a.txt");
  EXPECT_EQ(list[0].begin().key(), "name");
  // The prefix is exactly 30 characters, 12 for the name pair with its brace and comma and 18 for
  // the path pair, so the fields after it are not compared.
  EXPECT_EQ(ok("create_instance_entry", {{"id", "test"}, {"path", "config/d"}, {"isDir", true}}).substr(0, 30),
            R"({"name":"d","path":"config/d",)");
  EXPECT_EQ(ok("rename_instance_entry", {{"id", "test"}, {"path", "config/d"}, {"newName", "e"}}).substr(0, 30),
            R"({"name":"e","path":"config/e",)");
  // Four base64 characters with one pad carry two bytes, hence the size_bytes of 2 below.
  auto uploaded = nlohmann::json::parse(
      ok("upload_instance_file",
         {{"id", "test"}, {"path", "config"}, {"filename", "b.bin"}, {"dataBase64", "AAE="}, {"state", 1}}));
  EXPECT_EQ(uploaded["path"], "config/b.bin");
  EXPECT_EQ(uploaded["size_bytes"], 2);
  EXPECT_EQ(ok("delete_instance_entry", {{"id", "test"}, {"path", "config/e"}}), "null");
  // The copy's suffix goes before the extension: a.txt becomes "a copy.txt".
  EXPECT_EQ(ok("duplicate_instance_entry", {{"id", "test"}, {"path", "config/a.txt"}}).substr(0, 20),
            R"({"name":"a copy.txt")");
  EXPECT_EQ(err("read_instance_file", {{"id", "test"}, {"path", "/etc/passwd"}}), PATH_OUTSIDE_TEXT);
}

TEST_F(FilesDispatch, ArgumentErrors) {
  // The string "true" is not accepted as a boolean. Only the start of the message is compared,
  // leaving the wording after the colon free.
  EXPECT_TRUE(err("create_instance_entry", {{"id", "test"}, {"path", "x"}, {"isDir", "true"}})
                  .starts_with("invalid args `isDir` for command `create_instance_entry`: "));
  EXPECT_EQ(err("upload_instance_file", {{"id", "test"}, {"path", ""}, {"filename", "a"}}),
            "invalid args `dataBase64` for command `upload_instance_file`: command upload_instance_file missing "
            "required key dataBase64");
  // A negative index is refused as a bad argument, unlike index 3 in the next test, which is a
  // valid number and fails later because no such server exists.
  EXPECT_TRUE(err("delete_instance_server", {{"id", "test"}, {"index", -1}})
                  .starts_with("invalid args `index` for command `delete_instance_server`: "));
  // The refused create call must have left nothing on disk.
  EXPECT_FALSE(fs::exists(game / "x"));
}

TEST_F(FilesDispatch, LogsServersAndArchives) {
  spit(game / "logs" / "latest.log", "line\n");
  auto logs = nlohmann::ordered_json::parse(ok("list_instance_logs", {{"id", "test"}}));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["path"], "logs/latest.log");
  EXPECT_EQ(nlohmann::json::parse(ok("read_instance_log", {{"id", "test"}, {"path", "logs/latest.log"}}))["content"],
            "line\n");
  EXPECT_EQ(ok("delete_instance_log", {{"id", "test"}, {"path", "logs/latest.log"}}), "null");

  EXPECT_EQ(ok("list_instance_servers", {{"id", "test"}}), "[]");
  // A null index appends and a number replaces the entry at that position. Each change replies
  // with the whole list, so saving at 0 still shows one server, now B.
  EXPECT_EQ(ok("save_instance_server", {{"id", "test"}, {"index", nullptr}, {"name", "A"}, {"address", "a.org"}}),
            R"([{"name":"A","address":"a.org","icon":""}])");
  EXPECT_EQ(ok("save_instance_server", {{"id", "test"}, {"index", 0}, {"name", "B"}, {"address", "b.org"}}),
            R"([{"name":"B","address":"b.org","icon":""}])");
  // The list holds one server, so index 3 is out of range; the entry survives and the next call
  // removes it.
  EXPECT_EQ(err("delete_instance_server", {{"id", "test"}, {"index", 3}}), "сервер не найден");
  EXPECT_EQ(ok("delete_instance_server", {{"id", "test"}, {"index", 0}}), "[]");

  std::string path = nlohmann::json::parse(ok("export_instance", {{"id", "test"}})).get<std::string>();
  EXPECT_TRUE(fs::exists(path));
  // The exported instance still exists, so the import cannot reuse the id "test" and gets
  // "test-2", which also becomes the selected instance.
  auto imported = nlohmann::ordered_json::parse(ok("import_instance", {{"path", path}}));
  EXPECT_EQ(imported.begin().key(), "id");
  EXPECT_EQ(imported["id"], "test-2");
  EXPECT_EQ(app.config->snapshot().selected_instance, "test-2");
}

}  // namespace
