#pragma once
// The launch's entry of the command table.
#include <vector>

#include "core/commands.hpp"

namespace kivo {

void add_launch_commands(std::vector<CommandSpec>& table);

}  // namespace kivo
