/*
 * Collects the commands of all modules into one checked table and dispatches calls through it. The
 * table is built on the first command_table() call and does not change afterwards, so the spans
 * handed out stay valid.
 */
#include "app/command_table.hpp"

#include <stdexcept>
#include <vector>

#include "accounts/account_command_table.hpp"
#include "accounts/services_command_table.hpp"
#include "core/settings_commands.hpp"
#include "install/install_command_table.hpp"
#include "instances/files_command_table.hpp"
#include "instances/instance_command_table.hpp"
#include "instances/instance_manager.hpp"
#include "launch/java_command_table.hpp"
#include "launch/launch_command_table.hpp"

namespace kivo {

namespace {

std::vector<CommandSpec> build_table() {
  std::vector<CommandSpec> t;
  add_settings_commands(t, instance_ids);
  add_instance_commands(t);
  add_file_commands(t);
  add_install_commands(t);
  add_account_commands(t);
  add_service_commands(t);
  add_java_commands(t);
  add_launch_commands(t);
  // Two entries of one name would leave the second unreachable: a programming error.
  if (auto checked = check_command_table(t); !checked) throw std::logic_error(checked.error());
  return t;
}

}  // namespace

std::span<const CommandSpec> command_table() {
  // Should build_table throw, the static stays unset and the next call builds again.
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

bool dispatch_command(const App& app, Call call) {
  // The extra table argument selects the three-argument overload from core/commands.hpp; without
  // it this function would call itself.
  return dispatch_command(command_table(), app, std::move(call));
}

void handle_call(const App& app, Call call) {
  handle_call(command_table(), app, std::move(call));
}

}  // namespace kivo
