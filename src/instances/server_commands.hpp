#pragma once
// The page's three server-list commands over an instance's servers.dat.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "instances/server_list.hpp"

namespace kivo {

// The instance must exist (read_instance); its game folder layout is made if missing.
Result<std::filesystem::path> instance_servers_game_dir(std::string_view id);

Result<std::vector<ServerListEntry>> list_instance_servers(std::string_view id);
// Name and address are checked before the instance is looked at.
Result<std::vector<ServerListEntry>> save_instance_server(std::string_view id, std::optional<uint64_t> index,
                                                          std::string_view name, std::string_view address);
Result<std::vector<ServerListEntry>> delete_instance_server(std::string_view id, uint64_t index);

}  // namespace kivo
