#pragma once
// The online services' entries of the command table: the maker's catalogue, gallery and
// profile, the Modrinth catalogue and the update check.
#include <vector>

#include "core/commands.hpp"

namespace kivo {

void add_service_commands(std::vector<CommandSpec>& table);

}  // namespace kivo
