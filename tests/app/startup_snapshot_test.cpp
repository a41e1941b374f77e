// The start-up snapshot the window hands the page before its scripts run: the reply of
// `get_bootstrap` as the page would have received it.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "app/run.hpp"
#include "core/config_store.hpp"
#include "support/capture.hpp"
#include "support/temp_home.hpp"

namespace {

using nlohmann::ordered_json;

constexpr std::string_view PREFIX = "window.kivoBootstrap = ";

ordered_json handed(const std::string& script) {
  EXPECT_TRUE(script.starts_with(PREFIX)) << script;
  EXPECT_TRUE(script.ends_with(";")) << script;
  if (!script.starts_with(PREFIX) || !script.ends_with(";")) return nullptr;
  return ordered_json::parse(script.substr(PREFIX.size(), script.size() - PREFIX.size() - 1));
}

std::string call(const std::shared_ptr<kivo::ConfigState>& state, const std::string& name, const std::string& args) {
  auto reply = std::make_shared<kivo::test::CapturingReply>();
  kivo::handle_call(kivo::App{state, std::make_shared<kivo::test::CapturingSink>(), nullptr},
                    kivo::Call{name, args, reply});
  auto answer = reply->wait();
  EXPECT_TRUE(answer && answer->ok) << name;
  return answer ? answer->json : std::string();
}

TEST(StartupSnapshot, IsTheBootstrapReplyThePageWouldHaveAskedFor) {
  kivo::test::TempHome home;
  auto state = std::make_shared<kivo::ConfigState>();
  call(state, "create_instance", R"({"request":["Первый мир","1.20.1"]})");

  ordered_json snapshot = handed(kivo::startup_snapshot_script(state));
  ASSERT_TRUE(snapshot.is_object());
  ASSERT_EQ(snapshot.at("instances").size(), 1u);
  // The settings the command keeps in memory are the ones handed over.
  const std::string id = snapshot["instances"][0].at("id").get<std::string>();
  EXPECT_EQ(snapshot["config"].at("selected_instance"), id);
  EXPECT_EQ(state->snapshot().selected_instance, id);
  // What the page would have received asking for it itself.
  EXPECT_EQ(snapshot, ordered_json::parse(call(state, "get_bootstrap", "{}")));
}

}  // namespace
