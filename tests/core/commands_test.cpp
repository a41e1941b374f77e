/*
 * Checks how a named call with JSON text as arguments becomes a typed handler call, and how the
 * result or error returns as JSON text. The fixture tests send calls through a small table built
 * here, wait for the captured reply, and compare it with the expected text. Handlers also leave
 * lines in a shared list, which shows whether a call got past argument reading and with what
 * values. That list is guarded by a mutex, because async handlers run on pool workers, and it is
 * cleared before each fixture test. The remaining tests cover the program's own table, the table
 * description, the duplicate check and the encoding of replies.
 */
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "core/commands.hpp"
#include "core/config_store.hpp"
#include "instances/instance.hpp"
#include "launch/launch_request.hpp"
#include "support/capture.hpp"
#include "support/temp_home.hpp"

namespace {

using kivo::App;
using kivo::Call;
using kivo::CommandSpec;
using kivo::Result;
using kivo::test::Answer;
using kivo::test::CapturingReply;
namespace arg = kivo::arg;

using kivo::CreateInstanceRequest;

// What the handlers of the test table were called with, one line per call.
std::mutex seen_mutex;
// Handlers add their line before they return, so once a reply with their result has arrived the
// line is already here. The fixture's tests wait for each answer before sending the next call,
// which makes the order of lines predictable.
std::vector<std::string> seen;
void note(std::string s) {
  std::lock_guard lock(seen_mutex);
  seen.push_back(std::move(s));
}

// Present text is put in quotes so that an empty string, shown as two quotes, cannot be confused
// with an absent value, shown as none.
std::string show(const std::optional<std::string>& v) {
  return v ? "\"" + *v + "\"" : "none";
}
std::string show(const std::optional<uint64_t>& v) {
  return v ? std::to_string(*v) : "none";
}

// A table with the argument shapes of real commands, and handlers that report what they got.
const std::vector<CommandSpec>& test_table() {
  // Built on first use and kept until the process ends, so the returned reference stays valid
  // across tests. In each entry the argument descriptors after the handler follow the order of the
  // handler's parameters; the first descriptor feeds the first parameter, and so on.
  static const std::vector<CommandSpec> table = {
      kivo::sync_command(
          "remove_account",
          [](uint64_t index) -> Result<uint64_t> {
            note("remove_account " + std::to_string(index));
            // Echoing the number lets a test see that the full unsigned range survives the trip,
            // up to 18446744073709551615.
            return index;
          },
          arg::index{"index"}),
      kivo::sync_command(
          "open_folder",
          [](std::optional<std::string> path) -> kivo::Status {
            note("open_folder " + show(path));
            // A successful Status has no value and is answered as null, so the reply cannot tell
            // an absent path from an empty one. The noted line does that.
            return {};
          },
          arg::optional_text{"path"}),
      kivo::sync_command(
          "create_instance",
          [](const CreateInstanceRequest& r) -> Result<nlohmann::ordered_json> {
            note("create_instance");
            // The ordered variant keeps keys in insertion order, which the tests rely on when they
            // compare the reply as plain text. The default json type would sort them by name.
            nlohmann::ordered_json j;
            j["name"] = r.name;
            j["mc_version"] = r.mc_version;
            j["loader"] = r.loader;
            j["group"] = r.group;
            j["icon"] = r.icon;
            j["notes"] = r.notes;
            return j;
          },
          arg::record<CreateInstanceRequest>{"request", &kivo::create_request_from_value}),
      kivo::sync_command(
          "create_instance_entry",
          [](std::string id, std::string path, bool is_dir) -> Result<std::string> {
            // The id goes in with its blanks intact, so an id with a space on each side shows up
            // as double spaces in the line.
            note("create_instance_entry " + id + " " + path + " " + (is_dir ? "dir" : "file"));
            return path;
          },
          arg::text{"id"}, arg::text{"path"}, arg::boolean{"isDir"}),
      kivo::sync_command(
          "update_instance", [](kivo::Instance) -> kivo::Status { return {}; },
          arg::record<kivo::Instance>{"instance", &kivo::instance_from_value}),
      kivo::sync_command(
          "save_instance_server",
          [](std::string id, std::optional<uint64_t> index, std::string name,
             std::string address) -> Result<std::vector<std::string>> {
            // Only the id and the optional index are noted; the name and address can be seen in
            // the reply, which is an array of the two.
            note("save_instance_server " + id + " " + show(index));
            return std::vector<std::string>{name, address};
          },
          arg::text{"id"}, arg::optional_index{"index"}, arg::text{"name"}, arg::text{"address"}),
      kivo::sync_command(
          "delete_instance", [](std::string) -> Result<kivo::Null> { return kivo::fail("инстанс не найден"); },
          arg::text{"id"}),
      kivo::sync_command("get_bootstrap", []() -> Result<kivo::RawJson> { return kivo::RawJson{R"({"b":1,"a":2})"}; }),
      kivo::async_command(
          "kivo_download_mod",
          [](int64_t id, std::optional<std::string> instance) -> Result<std::string> {
            note("kivo_download_mod " + std::to_string(id) + " " + show(instance));
            // The sign is kept as part of the number, so id -3 gives the odd-looking but expected
            // mod--3.jar.
            return "mod-" + std::to_string(id) + ".jar";
          },
          arg::signed_integer{"id"}, arg::optional_text{"instanceId"}),
      kivo::async_command(
          "launch_game",
          [](kivo::LaunchRequest r) -> Result<std::string> {
            // Version and loader are plain strings and are written bare; the three optional fields
            // go through show(), so absent ones appear as none and present ones in quotes.
            note("launch_game " + r.version + " " + r.loader + " " + show(r.instance_id) + " " +
                 show(r.quick_play_kind) + " " + show(r.quick_play_value));
            return "running";
          },
          arg::record<kivo::LaunchRequest>{"request", &kivo::launch_request_from_value}),
      // A coroutine handler, awaited on the worker pool.
      kivo::async_command(
          "java_major",
          [](std::string version) -> asio::awaitable<Result<int64_t>> {
            // The short wait suspends the coroutine before it has a result, so the answer has to
            // come from its resumed part and not from its first run.
            co_await kivo::sleep_for(std::chrono::milliseconds(1));
            co_return version == "1.20.5" ? 21 : 17;
          },
          arg::text{"version"}),
      kivo::async_command("check_update",
                          []() -> Result<nlohmann::json> {
                            // The inner pair with a string first makes this an object with one
                            // key, not an array.
                            return nlohmann::json{{"version", "1.0.0"}};
                          }),
  };
  return table;
}

// Gives each test its own runtime and an App that points to it. GoogleTest builds a new fixture
// object per test, so nothing but the `seen` list carries over from one test to the next.
class Dispatch : public ::testing::Test {
 protected:
  // `seen` is global and outlives the fixture, so without this a test comparing the whole list
  // would also find lines from the tests before it.
  void SetUp() override {
    std::lock_guard lock(seen_mutex);
    seen.clear();
  }
  // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> calls() {
    std::lock_guard lock(seen_mutex);
    return seen;
  }

