#pragma once
// The instance commands' entries of the command table.
#include <vector>

#include "core/commands.hpp"

namespace kivo {

void add_instance_commands(std::vector<CommandSpec>& table);

}  // namespace kivo
