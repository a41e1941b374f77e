/*
 * Keeps each instance as a folder holding an instance.json and a game folder, and makes, reads,
 * lists and copies them. The folder name is the id: names are turned into ids by transliteration,
 * and ids are validated before they become part of a path. Records are sanitized after reading and
 * when built from a request, while write_instance stores what it is given. Reading and writing
 * take no lock themselves, so a caller that reads, changes and writes back must wrap the steps in
 * with_instance_lock. Listing with migration creates a first instance from the older shared data
 * folder.
 */
#include "instances/instance_manager.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <unicode/utf8.h>

#include "core/config.hpp"
#include "core/keyed_lock.hpp"
#include "core/paths.hpp"
#include "core/record_files.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace fs = std::filesystem;

namespace kivo {

namespace {

struct Translit {
  char32_t letter;
  const char* latin;
};

// Holds lower-case letters only, so text must be lower-cased before the lookup. The empty strings
// for the hard and soft signs mean that the letter is dropped.
constexpr Translit CYRILLIC_TRANSLIT[] = {
    {U'а', "a"},  {U'б', "b"}, {U'в', "v"},  {U'г', "g"},  {U'д', "d"},  {U'е', "e"},    {U'ё', "yo"},
    {U'ж', "zh"}, {U'з', "z"}, {U'и', "i"},  {U'й', "y"},  {U'к', "k"},  {U'л', "l"},    {U'м', "m"},
    {U'н', "n"},  {U'о', "o"}, {U'п', "p"},  {U'р', "r"},  {U'с', "s"},  {U'т', "t"},    {U'у', "u"},
    {U'ф', "f"},  {U'х', "h"}, {U'ц', "ts"}, {U'ч', "ch"}, {U'ш', "sh"}, {U'щ', "shch"}, {U'ъ', ""},
    {U'ы', "y"},  {U'ь', ""},  {U'э', "e"},  {U'ю', "yu"}, {U'я', "ya"},
};

// Null means that the letter is not in the table, which differs from an empty string: the first
// may become a hyphen in the slug, the second adds nothing.
const char* translit(char32_t c) {
  for (const auto& t : CYRILLIC_TRANSLIT)
    if (t.letter == c) return t.latin;
  return nullptr;
}

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    // U8_NEXT moves i past the sequence it read and gives a negative value for malformed bytes,
    // which become U+FFFD, so the loop always advances.
    U8_NEXT(s.data(), i, n, c);
    out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

// Text made of hyphens alone becomes empty, which lets slugify_name fall back to its default.
void strip_hyphens(std::string& s) {
  size_t b = s.find_first_not_of('-');
  if (b == std::string::npos) {
    s.clear();
    return;
  }
  size_t e = s.find_last_not_of('-');
  s = s.substr(b, e - b + 1);
}

// An error counts as "does not exist", and so does a link whose target is gone.
bool exists_following_links(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

bool is_dir_following_links(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::string fs_name(const fs::path& p) {
  return text::utf8_lossy(p.filename().string());
}

// The whole file, or the system's error (a folder in its place fails to read).
Result<std::string> read_text_file(const fs::path& path) {
  return platform::read_file_bytes(path);
}

// The marker holds "1"; a marker that already does is left alone, so that listing
// does not rewrite (and flush) a file on every call.
void write_marker(const fs::path& marker) {
  // An unreadable or missing marker falls through to the write, whose failure is ignored.
  auto current = read_text_file(marker);
  if (current && *current == "1") return;
  (void)platform::write_file_atomic(marker, "1");
}

}  // namespace

int64_t unix_now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return secs.count() > 0 ? secs.count() : 0;
}

// A file that cannot be queried and a time before 1970 both give 0. The file clock may count from
// another epoch, so the time is converted to the system clock first.
int64_t modified_unix(const fs::path& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return 0;
  auto sys = std::chrono::file_clock::to_sys(t);
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
  return secs > 0 ? secs : 0;
}

// Accepts 1 to 80 bytes of a-z, 0-9, underscore and hyphen. Dots and slashes are refused, so an id
// cannot be ".." or reach into another folder. Upper case is refused too.
Status validate_instance_id(std::string_view id) {
  if (id.empty() || id.size() > 80) return fail(std::string(INVALID_INSTANCE_ID));
  for (unsigned char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return fail(std::string(INVALID_INSTANCE_ID));
  }
  return {};
}

// Letters are transliterated, and any run of other characters becomes one hyphen: "Мой мир 2"
// gives "moy-mir-2". Underscores also turn into hyphens, although the validator would accept them.
// A name with nothing usable gives "instance".
std::string slugify_name(std::string_view name) {
  std::string out;
  for (char32_t c : code_points(text::to_lower(name))) {
    if (const char* latin = translit(c)) {
      out += latin;
    } else if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
      out += static_cast<char>(c);
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  strip_hyphens(out);
  // The result is plain ASCII by now, so cutting by bytes cannot split a character. The cut can
  // land just after a hyphen, hence the second strip.
  if (out.size() > 64) out.resize(64);
  strip_hyphens(out);
  return out.empty() ? std::string("instance") : out;
}

// Returns the first id with no folder yet: if "mir" and "mir-2" exist, the result is "mir-3". A
// base has at most 64 characters, so even a ten-digit time suffix stays within the validator's 80.
// Nothing is reserved; the id is taken once its folder is created.
std::string unique_instance_id(std::string_view name) {
  std::string base = slugify_name(name);
  fs::path dir = instances_dir();
  if (!exists_following_links(dir / base)) return base;
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!exists_following_links(dir / candidate)) return candidate;
  }
  return base + "-" + std::to_string(unix_now());
}

Result<fs::path> ensure_instance_layout(std::string_view id) {
  if (auto ok = validate_instance_id(id); !ok) return fail(ok.error());
  fs::path game = instance_game_dir(std::string(id));
  for (auto sub : GAME_SUBFOLDERS) {
    if (auto made = platform::make_dirs(game / sub); !made) return fail(made.error());
  }
  return game;
}

// A missing file, a failed read and invalid UTF-8 give the same "not found" error, while text that
// is not a proper record gives the parser's error.
Result<Instance> read_instance(std::string_view id) {
  if (auto ok = validate_instance_id(id); !ok) return fail(ok.error());
  std::string sid(id);
  auto text = read_text_file(instance_dir(sid) / "instance.json");
  if (!text || !text::is_valid_utf8(*text)) return fail("инстанс " + sid + " не найден");
  auto parsed = parse_instance_json(*text);
  if (!parsed) return fail(parsed.error());
  // The folder name wins over the id stored in the file, so a folder renamed or copied by hand
  // still loads under its own id.
  parsed->id = sid;
  sanitize_instance(*parsed);
  return parsed;
}

// Creates the folders first, then replaces instance.json. It does not sanitize, so callers do that
// beforehand.
Status write_instance(const Instance& instance) {
  if (auto ok = validate_instance_id(instance.id); !ok) return ok;
  if (auto made = platform::make_dirs(instance_dir(instance.id)); !made) return made;
  if (auto layout = ensure_instance_layout(instance.id); !layout) return fail(layout.error());
  const fs::path file = instance_dir(instance.id) / "instance.json";
  auto reads = [](std::string_view text) { return parse_instance_json(text).has_value(); };
  // Runs before the replacement and is told how to test whether the present file still parses; if
  // it fails, the write is given up and the file is not overwritten.
  if (auto kept = keep_if_unreadable(file, reads); !kept) return kept;
  return platform::write_file_atomic(file, serialize_instance_pretty(instance));
}

// Folders with an invalid name or an unreadable record are skipped without an error, so one
// damaged instance does not hide the others. A missing instances folder gives an empty list.
std::vector<Instance> read_all_instances() {
  std::vector<Instance> list;
  std::error_code ec;
  fs::directory_iterator it(instances_dir(), ec);
  if (ec) return list;
  for (auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) break;
    if (!is_dir_following_links(it->path())) continue;
    std::string name = fs_name(it->path());
    if (!validate_instance_id(name)) continue;
    if (auto instance = read_instance(name)) list.push_back(std::move(*instance));
  }
  // Names are lower-cased once here instead of in each comparison. The sort moves indices, so a
  // key stays matched to its record, and equal names keep the order of the directory listing.
  std::vector<std::string> keys;
  keys.reserve(list.size());
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    keys.push_back(text::to_lower(list[i].name));
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<Instance> sorted;
  sorted.reserve(list.size());
  for (size_t i : order) sorted.push_back(std::move(list[i]));
  return sorted;
}

