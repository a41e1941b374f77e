/*
 * Tests the JSON line protocol at two levels. First a LineHost runs in process over a two-command
 * table, with its output lines collected in memory and compared as exact text. Then the separate
 * host program is run through run_host with request lines as its input, and its exit status,
 * parsed answers and error output are checked. A request carries an id that its answer repeats,
 * while events have no id and may come before the answer. The program tests each set up a TempHome
 * first, because the host reads and writes the settings of that home.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/commands.hpp"
#include "core/config_store.hpp"
#include "core/line_protocol.hpp"
#include "support/host_run.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// ---- the line protocol, in process -----------------------------------------------------

const std::vector<kivo::CommandSpec>& event_table() {
  // The table is built once and handed out by reference, hence the static. One command is
  // asynchronous and emits events, the other is synchronous and returns its argument, so both
  // kinds pass through the host.
  static const std::vector<kivo::CommandSpec> table = {
      kivo::async_command(
          "report",
          [](std::string line, const kivo::App& app) -> kivo::Result<kivo::Null> {
            (void)kivo::emit_progress(app.events, {-1, -1, "Шаг"});
            (*kivo::log_sink(app.events))(line);
            return kivo::Null{};
          },
          kivo::arg::text{"line"}, kivo::arg::app{}),
      kivo::sync_command(
          "echo", [](std::string s) -> kivo::Result<std::string> { return s; }, kivo::arg::text{"s"}),
  };
  return table;
}

// The writer's callback may run on a thread other than the test's, since "report" is asynchronous,
// so the lines are reached only under the mutex.
struct Collected {
  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST(LineProtocol, AnswersAndEventsAsLines) {
  auto out = std::make_shared<Collected>();
  auto writer = std::make_shared<kivo::lines::LineWriter>([out](std::string_view line) {
    std::lock_guard lock(out->mutex);
    out->lines.emplace_back(line);
  });
  kivo::lines::LineHost host(std::make_shared<kivo::ConfigState>(), writer, event_table());
  host.handle_line(R"({"id":1,"cmd":"report","args":{"line":"a\t\"b\" — в"}})");
  // Without this wait the answers to the next requests could land among the lines of the
  // asynchronous "report", and the fixed order expected below would not hold.
  host.wait_idle();
  host.handle_line(R"({"id":"two","cmd":"echo","args":{"s":"x"}})");
  // The trailing space is part of the name and is not trimmed, which is why the error has two
  // spaces after "echo".
  host.handle_line(R"({"id":3,"cmd":"echo "})");
  host.handle_line(R"({"id":4,"cmd":"echo"})");
  // An empty line gets no answer at all: of the eight expected lines, three come from "report" and
  // one from each of the other five requests.
  host.handle_line("");
  // No id can be read from this text, so its answer has a null id. The next request is a valid
  // object with bad args and keeps its id 5.
  host.handle_line("not json");
  host.handle_line(R"({"id":5,"cmd":"echo","args":[1]})");
  host.wait_idle();
  std::lock_guard lock(out->mutex);
  EXPECT_EQ(
      out->lines,
      (std::vector<std::string>{
          R"({"event":"progress","payload":{"value":-1,"maximum":-1,"status":"Шаг"}})",
          R"({"event":"log","payload":{"line":"a\t\"b\" — в"}})",
          R"({"id":1,"ok":true,"value":null})",
          R"({"id":"two","ok":true,"value":"x"})",
          R"({"id":3,"ok":false,"error":"Command echo  not found"})",
          R"({"id":4,"ok":false,"error":"invalid args `s` for command `echo`: command echo missing required key s"})",
          R"({"id":null,"ok":false,"error":"bad request line: not a JSON object"})",
          R"({"id":5,"ok":false,"error":"bad request line: \"args\" must be an object"})",
      }));
}

// ---- the test host program ---------------------------------------------------------------

using kivo::test::HostRun;
using kivo::test::run_host;

std::string slurp(const fs::path& p) {
  return kivo::test::slurp_file(p);
}

TEST(TestHost, ServesTheRealCommandsOverStdio) {
  kivo::test::TempHome home;
  const fs::path work = home.path() / "work";
  fs::create_directories(work);
  // The four requests build on one another: the first adds an account, the next two fail and must
  // leave it alone, and the last removes it. The extra "state" key in the last one is ignored.
  HostRun r = run_host(work, R"({"id":1,"cmd":"add_offline_account","args":{"username":"  Стив  "}})"
                             "\n"
                             R"({"id":2,"cmd":"remove_account","args":{"index":-1}})"
                             "\n"
                             R"({"id":3,"cmd":"Remove_account","args":{"index":0}})"
                             "\n"
                             R"({"id":4,"cmd":"remove_account","args":{"index":0,"state":null}})"
                             "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 4u) << r.err;
  EXPECT_EQ(r.lines[0]["id"], 1);
  EXPECT_EQ(r.lines[0]["ok"], true);
  // The spaces around the name were trimmed, and the token of an offline account is "0".
  EXPECT_EQ(r.lines[0]["value"]["accounts"],
            json::parse(R"([{"type":"offline","username":"Стив","uuid":"","token":"0","refresh_token":"",)"
                        R"("is_admin":false}])"));
  // The index is refused while the arguments are converted, before the command itself runs.
  EXPECT_EQ(r.lines[1], json::parse(R"({"id":2,"ok":false,"error":"invalid args `index` for command `remove_account`: )"
                                    R"(invalid value: integer `-1`, expected u64"})"));
  EXPECT_EQ(r.lines[2], json::parse(R"({"id":3,"ok":false,"error":"Command Remove_account not found"})"));
  EXPECT_EQ(r.lines[3]["ok"], true);
  EXPECT_EQ(r.lines[3]["value"]["accounts"], json::array());
  // The value is the settings record in its declared key order.
  const std::string raw = slurp(work / "out.txt");
  // Key order is checked in the raw output, because a parsed nlohmann::json object sorts its keys
  // and would hide it.
  EXPECT_NE(raw.find(R"({"id":4,"ok":true,"value":{"ram":4096,"java_auto":true,)"), std::string::npos) << raw;
  // Its commands wrote the settings file of that home.
  EXPECT_TRUE(fs::exists(home.data() / "rezedarozada_config.json"));
}

TEST(TestHost, StartsFromTheSettingsFileOfItsHome) {
  kivo::test::TempHome home;
  fs::create_directories(home.data());
  // The file has to be in place before the host starts, since the host begins from these settings.
  // The account uses the array form.
  std::ofstream(home.data() / "rezedarozada_config.json") << R"({"ram":2048,"accounts":[["offline","Alex"]]})";
  HostRun r = run_host(home.path(), R"({"id":1,"cmd":"add_offline_account","args":{"username":"Bob"}})"
                                    "\n");
  ASSERT_EQ(r.lines.size(), 1u) << r.err;
  EXPECT_EQ(r.lines[0]["value"]["ram"], 2048);
  // Alex from the file plus the added Bob make two, and the new account goes after the existing
  // one.
  EXPECT_EQ(r.lines[0]["value"]["accounts"].size(), 2u);
  EXPECT_EQ(r.lines[0]["value"]["accounts"][0]["username"], "Alex");
}

TEST(TestHost, ServiceOverrides) {
  kivo::test::TempHome home;
  std::ofstream(home.path() / "good.json") << R"({"VERSION_MANIFEST_URL":"http://127.0.0.1:1/manifest.json"})";
  std::ofstream(home.path() / "bad.json") << R"({"NO_SUCH_CONSTANT":"x"})";
  std::ofstream(home.path() / "list.json") << R"(["VERSION_MANIFEST_URL"])";

  // With no requests to serve, an exit status of 0 shows that the override file was accepted.
  HostRun good = run_host(home.path(), "", "--stdio --services '" + (home.path() / "good.json").string() + "'");
  EXPECT_EQ(good.status, 0) << good.err;

  // An unknown constant stops the host instead of being skipped, and the error output names it so
  // that a misspelt key can be found.
  HostRun bad = run_host(home.path(), "", "--stdio --services '" + (home.path() / "bad.json").string() + "'");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("NO_SUCH_CONSTANT"), std::string::npos) << bad.err;

  // The file must hold an object that maps names to values; an array is refused even when it lists
  // a known name.
  HostRun list = run_host(home.path(), "", "--stdio --services '" + (home.path() / "list.json").string() + "'");
  EXPECT_NE(list.status, 0);
  HostRun missing = run_host(home.path(), "", "--stdio --services '" + (home.path() / "none.json").string() + "'");
  EXPECT_NE(missing.status, 0);
  // The host has no default mode: without --stdio it ends with an error.
  HostRun no_mode = run_host(home.path(), "", "");
  EXPECT_NE(no_mode.status, 0);
}

}  // namespace
