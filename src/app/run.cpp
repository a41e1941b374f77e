#include "app/run.hpp"

#include <string>
#include <utility>

#include "app/command_table.hpp"
#include "core/lib.hpp"
#include "platform/opener.hpp"
#include "platform/shell/shell.hpp"

namespace kivo {

namespace {

// Keeps the answer of a call made here, on this side of the bridge.
class KeptReply final : public Reply {
 public:
  void resolve(std::string json_text) override { value = std::move(json_text); }
  void reject(std::string) override { value.clear(); }
  std::string value;  // empty when the call failed
};

}  // namespace

std::string startup_snapshot_script(const std::shared_ptr<ConfigState>& state) {
  auto reply = std::make_shared<KeptReply>();
  handle_call(App{state, nullptr, nullptr}, Call{"get_bootstrap", "{}", reply});
  if (reply->value.empty()) return {};
  return "window.kivoBootstrap = " + reply->value + ";";
}

void run() {
  command_table();  // a broken table stops the program before the window opens
  auto state = prepare_config_state();
  shell::ShellSetup setup;
  setup.opener = [](const std::string& url) { return open_with_shell(url); };
  setup.managed_state = state;
  setup.command_handler = [state](Call call, const AppHandle& events) {
    return dispatch_command(App{state, events, nullptr}, std::move(call));
  };
  // The page's start-up snapshot, handed to the page before its scripts run: the page draws
  // the whole window at once, with no loading card and no round trip first. A failed
  // snapshot leaves the page to ask for it itself.
  setup.first_load_script = [state] { return startup_snapshot_script(state); };
  shell::run_desktop(std::move(setup));
}

}  // namespace kivo
