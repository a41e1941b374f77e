#pragma once
// The sign-ins' entries of the command table.
#include <vector>

#include "core/commands.hpp"

namespace kivo {

void add_account_commands(std::vector<CommandSpec>& table);

}  // namespace kivo
