/*
 * Registers java_major as an asynchronous command taking one text argument, version.
 */
#include "launch/java_command_table.hpp"

#include "launch/java.hpp"

namespace kivo {

void add_java_commands(std::vector<CommandSpec>& t) {
  t.push_back(async_command("java_major", java_major, arg::text{"version"}));
}

}  // namespace kivo