  // Dispatches one call with the test table and waits for its answer.
  Answer call(std::string name, std::string args, bool expect_handled = true) {
    // The reply is shared between this method and the call, because an async command may answer
    // after dispatch has returned.
    auto reply = std::make_shared<CapturingReply>();
    bool handled = kivo::dispatch_command(test_table(), app_, Call{std::move(name), std::move(args), reply});
    EXPECT_EQ(handled, expect_handled);
    // An unhandled call leaves its reply unanswered, so waiting for one would be pointless. The
    // caller gets a default Answer.
    if (!handled) return {};
    auto answer = reply->wait();
    EXPECT_TRUE(answer.has_value()) << "no answer";
    if (!answer) return {};
    // A command must answer its call exactly once; a second answer that has arrived by now shows
    // up as a count of 2.
    EXPECT_EQ(answer->count, 1);
    return *answer;
  }

  // Declared before app_, which stores its address; members are built in declaration order and
  // destroyed in reverse. The other two App fields can stay null because no entry of the test
  // table takes the state or the app as an input.
  kivo::Runtime rt_{2, 8};
  App app_{nullptr, nullptr, &rt_};
};

// Builds the expected error with the same encoder the replies use, so quotes inside a message need
// no second layer of escaping in the tests.
std::string err(std::string text) {
  return kivo::error_json(text);
}

