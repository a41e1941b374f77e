#include "instances/server_list.hpp"

#include <cerrno>
#include <cstdio>

#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace kivo {

namespace {

std::unexpected<std::string> damaged() {
  return fail(std::string(NBT_DAMAGED_TEXT));
}

std::string trim_and_cut(std::string_view s, std::size_t limit) {
  return text::cut_code_points(text::trim(s), limit);
}

Result<std::string> read_whole_file(const std::filesystem::path& file) {
  return platform::read_file_bytes(file);
}

std::string entry_text(const NbtCompound& server, std::string_view key) {
  const NbtValue* v = server.find(key);
  if (!v) return {};
  const auto* s = v->get_if<NbtString>();
  return s ? s->text() : std::string();
}

}  // namespace

const json::Record<ServerListEntry>& json_record(json::Tag<ServerListEntry>) {
  static const json::Record<ServerListEntry> record = {
      "ServerListEntry",
      {
          json::field("name", &ServerListEntry::name),
          json::field("address", &ServerListEntry::address),
          json::field("icon", &ServerListEntry::icon),
      },
  };
  return record;
}

std::string serialize_server_list(const std::vector<ServerListEntry>& servers) {
  return json::to_text(servers);
}

Result<NbtCompound> load_servers_dat(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return NbtCompound{};
  auto bytes = read_whole_file(file);
  if (!bytes) return std::unexpected(bytes.error());
  return parse_nbt_file(*bytes);
}

Status save_servers_dat(const std::filesystem::path& file, const NbtCompound& root) {
  return platform::write_file_atomic(file, write_nbt_file(root));
}

Result<NbtList*> servers_list_mut(NbtCompound& root) {
  NbtValue* servers = root.find("servers");
  if (!servers) {
    root.append("servers", NbtValue(NbtList{NbtTag::Compound, {}}));
    servers = &root.entries.back().value;
  }
  auto* list = servers->get_if<NbtList>();
  if (!list) return damaged();
  return list;
}

std::vector<ServerListEntry> server_entries(const NbtCompound& root) {
  std::vector<ServerListEntry> out;
  const NbtValue* servers = root.find("servers");
  const auto* list = servers ? servers->get_if<NbtList>() : nullptr;
  if (!list) return out;
  for (const auto& item : list->items) {
    const auto* server = item.get_if<NbtCompound>();
    if (!server) continue;
    out.push_back({entry_text(*server, "name"), entry_text(*server, "ip"), entry_text(*server, "icon")});
  }
  return out;
}

Result<std::vector<ServerListEntry>> list_servers(const std::filesystem::path& game_dir) {
  auto root = load_servers_dat(game_dir / SERVERS_DAT_FILE);
  if (!root) return std::unexpected(root.error());
  return server_entries(*root);
}

Result<std::vector<ServerListEntry>> save_server(const GameDirSource& game_dir, std::optional<std::uint64_t> index,
                                                 std::string_view name, std::string_view address) {
  const std::string clean_name = trim_and_cut(name, SERVER_NAME_MAX_CHARS);
  const std::string clean_address = trim_and_cut(address, SERVER_ADDRESS_MAX_CHARS);
  if (clean_name.empty() || clean_address.empty()) return fail(std::string(SERVER_EDIT_EMPTY_TEXT));

  auto dir = game_dir();
  if (!dir) return std::unexpected(dir.error());
  const auto file = *dir / SERVERS_DAT_FILE;
  auto root = load_servers_dat(file);
  if (!root) return std::unexpected(root.error());
  auto list = servers_list_mut(*root);
  if (!list) return std::unexpected(list.error());
  auto& items = (*list)->items;

  if (index && *index < items.size()) {
    auto* server = items[*index].get_if<NbtCompound>();
    if (!server) return damaged();
    nbt_compound_set(*server, "name", clean_name);
    nbt_compound_set(*server, "ip", clean_address);
  } else {
    if (items.empty()) {
      (*list)->element_tag = NbtTag::Compound;
    } else if ((*list)->element_tag != NbtTag::Compound) {
      return damaged();
    }
    NbtCompound server;
    server.append("name", nbt_text(clean_name));
    server.append("ip", nbt_text(clean_address));
    items.emplace_back(std::move(server));
  }

  if (auto saved = save_servers_dat(file, *root); !saved) return std::unexpected(saved.error());
  return list_servers(*dir);
}

Result<std::vector<ServerListEntry>> save_server(const std::filesystem::path& game_dir,
                                                 std::optional<std::uint64_t> index, std::string_view name,
                                                 std::string_view address) {
  return save_server([&]() -> Result<std::filesystem::path> { return game_dir; }, index, name, address);
}

Result<std::vector<ServerListEntry>> delete_server(const std::filesystem::path& game_dir, std::uint64_t index) {
  const auto file = game_dir / SERVERS_DAT_FILE;
  auto root = load_servers_dat(file);
  if (!root) return std::unexpected(root.error());
  auto list = servers_list_mut(*root);
  if (!list) return std::unexpected(list.error());
  auto& items = (*list)->items;
  if (index >= items.size()) return fail(std::string(SERVER_NOT_FOUND_TEXT));
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  if (auto saved = save_servers_dat(file, *root); !saved) return std::unexpected(saved.error());
  return list_servers(game_dir);
}

}  // namespace kivo
