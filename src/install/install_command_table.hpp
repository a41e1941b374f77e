#pragma once
// The game installation's entries of the command table.
#include <vector>

#include "core/commands.hpp"

namespace kivo {

void add_install_commands(std::vector<CommandSpec>& table);

}  // namespace kivo