std::vector<std::string> instance_ids() {
  std::vector<std::string> ids;
  for (Instance& instance : read_all_instances()) ids.push_back(std::move(instance.id));
  return ids;
}

// The id comes from the name as requested, before cleaning. An empty name therefore gets an id
// based on "instance", while sanitizing gives the record its default display name.
Result<Instance> new_instance_from_request(const CreateInstanceRequest& request) {
  Instance in = default_instance();
  in.id = unique_instance_id(request.name);
  in.name = request.name;
  in.mc_version = request.mc_version;
  in.loader = request.loader;
  in.group = request.group;
  in.icon = request.icon;
  in.notes = request.notes;
  in.created_at = unix_now();
  sanitize_instance(in);
  if (auto ok = write_instance(in); !ok) return fail(ok.error());
  return in;
}

// Brings the older shared folder's content into one new instance when none exists. The marker
// records that this was done, so a user who deletes every instance later gets an empty list and
// not a fresh migration.
std::vector<Instance> list_instances_with_migration(const AppConfig& settings) {
  std::error_code ec;
  fs::path dir = instances_dir();
  fs::create_directories(dir, ec);
  auto list = read_all_instances();
  fs::path marker = dir / std::string(MIGRATION_MARKER);
  if (!list.empty()) {
    write_marker(marker);
    return list;
  }
  if (fs::symlink_status(marker, ec).type() != fs::file_type::not_found && !ec) return list;

  std::string version = settings.last_version;
  // Without a last used version the first installed one is taken, or an empty version when nothing
  // is installed.
  if (text::trim(version).empty()) {
    auto installed = list_installed_versions();
    version = installed.empty() ? std::string() : installed.front();
  }
  auto created = new_instance_from_request(
      {"Основной", version, settings.last_loader, "", "grass", "Перенесён из прежней папки лаунчера"});
  if (created) {
    fs::path data = data_dir();
    fs::path game = instance_game_dir(created->id);
    // Results are ignored on purpose of continuing: one folder that fails to copy does not keep
    // the others from being tried.
    for (auto folder : MIGRATION_FOLDERS) (void)copy_dir_missing_only(data / folder, game / folder);
    for (auto file : MIGRATION_FILES) {
      std::error_code fe;
      if (!fs::is_regular_file(data / file, fe)) continue;
      if (fs::symlink_status(game / file, fe).type() != fs::file_type::not_found) continue;
      (void)platform::copy_file_new(data / file, game / file);
    }
  }
  write_marker(marker);
  // Read again from disk, so the list shows the new instance as later calls will see it.
  return read_all_instances();
}

