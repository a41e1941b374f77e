#include "app/run.hpp"

#include <string>
#include <utility>

#include "app/command_table.hpp"
#include "core/lib.hpp"
#include "platform/opener.hpp"
#include "platform/shell/shell.hpp"

namespace kivo {

void run() {
  command_table();  // a broken table stops the program before the window opens
  auto state = prepare_config_state();
  shell::ShellSetup setup;
  setup.opener = [](const std::string& url) { return open_with_shell(url); };
  setup.managed_state = state;
  setup.command_handler = [state](Call call, const AppHandle& events) {
    return dispatch_command(App{state, events, nullptr}, std::move(call));
  };
  shell::run_desktop(std::move(setup));
}

}  // namespace kivo
