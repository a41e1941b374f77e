/*
 * Lists an instance's mods, packs and worlds, and enables, disables or deletes single entries.
 * Callers pass an instance id, a kind and a file name; the first two are turned into a folder by
 * resolve_instance_subfolder, and the name must pass validate_content_file_name before it is
 * joined to that folder. No listing is kept in memory: toggling and deleting change the disk and
 * then return a freshly read listing. Whether a file is enabled is stored in its name alone, by
 * the ".disabled" suffix.
 */
#include "instances/content.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "instances/instance_commands.hpp"
#include "instances/instance_manager.hpp"
#include "platform/os_error.hpp"

namespace fs = std::filesystem;

namespace kivo {

namespace {

constexpr std::string_view DISABLED = ".disabled";

bool ends_with_disabled(std::string_view name) {
  return name.size() >= DISABLED.size() && name.ends_with(DISABLED);
}

std::string strip_disabled(std::string_view name) {
  return std::string(ends_with_disabled(name) ? name.substr(0, name.size() - DISABLED.size()) : name);
}

// The suffix goes first, so that the extension behind it can be seen: "map.zip.disabled" becomes
// "map.zip" and then "map". The match is case-sensitive, so "map.ZIP" keeps its ending.
std::string display_name(std::string_view filename) {
  std::string name = strip_disabled(filename);
  if (name.size() >= 4 && (name.ends_with(".jar") || name.ends_with(".zip"))) name.resize(name.size() - 4);
  return name;
}

// A NUL byte would cut the name short at the system call and name another file, so
// such a name is never looked up: it counts as a file that cannot be examined.
bool can_name_a_file(std::string_view name) {
  return name.find('\0') == std::string_view::npos;
}

// These are the kinds listed as files. Worlds are folders and are reported as enabled throughout.
bool is_toggle_kind(std::string_view kind) {
  return kind == "mods" || kind == "resourcepacks" || kind == "shaderpacks";
}

// Sorts without regard to letter case, lowering each name once instead of at every comparison.
// Items whose lowered names are equal keep their earlier order.
template <class T>
void stable_sort_by_name(std::vector<T>& items) {
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(items.size());
  // std::move is only a cast here; the item is moved when the pair is built, after the key has
  // been made from its name.
  for (auto& item : items) keyed.emplace_back(text::to_lower(item.name), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  items.clear();
  for (auto& [key, item] : keyed) items.push_back(std::move(item));
}

}  // namespace

const json::Record<InstanceContentItem>& json_record(json::Tag<InstanceContentItem>) {
  static const json::Record<InstanceContentItem> record = {
      "InstanceContentItem",
      {
          json::field("name", &InstanceContentItem::name),
          json::field("filename", &InstanceContentItem::filename),
          json::field("kind", &InstanceContentItem::kind),
          json::field("enabled", &InstanceContentItem::enabled),
          json::field("size_bytes", &InstanceContentItem::size_bytes),
          json::field("modified_at", &InstanceContentItem::modified_at),
      },
  };
  return record;
}

const json::Record<InstanceContent>& json_record(json::Tag<InstanceContent>) {
  static const json::Record<InstanceContent> record = {
      "InstanceContent",
      {
          json::field("mods", &InstanceContent::mods),
          json::field("resourcepacks", &InstanceContent::resourcepacks),
          json::field("shaderpacks", &InstanceContent::shaderpacks),
          json::field("worlds", &InstanceContent::worlds),
      },
  };
  return record;
}

// Maps a kind to a folder path without checking that the folder exists. The id is validated first
// because it becomes part of the path, while the kind is only compared with fixed words, so an
// unknown one gives an error and not a path. The kind "worlds" differs from its folder name,
// "saves".
Result<fs::path> resolve_instance_subfolder(std::string_view id, std::string_view kind) {
  if (auto ok = validate_instance_id(id); !ok) return fail(ok.error());
  std::string sid(id);
  fs::path game = instance_game_dir(sid);
  if (kind == "game") return game;
  if (kind == "instance") return instance_dir(sid);
  if (kind == "worlds") return game / "saves";
  for (std::string_view k : {"mods", "resourcepacks", "shaderpacks", "logs", "config", "screenshots"})
    if (kind == k) return game / k;
  return fail("неизвестный тип контента");
}

// Accepts a single path part and returns it unchanged. Separators of both styles, the two dot
// names and a colon in second place, as in "C:x", are refused on every platform. A NUL byte is not
// looked for here; can_name_a_file does that.
Result<std::string> validate_content_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || (name.size() >= 2 && name[1] == ':'))
    return fail("некорректное имя файла");
  return std::string(name);
}

// Gives an empty list for an invalid id, an unknown kind or a folder that cannot be opened, so a
// caller cannot tell these from an empty folder.
std::vector<InstanceContentItem> list_content_files(std::string_view id, std::string_view kind) {
  std::vector<InstanceContentItem> items;
  auto folder = resolve_instance_subfolder(id, kind);
  if (!folder) return items;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return items;
  for (auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code se;
    // fs::status follows links: a link to a file is listed, while a link to a folder and a
    // dangling link are passed over.
    auto status = fs::status(it->path(), se);
    if (se || fs::is_directory(status) || !fs::exists(status)) continue;
    std::string filename = text::utf8_lossy(it->path().filename().string());
    if (filename.starts_with('.')) continue;
    InstanceContentItem item;
    item.filename = filename;
    item.enabled = !ends_with_disabled(filename);
    item.name = display_name(filename);
    item.kind = std::string(kind);
    // A file whose size cannot be read stays in the list with size 0.
    auto size = it->file_size(se);
    item.size_bytes = se ? 0 : size;
    item.modified_at = modified_unix(it->path());
    items.push_back(std::move(item));
  }
  stable_sort_by_name(items);
  return items;
}