// A u64 argument accepts integers from 0 to 18446744073709551615 and converts nothing else: 1.0,
// 1e3, the string "1" and true are refused. The message depends on how the JSON parser stored the
// number. -1 is still an integer, so its value is invalid, while 18446744073709551616 is one past
// the range, is stored as floating point and is reported as a wrong type. Keys are case-sensitive,
// so Index counts as missing.
TEST_F(Dispatch, IndexArgument) {
  struct Case {
    std::string args;
    bool ok;
    std::string json;
  };
  const std::string prefix = "invalid args `index` for command `remove_account`: ";
  const std::vector<Case> cases = {
      {R"({"index":0})", true, "0"},
      {R"({"index":18446744073709551615})", true, "18446744073709551615"},
      {R"({"index":-1})", false, err(prefix + "invalid value: integer `-1`, expected u64")},
      {R"({"index":1.5})", false, err(prefix + "invalid type: floating point `1.5`, expected u64")},
      {R"({"index":1.0})", false, err(prefix + "invalid type: floating point `1.0`, expected u64")},
      {R"({"index":1e3})", false, err(prefix + "invalid type: floating point `1000.0`, expected u64")},
      {R"({"index":18446744073709551616})", false,
       err(prefix + "invalid type: floating point `1.8446744073709552e+19`, expected u64")},
      {R"({"index":"1"})", false, err(prefix + "invalid type: string \"1\", expected u64")},
      {R"({"index":null})", false, err(prefix + "invalid type: null, expected u64")},
      {R"({"index":true})", false, err(prefix + "invalid type: boolean `true`, expected u64")},
      {R"({"index":[1]})", false, err(prefix + "invalid type: sequence, expected u64")},
      {R"({"index":{}})", false, err(prefix + "invalid type: map, expected u64")},
      {R"({})", false, err(prefix + "command remove_account missing required key index")},
      {R"({"Index":1})", false, err(prefix + "command remove_account missing required key index")},
  };
  // The ok flag is compared as well as the text, because an error is also a JSON string and could
  // look like a successful reply.
  for (const auto& c : cases) {
    auto a = call("remove_account", c.args);
    EXPECT_EQ(a.ok, c.ok) << c.args;
    EXPECT_EQ(a.json, c.json) << c.args;
  }
  // Only the two good calls reached the handler.
  EXPECT_EQ(calls(), (std::vector<std::string>{"remove_account 0", "remove_account 18446744073709551615"}));
}

