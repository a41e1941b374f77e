/*
 * Writes an instance to a ZIP file and creates a new instance from one. Export stores the record
 * as "instance.json" at the archive's top and the game folder under a prefix, gathering all folder
 * entries before the writer gets them. Import looks for the shallowest "instance.json", builds a
 * record with a fresh id, unpacks the entries that pass the path checks, and saves and selects the
 * record last. An archive without that file is imported too, with a default record named after the
 * archive.
 */
#include "instances/export_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "instances/files.hpp"
#include "instances/instance_commands.hpp"
#include "instances/instance_manager.hpp"
#include "platform/beneath.hpp"
#include "platform/os_error.hpp"

namespace fs = std::filesystem;

namespace kivo {
namespace {

// A letter and a colon are enough: "C:x" counts although no slash follows.
bool is_drive_start(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

// True when ".." parts would take the name above the archive's top.
bool climbs_above_top(std::string_view name) {
  // Depth counts the folders entered so far; empty parts and "." leave it alone. "a/../b" goes 1,
  // 0, 1 and passes, while "a/../../b" reaches -1 and is refused.
  long depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (--depth < 0) return true;
    } else {
      ++depth;
    }
  }
  return false;
}

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The walk gathers the entries in archive order; the writer then writes them, files
// compressed on several threads.
struct Walk {
  fs::path root;       // the game folder as the store gives it
  fs::path real_root;  // the same with every link resolved
  // Put before the relative path, with a "/" between, to form each entry name.
  std::string prefix;
  std::int64_t mtime;
  // Holds just the folders on the current path down, not all those visited, so a folder reached
  // through two sibling links is stored under both names.
  std::vector<fs::path> walking;  // resolved folders being walked, against link cycles
  std::vector<zip::DiskEntry> entries;
};

// False once a folder could not be listed: its failure is the last entry.
bool walk_folder(Walk& w, const fs::path& folder, const fs::path& real_folder) {
  std::error_code ec;
  fs::directory_iterator it(real_folder, ec);
  if (ec) {
    w.entries.push_back({.kind = zip::DiskEntry::Kind::failure, .error = platform::os_error_text(ec)});
    return false;
  }
  std::vector<std::pair<std::string, fs::path>> items;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    // Two paths run side by side: entries are named by the path under the root as the user sees
    // it, while listing and reading use the resolved one. A linked folder thus keeps the name of
    // its link in the archive.
    fs::path name = it->path().filename();
    items.emplace_back(text::utf8_lossy(name.string()), name);
  }
  // A directory listing comes in no fixed order; sorting makes the entry order depend on the
  // names.
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  w.walking.push_back(real_folder);
  for (const auto& [shown, name] : items) {
    fs::path item = folder / name;
    std::string rel = relative_path_string(w.root, item);
    // The comparison is with the path from the root, so only the top-level folders are left out;
    // "mods/logs" is still exported.
    if (rel == "logs" || rel == "crash-reports") continue;
    std::string entry = fmt::format("{}/{}", w.prefix, rel);
    // Links count as what they point to, but only inside the game folder.
    auto real = platform::resolve_links(real_folder / name);
    // Links that cannot be resolved or that lead outside the game folder are skipped without
    // failing the export.
    if (!real || !platform::path_within(w.real_root, *real)) continue;
    fs::file_status st = fs::status(*real, ec);
    if (fs::is_directory(st)) {
      // A link back to a folder still being walked, such as one to its own parent, would otherwise
      // descend without end.
      if (std::find(w.walking.begin(), w.walking.end(), *real) != w.walking.end()) continue;
      // A folder entry is an empty entry whose name ends in "/", started like every other
      // entry (Deflate, a regular file's attributes): every unpacker goes by the "/".
      w.entries.push_back(
          {.kind = zip::DiskEntry::Kind::empty, .name = fmt::format("{}/", entry), .options = {.mtime = w.mtime}});
      if (!walk_folder(w, item, *real)) return false;
    } else if (fs::is_regular_file(st)) {
      w.entries.push_back(
          {.kind = zip::DiskEntry::Kind::file, .name = entry, .source = *real, .options = {.mtime = w.mtime}});
    }
  }
  w.walking.pop_back();
  return true;
}

}  // namespace