uint64_t folder_size(const fs::path& root) {
  // Links to folders are followed; each real folder is entered once, so a link
  // back to a parent cannot make the count descend without end.
  std::set<fs::path> seen;
  // The folders still to visit are held in a list of their own, so deep nesting does not use up
  // the call stack.
  uint64_t total = 0;
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code ce;
    // The resolved path serves only to recognise a folder; two links to the same folder resolve to
    // one path and are counted once. A folder that cannot be resolved or opened adds nothing to
    // the total.
    fs::path real = fs::canonical(dir, ce);
    if (ce || !seen.insert(real).second) continue;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code se;
      if (fs::is_directory(it->path(), se)) {
        pending.push_back(it->path());
        continue;
      }
      // Only folders are remembered as seen, so a file reached through two links is added twice.
      auto size = it->file_size(se);
      if (!se) total += size;
    }
  }
  return total;
}

Result<InstanceContent> list_instance_content(std::string_view id) {
  // The record is read before the layout call, so an id without a readable instance fails first.
  if (auto instance = read_instance(id); !instance) return fail(instance.error());
  if (auto layout = ensure_instance_layout(id); !layout) return fail(layout.error());
  InstanceContent content;
  content.mods = list_content_files(id, "mods");
  content.resourcepacks = list_content_files(id, "resourcepacks");
  content.shaderpacks = list_content_files(id, "shaderpacks");
  if (auto saves = resolve_instance_subfolder(id, "worlds")) {
    std::error_code ec;
    fs::directory_iterator it(*saves, ec);
    for (auto end = fs::directory_iterator(); !ec && it != end; it.increment(ec)) {
      std::error_code se;
      // Loose files in the saves folder are left out; a link to a folder counts as a world.
      if (!fs::is_directory(it->path(), se) || se) continue;
      InstanceContentItem item;
      item.name = item.filename = text::utf8_lossy(it->path().filename().string());
      item.kind = "worlds";
      item.enabled = true;
      item.size_bytes = folder_size(it->path());
      item.modified_at = modified_unix(it->path());
      content.worlds.push_back(std::move(item));
    }
    // Worlds are ordered by time, newest first, unlike the other three lists, which go by name.
    std::stable_sort(content.worlds.begin(), content.worlds.end(),
                     [](const auto& a, const auto& b) { return a.modified_at > b.modified_at; });
  }
  return content;
}

Result<InstanceContent> get_instance_content(std::string_view id) {
  return list_instance_content(id);
}

// Switches a file by renaming it within its folder, then returns the new listing. Asking for the
// state the file is already in changes nothing and still succeeds.
Result<InstanceContent> toggle_instance_content(std::string_view id, std::string_view kind, std::string_view filename,
                                                bool enabled) {
  if (!is_toggle_kind(kind)) return fail("этот тип контента нельзя включать и выключать");
  auto name = validate_content_file_name(filename);
  if (!name) return fail(name.error());
  auto folder = resolve_instance_subfolder(id, kind);
  if (!folder) return fail(folder.error());
  fs::path source = *folder / *name;
  // This test has to come before fs::status, the first call that hands the name to the system.
  if (!can_name_a_file(*name)) return fail("файл не найден");
  std::error_code ec;
  auto status = fs::status(source, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return fail("файл не найден");
  // Enabling turns "a.jar.disabled" into "a.jar", and disabling does the reverse. A name that
  // already has the suffix is kept when disabling, so the suffix is not added a second time.
  std::string target_name = enabled ? strip_disabled(*name) : (ends_with_disabled(*name) ? *name : *name + ".disabled");
  fs::path target = *folder / target_name;
  if (target != source) {
    // A rename can silently replace an existing file on some systems, so "a.jar" and
    // "a.jar.disabled" lying side by side are reported as a conflict.
    if (fs::exists(target, ec)) return fail("файл с таким именем уже существует");
    fs::rename(source, target, ec);
    if (ec) return fail(platform::os_error_text(ec));
  }
  return list_instance_content(id);
}

// Takes every kind that resolve_instance_subfolder knows, worlds included, and not just the three
// that can be toggled. The file name must be given as stored, with ".disabled" when it has it.
Result<InstanceContent> delete_instance_content(std::string_view id, std::string_view kind, std::string_view filename) {
  auto name = validate_content_file_name(filename);
  if (!name) return fail(name.error());
  auto folder = resolve_instance_subfolder(id, kind);
  if (!folder) return fail(folder.error());
  fs::path path = *folder / *name;
  if (!can_name_a_file(*name)) return fail("файл не найден");
  std::error_code ec;
  // This status follows links, so a dangling link ends in the "not found" branch and stays on
  // disk.
  auto followed = fs::status(path, ec);
  if (!ec && fs::is_directory(followed)) {
    // A link to a folder goes as a link; what it points to stays.
    if (fs::is_symlink(fs::symlink_status(path, ec)))
      fs::remove(path, ec);
    else
      fs::remove_all(path, ec);
    if (ec) return fail(platform::os_error_text(ec));
  } else if (!ec && fs::exists(followed)) {
    fs::remove(path, ec);
    if (ec) return fail(platform::os_error_text(ec));
  } else {
    return fail("файл не найден");
  }
  return list_instance_content(id);
}

Status open_instance_folder(std::string_view id, std::string_view kind) {
  auto folder = resolve_instance_subfolder(id, kind);
  if (!folder) return fail(folder.error());
  return open_in_explorer(*folder);
}

}  // namespace kivo
