// The program's command table: the one the window, the test host and the tests dispatch
// through, against the page's contract file (ui/src/commands.json) and as the test host
// lists it.
#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "support/host_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;

std::string mode_name(kivo::CommandMode mode) {
  return mode == kivo::CommandMode::sync ? "sync" : "async";
}

// The keys a command reads from the arguments object, with their kinds.
std::map<std::string, std::string> argument_kinds(const kivo::CommandSpec& spec) {
  std::map<std::string, std::string> out;
  for (const kivo::ArgSpec& a : spec.args)
    if (!a.key.empty()) out.emplace(a.key, a.kind);
  return out;
}

const kivo::CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : kivo::command_table())
    if (spec.name == name) return &spec;
  return nullptr;
}

TEST(ProgramTable, HoldsEveryCommandThePageCallsWithTheModeAndArgumentsItExpects) {
  const auto contract = json::parse(kivo::test::slurp_file(KIVO_SOURCE_DIR "/ui/src/commands.json"));
  ASSERT_TRUE(contract.is_object());
  ASSERT_FALSE(contract.empty());
  for (const auto& [name, expected] : contract.items()) {
    const kivo::CommandSpec* spec = find_command(name);
    if (expected.value("pending", false)) {
      // A command the page already calls but the launcher does not have yet.
      EXPECT_EQ(spec, nullptr) << name << " is in the table now: drop \"pending\" in ui/src/commands.json";
      continue;
    }
    ASSERT_NE(spec, nullptr) << "the page calls " << name << ", the table has no such command";
    EXPECT_EQ(mode_name(spec->mode), expected.at("mode").get<std::string>()) << name;
    using Kinds = std::map<std::string, std::string>;
    EXPECT_EQ(argument_kinds(*spec), expected.at("args").get<Kinds>()) << name;
  }
}

TEST(ProgramTable, HasEachNameOnce) {
  EXPECT_TRUE(kivo::check_command_table(kivo::command_table()));
}

TEST(ProgramTable, TheTestHostListsIt) {
  kivo::test::TempDir work;
  auto listed = kivo::test::run_host(work.path(), "", "--list-commands");
  ASSERT_EQ(listed.status, 0) << listed.err;
  ASSERT_EQ(listed.lines.size(), 1u);
  EXPECT_EQ(listed.lines[0], json::parse(kivo::describe_commands(kivo::command_table()).dump()));
  // The settings state is listed too, without a key: the page does not send it.
  bool found = false;
  for (const auto& command : listed.lines[0]) {
    if (command["name"] != "remove_account") continue;
    found = true;
    EXPECT_EQ(command, json::parse(R"({"name":"remove_account","mode":"sync",)"
                                   R"("args":[{"key":"index","kind":"index"},{"kind":"state"}]})"));
  }
  EXPECT_TRUE(found);

  for (const char* bad : {"--list-commands --stdio", "--list-commands --services x.json"}) {
    auto refused = kivo::test::run_host(work.path(), "", bad);
    EXPECT_EQ(refused.status, 2) << bad;
    EXPECT_NE(refused.err.find("--list-commands takes no other option"), std::string::npos) << refused.err;
  }
}

}  // namespace