// The same reading for i64, in a command that runs on the pool. The two limits fail differently:
// 9223372036854775808 still fits the parser's unsigned type and is an integer with an invalid
// value, whereas -9223372036854775809 fits no integer type, becomes floating point and is a wrong
// type.
TEST_F(Dispatch, SignedIntegerArgumentInAsyncCommand) {
  const std::string prefix = "invalid args `id` for command `kivo_download_mod`: ";
  EXPECT_EQ(call("kivo_download_mod", R"({"id":-3})").json, R"("mod--3.jar")");
  EXPECT_EQ(call("kivo_download_mod", R"({"id":9223372036854775807,"instanceId":"a"})").json,
            R"("mod-9223372036854775807.jar")");
  auto a = call("kivo_download_mod", R"({"id":5.0})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, err(prefix + "invalid type: floating point `5.0`, expected i64"));
  EXPECT_EQ(call("kivo_download_mod", R"({"id":9223372036854775808})").json,
            err(prefix + "invalid value: integer `9223372036854775808`, expected i64"));
  EXPECT_EQ(call("kivo_download_mod", R"({"id":-9223372036854775809})").json,
            err(prefix + "invalid type: floating point `-9.223372036854776e+18`, expected i64"));
  // The id is fine here, but the bad optional argument still stops the call, so the handler leaves
  // no line for it.
  EXPECT_EQ(call("kivo_download_mod", R"({"id":1,"instanceId":7})").json,
            err("invalid args `instanceId` for command `kivo_download_mod`: invalid type: integer `7`, expected a "
                "string"));
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"kivo_download_mod -3 none", "kivo_download_mod 9223372036854775807 \"a\""}));
}

// For an optional argument a missing key and null both mean none. Anything else must have the
// right type: an empty string is a present value, and false is an error, not an absence.
TEST_F(Dispatch, OptionalArgumentsAbsentOrNullAreNone) {
  EXPECT_EQ(call("open_folder", R"({})").json, "null");
  EXPECT_EQ(call("open_folder", R"({"path":null})").json, "null");
  EXPECT_EQ(call("open_folder", R"({"path":""})").json, "null");
  EXPECT_EQ(call("open_folder", R"({"path":false})").json,
            err("invalid args `path` for command `open_folder`: invalid type: boolean `false`, expected a string"));
  EXPECT_EQ(call("save_instance_server", R"({"id":"a","name":"n","address":"h"})").json, R"(["n","h"])");
  EXPECT_EQ(call("save_instance_server", R"({"id":"a","index":null,"name":"n","address":"h"})").json, R"(["n","h"])");
  EXPECT_EQ(call("save_instance_server", R"({"id":"a","index":2,"name":"n","address":"h"})").json, R"(["n","h"])");
  // Making an index optional does not loosen its range; -2 gets the same error as it would for a
  // required index.
  EXPECT_EQ(call("save_instance_server", R"({"id":"a","index":-2,"name":"n","address":"h"})").json,
            err("invalid args `index` for command `save_instance_server`: invalid value: integer `-2`, expected u64"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"open_folder none", "open_folder none", "open_folder \"\"",
                                               "save_instance_server a none", "save_instance_server a none",
                                               "save_instance_server a 2"}));
}

TEST_F(Dispatch, TextAndBooleanArguments) {
  // Texts are taken unchanged, not trimmed.
  EXPECT_EQ(call("create_instance_entry", R"({"id":" x ","path":"a/b","isDir":true})").json, R"("a/b")");
  const std::string prefix = "invalid args `isDir` for command `create_instance_entry`: ";
  EXPECT_EQ(call("create_instance_entry", R"({"id":"x","path":"p","isDir":"true"})").json,
            err(prefix + "invalid type: string \"true\", expected a boolean"));
  // Booleans are not converted from other types: 1 is refused just like the string "true".
  EXPECT_EQ(call("create_instance_entry", R"({"id":"x","path":"p","isDir":1})").json,
            err(prefix + "invalid type: integer `1`, expected a boolean"));
  EXPECT_EQ(call("create_instance_entry", R"({"id":"x","path":"p","isDir":null})").json,
            err(prefix + "invalid type: null, expected a boolean"));
  // Arguments are read in order and the first failure wins.
  EXPECT_EQ(call("create_instance_entry", R"({"path":5,"isDir":"no"})").json,
            err("invalid args `id` for command `create_instance_entry`: command create_instance_entry missing "
                "required key id"));
  // A key that is present with null gives a type error, while a key that is absent gives the
  // missing-key message. Both stop at id, before the wrong path is looked at.
  EXPECT_EQ(call("create_instance_entry", R"({"id":null,"path":5})").json,
            err("invalid args `id` for command `create_instance_entry`: invalid type: null, expected a string"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"create_instance_entry  x  a/b dir"}));
}

