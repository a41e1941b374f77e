/*
 * Appends one install command, the asynchronous get_release_versions, to the caller's table.
 */
#include "install/install_command_table.hpp"

#include "install/sources.hpp"

namespace kivo {

void add_install_commands(std::vector<CommandSpec>& t) {
  t.push_back(async_command("get_release_versions", get_release_versions));
}

}  // namespace kivo
