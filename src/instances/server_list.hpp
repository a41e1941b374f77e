#pragma once
// An instance's multiplayer server list: the game's file servers.dat in its game folder.
//
// The file is read whole into an NBT tree, changed in memory and written back whole
// (atomically), so that everything the launcher does not touch survives byte for byte:
// other root entries, other servers, and in an edited server every entry but "name"
// and "ip". The root's name is written empty and bytes after the root are dropped.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "instances/nbt.hpp"

namespace kivo {

inline constexpr std::size_t SERVER_NAME_MAX_CHARS = 80;
inline constexpr std::size_t SERVER_ADDRESS_MAX_CHARS = 255;
inline constexpr std::string_view SERVERS_DAT_FILE = "servers.dat";

inline constexpr std::string_view SERVER_EDIT_EMPTY_TEXT = "укажи название и адрес сервера";
inline constexpr std::string_view SERVER_NOT_FOUND_TEXT = "сервер не найден";

// One server as the page shows it. JSON keys in this order: name, address, icon.
struct ServerListEntry {
  std::string name;     // the first "name" entry when it is a string, else ""
  std::string address;  // the first "ip" entry when it is a string, else ""
  std::string icon;     // the first "icon" entry when it is a string (Base64 PNG), else ""
  friend bool operator==(const ServerListEntry&, const ServerListEntry&) = default;
};

const json::Record<ServerListEntry>& json_record(json::Tag<ServerListEntry>);

// The reply value: a compact JSON array of {"name","address","icon"} objects.
std::string serialize_server_list(const std::vector<ServerListEntry>& servers);

// Gives an instance's checked game folder (read_instance, then ensure_instance_layout);
// its error text is passed on unchanged.
using GameDirSource = std::function<Result<std::filesystem::path>()>;

// The servers of `game_dir`/servers.dat; a missing file (or anything there that is not
// a plain file) is an empty list. Fails with "повреждён servers.dat" or the OS error.
Result<std::vector<ServerListEntry>> list_servers(const std::filesystem::path& game_dir);

// Edits the server at `index`, or appends one when `index` is none or at or beyond the
// end. Name and address are trimmed of Unicode white space and cut to 80 and 255
// characters; either empty fails with "укажи название и адрес сервера" before the game
// folder is asked for. Replies the list as read back from the file.
Result<std::vector<ServerListEntry>> save_server(const GameDirSource& game_dir, std::optional<std::uint64_t> index,
                                                 std::string_view name, std::string_view address);
Result<std::vector<ServerListEntry>> save_server(const std::filesystem::path& game_dir,
                                                 std::optional<std::uint64_t> index, std::string_view name,
                                                 std::string_view address);

// Removes the element at `index` whatever its kind; "сервер не найден" when there is
// none (the file is then left alone). Replies the list as read back from the file.
Result<std::vector<ServerListEntry>> delete_server(const std::filesystem::path& game_dir, std::uint64_t index);

// The building blocks, for callers that hold the file's path.
Result<NbtCompound> load_servers_dat(const std::filesystem::path& file);
Status save_servers_dat(const std::filesystem::path& file, const NbtCompound& root);
// The root's first "servers" entry, appended as an empty list of compounds when
// missing; "повреждён servers.dat" when it is not a list.
Result<NbtList*> servers_list_mut(NbtCompound& root);
// The page's view of a root compound: compounds of the first "servers" list.
std::vector<ServerListEntry> server_entries(const NbtCompound& root);

}  // namespace kivo