TEST_F(Dispatch, StringsInMessagesAreQuotedAndEscaped) {
  EXPECT_EQ(call("remove_account", R"({"index":"a\"b\\c\td\u0001é"})").json,
            err("invalid args `index` for command `remove_account`: invalid type: string \"a\\\"b\\\\c\\td\\u0001é\", "
                "expected u64"));
}

// A record can arrive as an object, matched by field name, or as an array, matched by position.
// Here no field is required: absent ones become empty strings, so ["a","1.20.1"] fills just name
// and mc_version. Unknown keys are skipped, but an array longer than the six fields is an error.
TEST_F(Dispatch, RecordArgumentObjectAndArrayForms) {
  EXPECT_EQ(call("create_instance", R"({"request":{}})").json,
            R"({"name":"","mc_version":"","loader":"","group":"","icon":"","notes":""})");
  EXPECT_EQ(call("create_instance", R"({"request":{"name":"Сборка","extra":[1,{"x":2}],"loader":"fabric"}})").json,
            R"({"name":"Сборка","mc_version":"","loader":"fabric","group":"","icon":"","notes":""})");
  EXPECT_EQ(call("create_instance", R"({"request":["a","1.20.1"]})").json,
            R"({"name":"a","mc_version":"1.20.1","loader":"","group":"","icon":"","notes":""})");
  const std::string prefix = "invalid args `request` for command `create_instance`: ";
  EXPECT_EQ(call("create_instance", R"({"request":["1","2","3","4","5","6","7"]})").json,
            err(prefix + "invalid length 7, expected struct CreateInstanceRequest with at most 6 elements"));
  EXPECT_EQ(call("create_instance", R"({"request":["a",2]})").json,
            err(prefix + "invalid type: integer `2`, expected a string"));
  // A field may be left out but not set to null; these are plain strings, not optional ones.
  EXPECT_EQ(call("create_instance", R"({"request":{"name":null}})").json,
            err(prefix + "invalid type: null, expected a string"));
  EXPECT_EQ(call("create_instance", R"({"request":"x"})").json,
            err(prefix + "invalid type: string \"x\", expected struct CreateInstanceRequest"));
  EXPECT_EQ(call("create_instance", R"({"request":null})").json,
            err(prefix + "invalid type: null, expected struct CreateInstanceRequest"));
  // The record must sit under its argument key. Sending its fields at the top level is reported as
  // a missing key.
  EXPECT_EQ(call("update_instance", R"({"id":"x"})").json,
            err("invalid args `instance` for command `update_instance`: command update_instance missing required "
                "key instance"));
  // One line for each of the three successful creations; the refused records never got to a
  // handler.
  EXPECT_EQ(calls().size(), 3u);
}

// Unlike the record above, this one has two required fields, version and loader, and the other
// three are optional and may be null. In array form the third element is the instance id.
TEST_F(Dispatch, LaunchRequestReader) {
  EXPECT_EQ(call("launch_game", R"({"request":{"version":"1.20.1","loader":"fabric"}})").json, R"("running")");
  EXPECT_EQ(call("launch_game", R"({"request":{"version":"1.20.1","loader":"forge","instance_id":null,)"
                                R"("quick_play_kind":"server","quick_play_value":"mc.example.org","x":1}})")
                .json,
            R"("running")");
  EXPECT_EQ(call("launch_game", R"({"request":["1.21","vanilla","main"]})").json, R"("running")");
  const std::string prefix = "invalid args `request` for command `launch_game`: ";
  EXPECT_EQ(call("launch_game", R"({"request":{"loader":"fabric"}})").json, err(prefix + "missing field `version`"));
  EXPECT_EQ(call("launch_game", R"({"request":{"version":"1.20.1"}})").json, err(prefix + "missing field `loader`"));
  // A short array is reported by the name of the first required field it lacks, not by its length.
  EXPECT_EQ(call("launch_game", R"({"request":["1.21"]})").json, err(prefix + "missing field `loader`"));
  EXPECT_EQ(call("launch_game", R"({"request":["1","2","3","4","5","6"]})").json,
            err(prefix + "invalid length 6, expected struct LaunchRequest with at most 5 elements"));
  EXPECT_EQ(call("launch_game", R"({"request":{"version":1,"loader":"x"}})").json,
            err(prefix + "invalid type: integer `1`, expected a string"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"launch_game 1.20.1 fabric none none none",
                                               "launch_game 1.20.1 forge none \"server\" \"mc.example.org\"",
                                               "launch_game 1.21 vanilla \"main\" none none"}));
}

