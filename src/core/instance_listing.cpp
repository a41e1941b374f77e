/*
 * Scans the instances folder and returns the ids of the entries that qualify, ordered by a key
 * made from their names. Each entry passes an id check, a file read, a UTF-8 check and a typed
 * record read in turn, and a failure at one of them skips that entry alone.
 */
#include "core/instance_listing.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "core/json_record.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

namespace kivo {
namespace {

// Accepts 1 to 80 bytes. Dots and path separators are refused, so a valid id joined to a path
// stays one folder name; "My-Pack" already fails at its capital M.
bool valid_instance_id(std::string_view id) {
  if (id.empty() || id.size() > 80) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

// What the listing needs of instance.json: that it reads under the instance record's
// types, and its name.
struct InstanceHead {
  std::string name = "Новый инстанс";
};

// Apart from the name, values are read just to check their type and then dropped. Text in
// "created_at", for example, fails the read and leaves the instance out of the listing.
const std::vector<json::Field<InstanceHead>>& head_fields() {
  static const auto text = [](std::string_view key) {
    return json::Field<InstanceHead>{key, [](json::Source& s, InstanceHead&) { s.read_string(); }};
  };
  static const auto integer = [](std::string_view key) {
    return json::Field<InstanceHead>{key, [](json::Source& s, InstanceHead&) { s.read_i64(); }};
  };
  static const std::vector<json::Field<InstanceHead>> fields = {
      text("id"),
      json::field("name", &InstanceHead::name),
      text("mc_version"),
      text("loader"),
      text("group"),
      text("icon"),
      text("notes"),
      integer("created_at"),
      integer("last_played_at"),
      integer("playtime_seconds"),
      integer("ram_mb"),
      text("java_path"),
      text("java_args"),
      integer("resolution_w"),
      integer("resolution_h"),
      text("account_username"),
      text("server_address"),
      text("pre_launch_command"),
      text("post_exit_command"),
  };
  return fields;
}

}  // namespace

std::vector<std::string> listed_instance_ids() {
  std::vector<std::pair<std::string, std::string>> found;  // (sort key, id)
  std::error_code ec;
  std::filesystem::directory_iterator it(instances_dir(), ec);
  if (ec) return {};
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    // Kept apart from the iteration's error code. When increment fails, the iterator becomes the
    // end iterator, so the loop stops and the entries found so far are still returned.
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    std::string id = text::utf8_lossy(it->path().filename().string());
    if (!valid_instance_id(id)) continue;
    // A valid id is pure ASCII, so the lossy conversion changed nothing and the id still names the
    // same folder.
    Result<std::string> bytes = platform::read_file_bytes(instance_dir(id) / "instance.json");
    if (!bytes || !text::is_valid_utf8(*bytes)) continue;
    InstanceHead head;
    Status read =
        json::parse_text(*bytes, [&](json::Source& src) { json::read_record(src, "Instance", head_fields(), head); });
    if (!read) continue;
    found.emplace_back(text::name_sort_key(text::trim_cut_or(head.name, 80, "Новый инстанс")), std::move(id));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> ids;
  ids.reserve(found.size());
  for (auto& f : found) ids.push_back(std::move(f.second));
  return ids;
}

}  // namespace kivo