Status zip_add_folder(zip::Writer& writer, const fs::path& folder, const fs::path& root, std::string_view prefix,
                      std::int64_t mtime, zip::BatchOptions batch) {
  auto real_root = platform::resolve_links(root);
  if (!real_root) return fail(real_root.error());
  auto real_folder = platform::resolve_links(folder);
  if (!real_folder) return fail(real_folder.error());
  Walk w{root, *real_root, std::string(prefix), mtime, {}, {}};
  // The result needs no check: a listing failure travels as the last entry, and add_entries
  // receives it with the rest.
  walk_folder(w, folder, *real_folder);
  return writer.add_entries(w.entries, batch);
}

Result<std::string> export_instance(std::string_view id) {
  auto instance = read_instance(id);
  if (!instance) return fail(instance.error());
  auto game = ensure_instance_layout(id);
  if (!game) return fail(game.error());
  const fs::path exports = data_dir() / EXPORTS_DIR_NAME;
  if (auto made = platform::make_dirs(exports); !made) return fail(made.error());
  const std::int64_t now = unix_now();
  // The same time stamp goes into the file name and into every entry written below.
  const fs::path target = exports / fmt::format("{}-{}.zip", slugify_name(instance->name), now);
  auto writer = zip::Writer::create(target, {.large_files = false});
  if (!writer) return fail(writer.error());
  // At the top level the name has no slashes, so choose_manifest prefers it on import to any
  // "instance.json" inside the game folder.
  if (auto st = writer->add_file("instance.json", serialize_instance_pretty(*instance), {.mtime = now}); !st)
    return fail(st.error());
  if (auto st = zip_add_folder(*writer, *game, *game, EXPORT_GAME_PREFIX, now); !st) return fail(st.error());
  if (auto st = writer->finish(); !st) return fail(st.error());
  return target.string();
}

// Picks the "instance.json" with the fewest slashes, the earlier one on a tie, and returns its
// index with the folder before it. For "a/b/instance.json" and "pack/instance.json" the answer is
// index 1 and prefix "pack/". A name such as "myinstance.json" does not match, as a slash must
// come before the file name.
std::optional<ImportManifest> choose_manifest(const std::vector<std::string>& names) {
  std::optional<ImportManifest> best;
  std::size_t best_slashes = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string n = slashes(names[i]);
    constexpr std::string_view file = "instance.json";
    if (!(n == file || (n.size() > file.size() && n.ends_with("/instance.json")))) continue;
    std::size_t count = static_cast<std::size_t>(std::count(n.begin(), n.end(), '/'));
    if (!best || count < best_slashes) {
      best = ImportManifest{i, n.substr(0, n.size() - file.size())};
      best_slashes = count;
    }
  }
  return best;
}

