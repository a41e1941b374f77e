/*
 * Each command finds the game folder of an instance and passes it to the server-list function that
 * does the work. Listing and deleting stop early if the folder cannot be had.
 */
#include "instances/server_commands.hpp"

#include "instances/instance_manager.hpp"

namespace kivo {

Result<std::filesystem::path> instance_servers_game_dir(std::string_view id) {
  // Checked first so that an unknown id gets no folder layout.
  if (auto inst = read_instance(id); !inst) return fail(inst.error());
  return ensure_instance_layout(id);
}

Result<std::vector<ServerListEntry>> list_instance_servers(std::string_view id) {
  auto dir = instance_servers_game_dir(id);
  if (!dir) return fail(dir.error());
  return list_servers(*dir);
}

Result<std::vector<ServerListEntry>> save_instance_server(std::string_view id, std::optional<uint64_t> index,
                                                          std::string_view name, std::string_view address) {
  // The lookup is handed over as a callable, so it can wait until the name and address are
  // checked.
  return save_server([&] { return instance_servers_game_dir(id); }, index, name, address);
}

Result<std::vector<ServerListEntry>> delete_instance_server(std::string_view id, uint64_t index) {
  auto dir = instance_servers_game_dir(id);
  if (!dir) return fail(dir.error());
  return delete_server(*dir, index);
}

}  // namespace kivo
