#include "core/lib.hpp"

#include <filesystem>
#include <system_error>

#include "core/commands.hpp"
#include "core/paths.hpp"
#include "platform/opener.hpp"
#include "platform/shell/shell.hpp"

namespace kivo {

AppConfig load_startup_config() {
  std::error_code ignored;
  std::filesystem::create_directories(data_dir(), ignored);
  AppConfig config = default_config();
  if (auto read = read_config_file()) config = std::move(*read);
  sanitize_config(config);
  return config;
}

std::shared_ptr<ConfigState> prepare_config_state() {
  return std::make_shared<ConfigState>(load_startup_config());
}

void run() {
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
