/*
 * Browses, edits, creates, renames, copies, uploads, deletes and opens entries of an instance's
 * game folder. Each command turns the page's text into an InstancePath through
 * resolve_instance_path, which checks it against the canonical game folder, and then works on one
 * of its views. Existence and type tests and the replies use target, content is read and written
 * through real, and renames and removals act on entry, so a link is handled as itself there.
 * Changes go to the platform's "beneath" calls as a root plus a relative path. Errors come back as
 * text, and nothing is kept between calls except the two JSON tables.
 */
#include "instances/files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/text.hpp"
#include "instances/instance_commands.hpp"
#include "instances/instance_manager.hpp"
#include "platform/base64.hpp"
#include "platform/beneath.hpp"
#include "platform/file_manager.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace fs = std::filesystem;

namespace kivo {
namespace {

std::unexpected<std::string> fail_text(std::string_view text) {
  return fail(std::string(text));
}

// True when something, a dangling link included, stands at the path.
bool entry_present(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, where fs::exists would follow it and report a
  // dangling link as absent.
  fs::file_status st = fs::symlink_status(path, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// Follows links, so a dangling link gives false here while entry_present gives true; checks for a
// free name need the latter. As in the two tests below, an error reads as false.
bool exists_followed(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_dir_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// `path` below the canonical `root` as a relative path ("" for the root itself).
fs::path below(const fs::path& root, const fs::path& path) {
  // lexically_relative gives "." for two equal paths. It becomes the empty path because real_abs
  // and entry_abs take empty to mean the root. No disk access happens here, so both paths must
  // already be resolved.
  fs::path rel = path.lexically_relative(root);
  return rel == "." ? fs::path() : rel;
}

// "." followed by the extension, or "" when the name has none.
std::string dotted_extension(std::string_view name) {
  return has_file_name_extension(name) ? "." + file_name_extension(name) : std::string();
}

// Copies one entry and calls itself for the contents of a folder. `guard` is the absolute path of
// the copy being made and `walking` the stack of resolved folders from the top down to the current
// one. `top` marks the entry the caller asked for; it skips the range checks so that it is never
// silently left out.
Status copy_tree(const fs::path& root, const fs::path& source, const fs::path& destination, const fs::path& guard,
                 std::vector<fs::path>& walking, bool top) {
  auto real = platform::resolve_links(source);
  if (!real) return fail(real.error());
  // The guard keeps the copy from swallowing itself. Say "mods" is copied to "mods copy" and holds
  // a link to the game folder: the walk enters the game folder through the link and meets the
  // half-made "mods copy", which is skipped here, while "mods" is skipped by the cycle test below.
  if (!top && (!platform::path_within(root, *real) || platform::path_within(guard, *real))) return {};
  std::error_code ec;
  fs::file_status st = fs::status(*real, ec);
  if (fs::is_directory(st)) {
    // Only folders still open on the current branch count as a cycle. A folder reached twice by
    // separate links, one after the other, is copied both times.
    if (std::find(walking.begin(), walking.end(), *real) != walking.end()) return {};
    if (auto made = platform::make_dirs_beneath(root, destination); !made) return made;
    fs::directory_iterator it(*real, ec);
    if (ec) return fail(platform::os_error_text(ec));
    // The names are gathered before anything below is copied, so entries created by the copying
    // cannot show up in this listing.
    std::vector<fs::path> names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) names.push_back(it->path().filename());
    walking.push_back(*real);
    for (const fs::path& name : names) {
      // Starting from the resolved folder means only the last component of the child can still be
      // a link. The first failure ends the whole copy, and what was already copied stays.
      if (auto st2 = copy_tree(root, *real / name, destination / name, guard, walking, false); !st2) return st2;
    }
    walking.pop_back();
    return {};
  }
  if (fs::is_regular_file(st)) return platform::copy_file_beneath(*real, root, destination);
  // Neither a folder nor a regular file, or nothing there at all. This is an error and not a skip,
  // so it stops the copy of the whole tree.
  return fail_text(FILE_NOT_FOUND_TEXT);
}

}  // namespace

const json::Record<InstanceFileEntry>& json_record(json::Tag<InstanceFileEntry>) {
  // A function-local static is built once, on the first call, and lives until the program ends, so
  // callers may keep the reference.
  static const json::Record<InstanceFileEntry> record = {
      "InstanceFileEntry",
      {
          json::field("name", &InstanceFileEntry::name),
          json::field("path", &InstanceFileEntry::path),
          json::field("is_dir", &InstanceFileEntry::is_dir),
          json::field("size_bytes", &InstanceFileEntry::size_bytes),
          json::field("modified_at", &InstanceFileEntry::modified_at),
          json::field("extension", &InstanceFileEntry::extension),
      },
  };
  return record;
}

const json::Record<InstanceFileContent>& json_record(json::Tag<InstanceFileContent>) {
  // A member of InstanceFileContent is part of this table only when it has a line here; the same
  // holds for the table above.
  static const json::Record<InstanceFileContent> record = {
      "InstanceFileContent",
      {
          json::field("path", &InstanceFileContent::path),
          json::field("content", &InstanceFileContent::content),
          json::field("size_bytes", &InstanceFileContent::size_bytes),
          json::field("modified_at", &InstanceFileContent::modified_at),
          json::field("truncated", &InstanceFileContent::truncated),
      },
  };
  return record;
}

bool has_file_name_extension(std::string_view name) {
  // ".." needs its own test: its last dot is at index 1, so the rule below would take it for a
  // name with an extension.
  if (name == "..") return false;
  std::size_t dot = name.rfind('.');
  // A leading dot alone makes no extension: ".minecraft" has none, "a.tar.gz" has "gz". "a."
  // counts as having one, which is empty, so dotted_extension gives "." and stem plus extension
  // still rebuild the name.
  return dot != std::string_view::npos && dot != 0;
}

std::string file_name_extension(std::string_view name) {
  if (!has_file_name_extension(name)) return {};
  return std::string(name.substr(name.rfind('.') + 1));
}

std::string file_name_stem(std::string_view name) {
  if (!has_file_name_extension(name)) return std::string(name);
  return std::string(name.substr(0, name.rfind('.')));
}

// Purely textual, without touching the disk. For example " mods\./sub//a.jar " becomes
// mods/sub/a.jar, and blank text or "." becomes the empty path, which stands for the game folder.
// Callers that must not act on the game folder itself test for that empty result.
Result<fs::path> normalize_relative_path(std::string_view text) {
  std::string s = text::trim(text);
  if (s.empty() || s == ".") return fs::path();
  if (s.front() == '/' || s.front() == '\\') return fail(std::string(PATH_OUTSIDE_TEXT));
  std::replace(s.begin(), s.end(), '\\', '/');
  fs::path out;
  std::size_t start = 0;
  // The bound is <= because start may equal the size after a trailing "/": that last empty part is
  // skipped and start then moves past the size, which ends the loop.
  while (start <= s.size()) {
    std::size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    std::string_view part(s.data() + start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // ".." is refused wherever it stands and not folded away, so "a/../b" fails too. Refusing ":"
    // covers drive forms such as "C:" in any part.
    if (part == ".." || part.find(':') != std::string_view::npos) return fail(std::string(PATH_OUTSIDE_TEXT));
    // A NUL would cut the name short on its way to the system.
    if (part.find('\0') != std::string_view::npos) return fail(platform::os_error_text(EINVAL));
    out /= fs::path(std::string(part));
  }
  return out;
}

Result<InstancePath> resolve_instance_path(std::string_view id, std::string_view text) {
  // Runs first, so an id that cannot be read fails before ensure_instance_layout is called for it.
  if (auto inst = read_instance(id); !inst) return fail(inst.error());
  auto game = ensure_instance_layout(id);
  if (!game) return fail(game.error());
  auto rel = normalize_relative_path(text);
  if (!rel) return fail(rel.error());

  InstancePath out;
  out.game_dir = *game;
  out.target = rel->empty() ? *game : *game / *rel;
  std::error_code ec;
  // Every containment test below compares against this canonical form. The game folder may itself
  // be reached through a link, and then the plain path would not match resolved ones.
  out.root = fs::canonical(*game, ec);
  if (ec) return fail(platform::os_error_text(ec));

  // The nearest path that exists on the way up, links followed, must lie inside.
  fs::path probe = out.target;
  // The target need not exist yet. With only "config" present, "config/new/a.txt" climbs from
  // a.txt to new to config and stops. A path that is its own parent is the top of the file system,
  // so the climb gives up there.
  while (!exists_followed(probe)) {
    fs::path up = probe.parent_path();
    if (probe.empty() || up == probe) return fail_text(PATH_INVALID_TEXT);
    probe = std::move(up);
  }
  fs::path near = fs::canonical(probe, ec);
  if (ec) return fail(platform::os_error_text(ec));
  if (!platform::path_within(out.root, near)) return fail_text(PATH_ESCAPES_TEXT);

  // Where the target really leads, dangling links included: a write or a create must
  // not come out through a link that points outside.
  auto real = platform::resolve_links(out.target);
  if (!real) return fail(real.error());
  if (!platform::path_within(out.root, *real)) return fail_text(PATH_ESCAPES_TEXT);
  out.real = below(out.root, *real);
  // For the game folder itself entry stays empty. Otherwise only the parent is resolved: if
  // "mods/link" leads to "config", real is "config" and entry is "mods/link". The parent gets its
  // own check because a link's target may lie inside the root while the folder holding the link
  // does not.
  if (!rel->empty()) {
    auto parent = platform::resolve_links(out.target.parent_path());
    if (!parent) return fail(parent.error());
    if (!platform::path_within(out.root, *parent)) return fail_text(PATH_ESCAPES_TEXT);
    out.entry = below(out.root, *parent / out.target.filename());
  }
  return out;
}

// Compares whole components, so "/data/game" is no prefix of "/data/game2/x". The result is ""
// both when the paths are equal and when `path` is not below `root`. Empty components, left by a
// trailing separator, are dropped before comparing.
std::string relative_path_string(const fs::path& root, const fs::path& path) {
  auto parts = [](const fs::path& p) {
    std::vector<std::string> v;
    for (const fs::path& c : p) {
      if (!c.empty()) v.push_back(c.string());
    }
    return v;
  };
  std::vector<std::string> r = parts(root);
  std::vector<std::string> p = parts(path);
  if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return {};
  std::string out;
  for (std::size_t i = r.size(); i < p.size(); ++i) {
    if (!out.empty()) out += '/';
    out += p[i];
  }
  std::replace(out.begin(), out.end(), '\\', '/');
  return text::utf8_lossy(out);
}

InstanceFileEntry build_file_entry(const fs::path& game_dir, const fs::path& path) {
  InstanceFileEntry e;
  e.name = text::utf8_lossy(path.filename().string());
  e.path = relative_path_string(game_dir, path);
  std::error_code ec;
  e.is_dir = fs::is_directory(path, ec);
  if (!e.is_dir) {
    auto size = fs::file_size(path, ec);
    // file_size returns a huge value on failure, so the error code decides and 0 stands for
    // unknown.
    e.size_bytes = ec ? 0 : static_cast<uint64_t>(size);
  }
  e.modified_at = modified_unix(path);
  e.extension = has_file_name_extension(e.name) ? text::to_lower(file_name_extension(e.name)) : std::string();
  return e;
}

// Accepts a single path component. A separator would make the name reach into another folder, and
// a drive prefix such as "C:x" can replace the folder it is joined to on Windows. Nothing is
// trimmed here; rename_instance_entry trims before calling, upload_instance_file does not.
Status validate_entry_name(std::string_view name) {
  bool drive =
      name.size() >= 2 && name[1] == ':' && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
  if (name.empty() || name == "." || name == ".." || drive || name.find_first_of("/\\") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return fail_text(BAD_ENTRY_NAME_TEXT);
  return {};
}

// `root` must be canonical and the folders of `destination` free of links, because the guard built
// from them is compared with resolved paths.
Status copy_dir_recursive(const fs::path& root, const fs::path& source, const fs::path& destination) {
  std::vector<fs::path> walking;
  return copy_tree(root, source, destination, root / destination, walking, true);
}

Result<std::vector<InstanceFileEntry>> list_instance_files(std::string_view id, std::string_view path) {
  auto r = resolve_instance_path(id, path);
  if (!r) return fail(r.error());
  if (!is_dir_followed(r->target)) return fail(std::string(FOLDER_NOT_FOUND_TEXT));
  std::error_code ec;
  // The listing reads the resolved folder, but the entries are built on target, so their paths
  // keep the route the page used, links included.
  fs::directory_iterator it(r->real_abs(), ec);
  if (ec) return fail(platform::os_error_text(ec));
  std::vector<InstanceFileEntry> entries;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    entries.push_back(build_file_entry(r->game_dir, r->target / it->path().filename()));
  }
  // Each sort key is computed once and paired with its entry's index, and the entries stay in
  // place until the order is known because the comparison looks up is_dir by that index. Folders
  // come first, then keys in ascending order; equal keys keep the order of the listing.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(text::name_sort_key(entries[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    bool da = entries[a.second].is_dir;
    bool db = entries[b.second].is_dir;
    if (da != db) return da;
    return a.first < b.first;
  });
  std::vector<InstanceFileEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
  return sorted;
}

Result<InstanceFileContent> read_text_for_editor(std::string_view id, std::string_view text) {
  auto r = resolve_instance_path(id, text);
  if (!r) return fail(r.error());
  if (!is_file_followed(r->target)) return fail(std::string(FILE_NOT_FOUND_TEXT));
  std::error_code ec;
  auto length = fs::file_size(r->real_abs(), ec);
  if (ec) return fail(platform::os_error_text(ec));
  // Checked before reading, so an oversized file is never loaded. Exactly 2,000,000 bytes still
  // pass.
  if (length > EDITOR_MAX_BYTES) return fail(std::string(FILE_TOO_BIG_TEXT));
  auto bytes = platform::read_file_bytes(r->real_abs());
  if (!bytes) return fail(bytes.error());
  // Any NUL byte marks the file as binary, whatever its extension.
  if (bytes->find('\0') != std::string::npos) return fail(std::string(BINARY_FILE_TEXT));
  InstanceFileContent c;
  c.path = relative_path_string(r->game_dir, r->target);
  c.content = text::utf8_lossy(*bytes);
  c.size_bytes = static_cast<uint64_t>(length);
  c.modified_at = modified_unix(r->real_abs());
  // Larger files are refused above and not cut, so the content is never partial here.
  c.truncated = false;
  return c;
}

Result<InstanceFileContent> read_instance_file(std::string_view id, std::string_view path) {
  return read_text_for_editor(id, path);
}

Result<InstanceFileContent> write_instance_file(std::string_view id, std::string_view path, std::string_view content) {
  if (content.size() > EDITOR_MAX_BYTES) return fail(std::string(FILE_TOO_BIG_TEXT));
  auto r = resolve_instance_path(id, path);
  if (!r) return fail(r.error());
  if (is_dir_followed(r->target)) return fail(std::string(WRITE_TO_FOLDER_TEXT));
  if (auto made = platform::make_dirs_beneath(r->root, r->real.parent_path()); !made) return fail(made.error());
  // Writing to real means that for a link the file it leads to gets the text and the link stays a
  // link.
  if (auto written = platform::write_file_atomic_beneath(r->root, r->real, content); !written)
    return fail(written.error());
  // Reading back gives the reply the size and time the file now has on disk.
  return read_text_for_editor(id, path);
}

Result<InstanceFileEntry> create_instance_entry(std::string_view id, std::string_view path, bool is_dir) {
  auto rel = normalize_relative_path(path);
  if (!rel) return fail(rel.error());
  // Text such as "" or "." names the game folder, which is refused before resolve_instance_path
  // runs.
  if (rel->empty()) return fail(std::string(NAME_REQUIRED_TEXT));
  auto r = resolve_instance_path(id, path);
  if (!r) return fail(r.error());
  // The first test follows links, the second sees a dangling link standing at the name, which the
  // first reports as absent.
  if (exists_followed(r->target) || entry_present(r->entry_abs())) return fail(std::string(ENTRY_EXISTS_TEXT));
  if (is_dir) {
    if (auto made = platform::make_dirs_beneath(r->root, r->real); !made) return fail(made.error());
  } else {
    if (auto made = platform::make_dirs_beneath(r->root, r->real.parent_path()); !made) return fail(made.error());
    if (auto made = platform::write_new_file_beneath(r->root, r->real, ""); !made) return fail(made.error());
  }
  return build_file_entry(r->game_dir, r->target);
}

Result<InstanceFileEntry> rename_instance_entry(std::string_view id, std::string_view path, std::string_view new_name) {
  auto rel = normalize_relative_path(path);
  if (!rel) return fail(rel.error());
  if (rel->empty()) return fail(std::string(RENAME_ROOT_TEXT));
  std::string name = text::trim(new_name);
  if (auto ok = validate_entry_name(name); !ok) return fail(ok.error());
  auto r = resolve_instance_path(id, path);
  if (!r) return fail(r.error());
  if (!exists_followed(r->target)) return fail(std::string(FILE_NOT_FOUND_TEXT));
  fs::path destination = r->target.parent_path() / name;
  // An unchanged name skips the move; otherwise entry_present would find the entry itself and
  // answer that the name is taken. The move uses entry, so renaming a link leaves what it leads to
  // alone.
  if (name != r->target.filename().string()) {
    fs::path to = r->entry.parent_path() / name;
    if (entry_present(r->root / to)) return fail(std::string(ENTRY_EXISTS_TEXT));
    if (auto moved = platform::rename_beneath(r->root, r->entry, to); !moved) return fail(moved.error());
  }
  return build_file_entry(r->game_dir, destination);
}

Result<InstanceFileEntry> duplicate_instance_entry(std::string_view id, std::string_view path) {
  auto rel = normalize_relative_path(path);
  if (!rel) return fail(rel.error());
  if (rel->empty()) return fail(std::string(DUPLICATE_ROOT_TEXT));
  auto r = resolve_instance_path(id, path);
  if (!r) return fail(r.error());
  if (!exists_followed(r->target)) return fail(std::string(FILE_NOT_FOUND_TEXT));
  const std::string name = r->target.filename().string();
  const std::string stem = file_name_stem(name);
  const std::string ext = dotted_extension(name);
  const fs::path folder = r->entry.parent_path();
  // "options.txt" splits into "options" and ".txt" and gives "options copy.txt"; if that is taken,
  // "options copy 2.txt", then 3 and so on. A dangling link also counts as taken.
  std::string candidate = fmt::format("{} copy{}", stem, ext);
  for (uint64_t n = 2; entry_present(r->root / folder / candidate); ++n) {
    candidate = fmt::format("{} copy {}{}", stem, n, ext);
  }
  // The source is real_abs, so duplicating a link copies what it leads to, while the copy is
  // placed beside the link.
  if (auto copied = copy_dir_recursive(r->root, r->real_abs(), folder / candidate); !copied)
    return fail(copied.error());
  return build_file_entry(r->game_dir, r->target.parent_path() / candidate);
}

// `path` names the folder to upload into, and missing folders are created. The data and the file
// name are checked before that, so a refused upload leaves no new folders behind.
Result<InstanceFileEntry> upload_instance_file(std::string_view id, std::string_view path, std::string_view filename,
                                               std::string_view data_base64) {
  auto data = platform::base64_decode_strict(data_base64);
  if (!data) return fail(data.error());
  // The limit applies to the decoded bytes, not to the longer base64 text.
  if (data->size() > UPLOAD_MAX_BYTES) return fail(std::string(UPLOAD_TOO_BIG_TEXT));
  if (auto ok = validate_entry_name(filename); !ok) return fail(ok.error());
  auto r = resolve_instance_path(id, path);
  if (!r) return fail(r.error());
  if (auto made = platform::make_dirs_beneath(r->root, r->real); !made) return fail(made.error());
  const std::string stem = file_name_stem(filename);
  const std::string ext = dotted_extension(filename);
  std::string candidate(filename);
  // An existing file is kept and the new one gets a number: "pack.zip", then "pack (2).zip", then
  // "pack (3).zip".
  for (uint64_t n = 2; entry_present(r->real_abs() / candidate); ++n) {
    candidate = fmt::format("{} ({}){}", stem, n, ext);
  }
  if (auto written = platform::write_new_file_beneath(r->root, r->real / candidate, *data); !written)
    return fail(written.error());
  return build_file_entry(r->game_dir, r->target / candidate);
}

Status delete_instance_entry(std::string_view id, std::string_view path) {
  auto rel = normalize_relative_path(path);
  if (!rel) return fail(rel.error());
  if (rel->empty()) return fail_text(DELETE_ROOT_TEXT);
  auto r = resolve_instance_path(id, path);
  if (!r) return fail(r.error());
  if (!is_dir_followed(r->target) && !is_file_followed(r->target)) return fail_text(FILE_NOT_FOUND_TEXT);
  // Passing entry and not real makes a link the thing to remove, not the file or folder it leads
  // to.
  return platform::remove_beneath(r->root, r->entry);
}

// The empty path is allowed here, unlike in delete_instance_entry, and opens the game folder. A
// folder is opened itself, anything else is shown in the file manager.
Status open_instance_entry(std::string_view id, std::string_view path) {
  auto r = resolve_instance_path(id, path);
  if (!r) return fail(r.error());
  if (!exists_followed(r->target)) return fail_text(FILE_NOT_FOUND_TEXT);
  if (is_dir_followed(r->target)) return open_in_explorer(r->target);
  return show_in_file_manager(r->target);
}

}  // namespace kivo
