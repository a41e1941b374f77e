#pragma once
// The online-service commands as the page calls them: through the test host, with the
// service table pointed at fakes on 127.0.0.1 (--services), in a fresh home.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/paths.hpp"
#include "support/fake_server.hpp"
#include "support/host_run.hpp"
#include "support/net_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kivo::test {

using nlohmann::json;

// One request line of the host: {"id": id, "cmd": cmd, "args": args}.
struct HostCall {
  std::string id;
  std::string cmd;
  json args = json::object();
};

class ServicesTest : public ::testing::Test {
 protected:
  // The service-table entries the host starts with (name -> value).
  json services = json::object();

  // Runs the calls in one host; the reply line of each call, by id. The run itself must
  // end cleanly and answer every call once.
  std::map<std::string, json> run(const std::vector<HostCall>& calls) {
    std::ofstream(dir.path() / "services.json") << services.dump();
    std::string input;
    for (const HostCall& c : calls) input += json{{"id", c.id}, {"cmd", c.cmd}, {"args", c.args}}.dump() + "\n";
    HostRun r = run_host(dir.path(), input, "--stdio --services '" + (dir.path() / "services.json").string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, json> replies;
    for (const json& line : r.lines) {
      if (!line.contains("id")) continue;
      const std::string id = line["id"];
      EXPECT_FALSE(replies.count(id)) << "answered twice: " << id;
      replies[id] = line;
    }
    for (const HostCall& c : calls) EXPECT_TRUE(replies.count(c.id)) << "not answered: " << c.id;
    return replies;
  }
  // One call; its reply line.
  json call(const std::string& cmd, const json& args = json::object()) { return run({{"one", cmd, args}})["one"]; }

  NetScope scope;
  FakeServer server;
  TempDir dir;
};

// The value of a successful reply line (a failure shows its error).
inline json value_of(const json& line) {
  EXPECT_EQ(line.value("ok", false), true) << line.dump();
  return line.value("value", json());
}
// The error text of a failed reply line.
inline std::string error_of(const json& line) {
  EXPECT_EQ(line.value("ok", true), false) << line.dump();
  return line.value("error", std::string("<no error>"));
}

// Every file below `dir` (relative, sorted); empty when it does not exist.
inline std::vector<std::string> files_below(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return out;
  for (auto it = std::filesystem::recursive_directory_iterator(dir);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) out.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kivo::test