// Keys that no descriptor asks for are ignored, including one called state. That name in the
// arguments has no effect on what a handler receives.
TEST_F(Dispatch, ExtraKeysAndStateAreIgnored) {
  EXPECT_EQ(call("remove_account", R"({"index":1,"state":"x","other":[]})").json, "1");
  // The handler's raw JSON text is passed on unchanged, so b stays ahead of a.
  EXPECT_EQ(call("get_bootstrap", R"({"state":{}})").json, R"({"b":1,"a":2})");
  // Commands without arguments never look at the arguments text.
  EXPECT_EQ(call("get_bootstrap", "not json").json, R"({"b":1,"a":2})");
  EXPECT_EQ(call("check_update", "").json, R"({"version":"1.0.0"})");
}

// A handler's own error becomes a failed answer whose JSON is just the message as a string, with
// no prefix naming the command. A coroutine handler gets the same argument checks and messages as
// a plain one.
TEST_F(Dispatch, RepliesAndHandlerErrors) {
  auto a = call("delete_instance", R"({"id":"x"})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, R"("инстанс не найден")");
  EXPECT_EQ(call("java_major", R"({"version":"1.20.5"})").json, "21");
  EXPECT_EQ(call("java_major", R"({"version":"1.12.2"})").json, "17");
  EXPECT_EQ(call("java_major", R"({})").json,
            err("invalid args `version` for command `java_major`: command java_major missing required key version"));
}

// Names are matched exactly, including case and surrounding blanks. The arguments would be valid
// for remove_account, so an empty `seen` list shows that no near match was run.
TEST_F(Dispatch, UnknownNamesAreNotHandled) {
  for (std::string name : {"Remove_account", "remove_account ", " remove_account", "REMOVE_ACCOUNT", "", "nope"}) {
    auto reply = std::make_shared<CapturingReply>();
    EXPECT_FALSE(kivo::dispatch_command(test_table(), app_, Call{name, R"({"index":1})", reply})) << name;
    // This has to come before handle_call, which answers the same reply object.
    EXPECT_FALSE(reply->answered()) << name;
    // A shell fails such a call with the not-found text carrying the name as sent.
    kivo::handle_call(test_table(), app_, Call{name, R"({"index":1})", reply});
    auto a = reply->wait();
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->json, err("Command " + name + " not found"));
  }
  EXPECT_TRUE(calls().empty());
}

// For an async command even an argument error is delivered by the worker and not during dispatch.
// With the single worker blocked, both calls are accepted and neither is answered; a return of
// true means that the name was found, not that the arguments were good.
TEST_F(Dispatch, AsyncArgumentErrorArrivesAfterDispatchReturned) {
  kivo::Runtime one_worker{1, 4};
  App app{nullptr, nullptr, &one_worker};
  std::latch hold(1);
  one_worker.post([&hold] { hold.wait(); });  // keep the only worker busy

  auto bad = std::make_shared<CapturingReply>();
  auto good = std::make_shared<CapturingReply>();
  EXPECT_TRUE(kivo::dispatch_command(test_table(), app, Call{"kivo_download_mod", R"({"id":"5"})", bad}));
  EXPECT_TRUE(kivo::dispatch_command(test_table(), app, Call{"kivo_download_mod", R"({"id":5})", good}));
  EXPECT_FALSE(bad->answered());
  EXPECT_FALSE(good->answered());
  // Must come before the waits below: until the latch opens, the worker cannot reach either call.
  hold.count_down();

  auto a = bad->wait();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->json,
            err("invalid args `id` for command `kivo_download_mod`: invalid type: string \"5\", expected i64"));
  auto b = good->wait();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->json, R"("mod-5.jar")");
}