Result<Instance> import_instance(std::string_view path, ConfigState& state) {
  // One snapshot supplies both the default version and the default loader, so they come from the
  // same moment of the settings.
  const AppConfig settings = state.snapshot();
  auto file = zip::Reader::open_file(fs::path(std::string(path)));
  if (!file) return fail("не удалось открыть ZIP: " + file.error());
  auto reader = zip::Reader::open(*file);
  if (!reader) return fail("некорректный ZIP: " + reader.error());
  // Every entry must open (no encryption, known methods) before anything is created.
  if (auto st = reader->check_entries(); !st) return fail(st.error());
  std::vector<std::string> names;
  names.reserve(reader->size());
  // No entry is left out here: the positions must match the reader's, because manifest->index is
  // passed to reader->read.
  for (const zip::Entry& e : reader->entries()) names.push_back(slashes(e.name));
  const std::optional<ImportManifest> manifest = choose_manifest(names);

  Instance record;
  if (manifest) {
    auto bytes = reader->read(manifest->index);
    if (!bytes) return fail(bytes.error());
    if (!text::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
    auto parsed = parse_instance_json(*bytes);
    // A manifest that does not parse gives a default record, not a failure, and its prefix still
    // applies to the entries below. Unreadable or non-UTF-8 bytes do end the import.
    record = parsed ? *parsed : default_instance();
  } else {
    record = default_instance();
    std::string file_name = fs::path(std::string(path)).filename().string();
    if (!file_name.empty() && file_name != "." && file_name != "..")
      record.name = text::utf8_lossy(file_name_stem(file_name));
  }
  if (text::trim(record.mc_version).empty()) record.mc_version = settings.last_version;
  if (text::trim(record.loader).empty()) record.loader = settings.last_loader;
  // Commands and a Java from someone else's machine are never taken over.
  record.java_path.clear();
  record.java_args.clear();
  record.pre_launch_command.clear();
  record.post_exit_command.clear();
  // The id is made anew from the name, so the one in the archive is not reused, and the times and
  // playtime start afresh.
  record.id = unique_instance_id(record.name);
  record.created_at = unix_now();
  record.last_played_at = 0;
  record.playtime_seconds = 0;
  sanitize_instance(record);

  if (auto ok = validate_instance_id(record.id); !ok) return fail(ok.error());
  auto game = ensure_instance_layout(record.id);
  if (!game) return fail(game.error());
  auto real_game = platform::resolve_links(*game);
  if (!real_game) return fail(real_game.error());
  // The instance folder is taken as the parent of the resolved game folder, so the later path
  // checks compare against a root without links.
  const fs::path instance_root = real_game->parent_path();

  for (std::size_t i = 0; i < reader->size(); ++i) {
    const zip::Entry& e = reader->entry(i);
    const std::string& stored = e.name;
    // An unusable entry is skipped and the import goes on; a failure to create or write a file
    // ends it.
    if (stored.find('\0') != std::string::npos || e.raw_name.find('\0') != std::string::npos) continue;
    if (stored.empty() || stored.front() == '/' || stored.front() == '\\' || is_drive_start(stored)) continue;
    if (climbs_above_top(stored)) continue;
    std::string rest = slashes(stored);
    if (manifest && !manifest->prefix.empty()) {
      // With the prefix "pack/", "pack/mods/a.jar" becomes "mods/a.jar", and an entry beside
      // "pack/" is left out.
      if (!rest.starts_with(manifest->prefix)) continue;
      rest.erase(0, manifest->prefix.size());
    }
    // Extra slashes left by the cut are dropped, as in "pack//mods/a.jar"; a name of slashes alone
    // becomes empty and is skipped below.
    rest.erase(0, rest.find_first_not_of('/') == std::string::npos ? rest.size() : rest.find_first_not_of('/'));
    if (rest.empty() || rest == "instance.json") continue;
    // No "..", no root, no drive, no ":" in a part: nothing lands outside the instance.
    auto safe = zip::safe_entry_path(rest);
    if (!safe) continue;
    const fs::path rel(safe->joined());
    // Compared again in its checked form, so that the archive's own record is not unpacked; the
    // adjusted one is written at the end.
    if (rel == "instance.json") continue;
    // With a manifest, paths count from the instance folder. Without one, ".minecraft/options.txt"
    // does too, but a bare "mods/a.jar" goes into the game folder.
    const bool to_instance = manifest.has_value() || rest.starts_with(".minecraft/");
    const fs::path& root = to_instance ? instance_root : *real_game;
    if (!platform::path_within(root, root / rel)) continue;
    if (e.is_dir()) {
      if (auto made = platform::make_dirs_beneath(root, rel); !made) return fail(made.error());
      continue;
    }
    // An archive need not list its folders, so the parents of each file are made here.
    if (auto made = platform::make_dirs_beneath(root, rel.parent_path()); !made) return fail(made.error());
    auto out = platform::atomic_file_beneath(root, rel, {.keep_mode = false, .flush = false});
    if (!out) return fail(out.error());
    if (auto done = reader->extract_to(i, std::move(*out)); !done) return fail(done.error());
  }

  // Saved after the last entry, so a failed extraction returns before the record is written or
  // selected.
  if (auto written = write_instance(record); !written) return fail(written.error());
  if (auto selected = select_instance_in_config(state, record); !selected) return fail(selected.error());
  return record;
}

}  // namespace kivo
