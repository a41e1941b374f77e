// The command java_major through the test host, as the page would call it.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "support/host_run.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

namespace kivo {
namespace {

using nlohmann::json;

TEST(JavaMajorCommand, RepliesWithTheMajorAsANumber) {
  test::TempHome home;
  test::TempDir dir;
  std::filesystem::create_directories(version_json_path("custom-1").parent_path());
  std::ofstream(version_json_path("custom-1")) << R"({"javaVersion":{"majorVersion":25}})";

  // Versions without a document of their own are judged by their id: 1.20.5-pre1 counts as 1.20.5
  // and gives 21. The id custom-1 holds no usable version number, so its 25 can come only from the
  // document written above.
  const std::map<std::string, json> asked{
      {"1.16.5", 8},    {"1.17.1", 16},   {"1.18.2", 17},          {"1.20.4", 17}, {"1.20.5", 21},
      {"1.20.6", 21},   {"1.21", 21},     {"24w14a", 8},           {"b1.7.3", 8},  {"1.20.5-pre1", 21},
      {"custom-1", 25}, {"rd-132211", 8}, {"neoforge-20.4.80", 8},
  };
  std::string input;
  for (const auto& [version, major] : asked) {
    // One request per line, with the version doubling as the id so that its reply can be found
    // again.
    input += json{{"id", version}, {"cmd", "java_major"}, {"args", {{"version", version}}}}.dump() + "\n";
  }
  input += R"({"id":"missing","cmd":"java_major","args":{}})"
           "\n";
  input += R"({"id":"number","cmd":"java_major","args":{"version":17}})"
           "\n";

  auto run = test::run_host(dir.path(), input);
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, json> replies;
  for (const auto& line : run.lines) {
    // Lines without an id answer no request and are skipped. Keying by id makes the order of the
    // replies irrelevant.
    if (line.contains("id")) replies[line["id"].get<std::string>()] = line;
  }
  for (const auto& [version, major] : asked) {
    // Checked before the lookup below, because operator[] on a map would insert a null reply for a
    // missing key.
    ASSERT_TRUE(replies.count(version)) << version;
    EXPECT_EQ(replies[version], (json{{"id", version}, {"ok", true}, {"value", major}})) << version;
  }
  // An absent argument and one of the wrong type fail with different texts after the same opening.
  EXPECT_EQ(replies["missing"]["error"],
            "invalid args `version` for command `java_major`: command java_major missing required key version");
  EXPECT_EQ(replies["number"]["error"],
            "invalid args `version` for command `java_major`: invalid type: integer `17`, expected a string");
}

}  // namespace
}  // namespace kivo
