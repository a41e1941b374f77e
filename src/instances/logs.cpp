/*
 * Lists, reads and deletes the logs of one instance, going to the disk on each call. Reading and
 * deleting take a path from the caller, so both pass it through resolve_log_path before they touch
 * a file. Listing takes no path: it confirms the instance, makes sure of its folders and walks
 * them. The path in a listed entry is relative to the game folder, which is the form the other two
 * accept.
 */
#include "instances/logs.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/text.hpp"
#include "instances/instance_manager.hpp"
#include "platform/beneath.hpp"

namespace fs = std::filesystem;

namespace kivo {

const json::Record<InstanceLogEntry>& json_record(json::Tag<InstanceLogEntry>) {
  static const json::Record<InstanceLogEntry> record = {
      "InstanceLogEntry",
      {
          json::field("name", &InstanceLogEntry::name),
          json::field("path", &InstanceLogEntry::path),
          json::field("size_bytes", &InstanceLogEntry::size_bytes),
          json::field("modified_at", &InstanceLogEntry::modified_at),
      },
  };
  return record;
}

Result<InstancePath> resolve_log_path(std::string_view id, std::string_view text) {
  auto rel = normalize_relative_path(text);
  if (!rel) return fail(rel.error());
  std::vector<std::string> parts;
  for (const fs::path& p : *rel) parts.push_back(p.string());
  // The folder test runs on the normalized parts. "logs" alone has one part and is refused,
  // "mods/a.txt" fails on its first part, and "logs/latest.log" goes on to resolve_instance_path.
  if (parts.size() < 2 || std::find(LOG_FOLDERS.begin(), LOG_FOLDERS.end(), parts.front()) == LOG_FOLDERS.end())
    return fail(std::string(NOT_A_LOG_TEXT));
  return resolve_instance_path(id, text);
}

Result<std::vector<InstanceLogEntry>> list_instance_logs(std::string_view id) {
  // Comes before ensure_instance_layout so that an unknown id fails here and gets no folders made
  // for it.
  if (auto inst = read_instance(id); !inst) return fail(inst.error());
  auto game = ensure_instance_layout(id);
  if (!game) return fail(game.error());
  std::vector<InstanceLogEntry> logs;
  for (std::string_view folder : LOG_FOLDERS) {
    std::error_code ec;
    fs::directory_iterator it(*game / folder, ec);
    // A folder that cannot be opened is skipped, so the other one is still listed.
    if (ec) continue;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      std::error_code meta;
      if (!fs::is_regular_file(p, meta)) continue;
      std::string name = text::utf8_lossy(p.filename().string());
      if (!has_file_name_extension(name)) continue;
      std::string ext = text::to_lower(file_name_extension(name));
      if (ext != "log" && ext != "txt") continue;
      auto size = fs::file_size(p, meta);
      // A file that vanished after the type check has no size and is left out.
      if (meta) continue;
      logs.push_back(
          InstanceLogEntry{name, relative_path_string(*game, p), static_cast<uint64_t>(size), modified_unix(p)});
    }
  }
  std::stable_sort(logs.begin(), logs.end(),
                   [](const InstanceLogEntry& a, const InstanceLogEntry& b) { return a.modified_at > b.modified_at; });
  return logs;
}

Result<InstanceFileContent> read_instance_log(std::string_view id, std::string_view path) {
  auto r = resolve_log_path(id, path);
  if (!r) return fail(r.error());
  std::error_code ec;
  if (!fs::is_regular_file(r->target, ec)) return fail(std::string(LOG_NOT_FOUND_TEXT));
  auto tail = platform::read_file_tail(r->real_abs(), LOG_TAIL_BYTES);
  if (!tail) return fail(tail.error());
  InstanceFileContent c;
  c.path = relative_path_string(r->game_dir, r->target);
  // The tail can begin in the middle of a character, hence the lossy conversion.
  c.content = text::utf8_lossy(tail->bytes);
  c.size_bytes = tail->length;
  c.modified_at = modified_unix(r->real_abs());
  // The length is that of the whole file: 1,000,000 bytes is not truncated, 1,000,001 is.
  c.truncated = tail->length > LOG_TAIL_BYTES;
  return c;
}

Status delete_instance_log(std::string_view id, std::string_view path) {
  auto r = resolve_log_path(id, path);
  if (!r) return fail(r.error());
  std::error_code ec;
  if (!fs::is_regular_file(r->target, ec)) return fail(std::string(LOG_NOT_FOUND_TEXT));
  return platform::remove_beneath(r->root, r->entry);
}

}  // namespace kivo