// Existing files in the target are kept, so a repeated run fills in what is missing. A source that
// is not a folder counts as success with nothing copied. The top source may itself be a link to a
// folder, but links found inside are skipped. The first failed copy ends the walk and leaves
// earlier copies in place.
Status copy_dir_missing_only(const fs::path& source, const fs::path& target) {
  if (!is_dir_following_links(source)) return {};
  // Walk with an explicit stack: deep trees cannot exhaust the call stack, and
  // links are never entered, so a link cycle cannot make the walk endless.
  std::vector<std::pair<fs::path, fs::path>> pending{{source, target}};
  while (!pending.empty()) {
    // The pair is moved out before the pop, which destroys the stack's element.
    auto [from, to] = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    if (auto made = platform::make_dirs(to); !made) return made;
    fs::directory_iterator it(from, ec);
    if (ec) return fail(platform::os_error_text(ec));
    std::vector<std::pair<fs::path, fs::path>> subdirs;
    for (auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
      if (ec) return fail(platform::os_error_text(ec));
      std::error_code se;
      auto status = it->symlink_status(se);
      if (se) continue;
      fs::path dest = to / it->path().filename();
      if (fs::is_symlink(status)) continue;
      if (fs::is_directory(status)) {
        subdirs.emplace_back(it->path(), dest);
        continue;
      }
      // The status is taken without following links, so even a dangling link at the destination
      // counts as occupied.
      if (fs::symlink_status(dest, se).type() != fs::file_type::not_found) continue;
      if (auto copied = platform::copy_file_new(it->path(), dest); !copied) return copied;
    }
    // Keep the listing order for the sub-folders as well.
    for (auto sub = subdirs.rbegin(); sub != subdirs.rend(); ++sub) pending.push_back(std::move(*sub));
  }
  return {};
}

// The locks are static, so all callers in the process share them, and work on the same id is
// serialized. The playtime update and update_instance both come through here, which keeps one from
// overwriting the other's change.
void with_instance_lock(std::string_view id, const std::function<void()>& fn) {
  static KeyedLocks locks;
  locks.run(id, fn);
}

// Sessions under one second are ignored, and an instance that can no longer be read is skipped
// silently.
void add_instance_playtime(std::string_view id, int64_t seconds) {
  if (seconds < 1) return;
  with_instance_lock(id, [&] {
    auto instance = read_instance(id);
    if (!instance) return;
    // The limit is tested by subtraction because the sum itself could overflow, which is undefined
    // for signed integers. With 100 stored and 50 added the result is 150; near the maximum it
    // stays at INT64_MAX.
    instance->playtime_seconds =
        instance->playtime_seconds > INT64_MAX - seconds ? INT64_MAX : instance->playtime_seconds + seconds;
    instance->last_played_at = unix_now();
    (void)write_instance(*instance);
  });
}

// Checks the form of the id but not whether the folder exists.
Result<fs::path> checked_instance_game_dir(std::string_view id) {
  if (auto ok = validate_instance_id(id); !ok) return fail(ok.error());
  return instance_game_dir(std::string(id));
}

}  // namespace kivo
