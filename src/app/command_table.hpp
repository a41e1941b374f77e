#pragma once
// The program's command table, assembled from every module's add_*_commands. The window,
// the test host and the tests all dispatch through this one table.
#include <span>

#include "core/commands.hpp"

namespace kivo {

// The program's commands, built once on first use (std::logic_error when two share a name).
std::span<const CommandSpec> command_table();

// dispatch_command and handle_call (core/commands.hpp) with the program's table.
bool dispatch_command(const App& app, Call call);
void handle_call(const App& app, Call call);

}  // namespace kivo
