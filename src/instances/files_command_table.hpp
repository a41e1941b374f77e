#pragma once
// The command-table entries of the instance file manager, the logs, the server list,
// and export and import.
#include <vector>

#include "core/commands.hpp"

namespace kivo {

void add_file_commands(std::vector<CommandSpec>& table);

}  // namespace kivo
