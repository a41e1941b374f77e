#pragma once
// The Java runtime's entries of the command table.
#include <vector>

#include "core/commands.hpp"

namespace kivo {

void add_java_commands(std::vector<CommandSpec>& table);

}  // namespace kivo