TEST_F(Dispatch, SyncCommandIsAnsweredBeforeDispatchReturns) {
  auto reply = std::make_shared<CapturingReply>();
  ASSERT_TRUE(kivo::dispatch_command(test_table(), app_, Call{"remove_account", R"({"index":3})", reply}));
  // Asked without waiting, because the point is that the answer already exists when dispatch
  // returns.
  EXPECT_TRUE(reply->answered());
}

// Text that does not parse gives an error without an argument name, since no argument was reached.
// An array does parse, and the failure then shows as the first missing key.
TEST_F(Dispatch, ArgumentsThatAreNotJson) {
  auto a = call("remove_account", "{oops");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, err("invalid args for command `remove_account`: the arguments are not JSON"));
  // Arguments that are not an object hold no keys.
  EXPECT_EQ(
      call("remove_account", "[1]").json,
      err("invalid args `index` for command `remove_account`: command remove_account missing required key index"));
}

// The program's own table with the settings state.
TEST(ProgramCommands, AccountCommandsAndTheirArgumentErrors) {
  // Created before the state, so that the settings file the commands work with lies in a temporary
  // home.
  kivo::test::TempHome home;
  auto state = std::make_shared<kivo::ConfigState>();
  // There is no runtime and no sink, so run() suits commands that need neither.
  App app{state, nullptr, nullptr};
  // Goes through the handle_call overload without a table argument, which uses the program's own
  // commands.
  auto run = [&](std::string name, std::string args) {
    auto reply = std::make_shared<CapturingReply>();
    kivo::handle_call(app, Call{std::move(name), std::move(args), reply});
    auto a = reply->wait();
    EXPECT_TRUE(a);
    return a.value_or(Answer{});
  };
  // The state key in the arguments is a decoy: the command works on the state held by App, which
  // ends up with the one new account. The reply is the whole settings text after the change.
  auto added = run("add_offline_account", R"({"username":"Steve","state":{"accounts":[]}})");
  ASSERT_TRUE(added.ok) << added.json;
  EXPECT_EQ(added.json, kivo::serialize_config(state->snapshot()));
  ASSERT_EQ(state->snapshot().accounts.size(), 1u);

  for (std::string bad : {R"({"index":-1})", R"({"index":1.5})", R"({"index":"1"})", R"({})"}) {
    auto a = run("remove_account", bad);
    EXPECT_FALSE(a.ok) << bad;
    // rfind with position 0 tests for a prefix. The prefix starts with a quote because the error
    // is a JSON string, and the rest of the message differs from case to case.
    EXPECT_EQ(a.json.rfind(R"("invalid args `index` for command `remove_account`: )", 0), 0u) << a.json;
    EXPECT_EQ(state->snapshot().accounts.size(), 1u) << "the account list is unchanged";
  }
  auto saved = run("save_config", R"({"config":{"ram":"2048"}})");
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.json.rfind(R"("invalid args `config` for command `save_config`: invalid type: string)", 0), 0u)
      << saved.json;
  EXPECT_EQ(run("save_config", R"({})").json,
            err("invalid args `config` for command `save_config`: command save_config missing required key config"));
  EXPECT_EQ(run("add_offline_account", R"({"username":null})").json,
            err("invalid args `username` for command `add_offline_account`: invalid type: null, expected a string"));

  auto removed = run("remove_account", R"({"index":0})");
  ASSERT_TRUE(removed.ok) << removed.json;
  EXPECT_TRUE(state->snapshot().accounts.empty());
  // Settings can be read from an array by position too; ram is the first field, so [2048] sets it.
  EXPECT_EQ(run("save_config", R"({"config":[2048]})").json, "null");
  EXPECT_EQ(state->snapshot().ram, 2048);
}

// What --list-commands prints: each command's mode and every argument with its key and
// kind, in reading order; the inputs that are not arguments (state, app) without a key.
TEST(CommandTable, DescribesItsCommands) {
  // One argument of each kind. The handler is never called; it is here because its parameter types
  // have to fit the descriptors.
  std::vector<CommandSpec> table = {
      kivo::sync_command(
          "every_kind",
          [](std::string, std::optional<std::string>, bool, uint64_t, std::optional<uint64_t>, int64_t, kivo::Instance,
             kivo::ConfigState&, const App&) -> kivo::Status { return {}; },
          arg::text{"a"}, arg::optional_text{"b"}, arg::boolean{"c"}, arg::index{"d"}, arg::optional_index{"e"},
          arg::signed_integer{"f"}, arg::record<kivo::Instance>{"g", &kivo::instance_from_value}, arg::state{},
          arg::app{}),
      kivo::async_command("no_args", []() -> kivo::Status { return {}; }),
  };
  // ordered_json compares object keys in order as well, so this also fixes name, mode and args as
  // the order of output.
  EXPECT_EQ(kivo::describe_commands(table), nlohmann::ordered_json::parse(R"([
    {"name":"every_kind","mode":"sync","args":[
      {"key":"a","kind":"text"},{"key":"b","kind":"optional_text"},{"key":"c","kind":"boolean"},
      {"key":"d","kind":"index"},{"key":"e","kind":"optional_index"},{"key":"f","kind":"signed_integer"},
      {"key":"g","kind":"record"},{"kind":"state"},{"kind":"app"}]},
    {"name":"no_args","mode":"async","args":[]}])"));
}

// A second entry of a name would never be reached: the finished table is refused.
TEST(CommandTable, RefusesADuplicateName) {
  EXPECT_TRUE(kivo::check_command_table(test_table()));
  // A copy, because the table behind test_table() is shared by the other tests. The line above
  // shows that it passes by itself, so the refusal below comes from the added entry.
  std::vector<CommandSpec> table = test_table();
  // The added entry differs in mode and arguments from the first open_folder; the name alone makes
  // it a duplicate.
  table.push_back(kivo::async_command("open_folder", []() -> kivo::Status { return {}; }));
  auto checked = kivo::check_command_table(table);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "command open_folder is in the table twice");
}

// Quotes and line breaks are escaped, while Cyrillic letters stay as UTF-8. An empty optional
// becomes null, and an ordered object keeps z ahead of a.
TEST(Replies, ValuesAsCompactJson) {
  EXPECT_EQ(kivo::reply_json(kivo::Null{}), "null");
  EXPECT_EQ(kivo::reply_json(std::string("a\"б\n")), R"("a\"б\n")");
  EXPECT_EQ(kivo::reply_json(int64_t{-1}), "-1");
  EXPECT_EQ(kivo::reply_json(std::vector<std::string>{"1.21", "1.20.6"}), R"(["1.21","1.20.6"])");
  EXPECT_EQ(kivo::reply_json(std::vector<std::string>{}), "[]");
  EXPECT_EQ(kivo::reply_json(std::optional<std::string>{}), "null");
  nlohmann::ordered_json o;
  o["z"] = 1;
  o["a"] = nlohmann::ordered_json::array({true, nullptr});
  EXPECT_EQ(kivo::reply_json(o), R"({"z":1,"a":[true,null]})");
  EXPECT_EQ(kivo::error_json("сначала создай инстанс"), R"("сначала создай инстанс")");
}

}  // namespace
