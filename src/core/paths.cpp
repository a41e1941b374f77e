/*
 * Builds the paths of the data folder by joining names, and looks at the disk only to tell which
 * versions are installed. The forms without a root call data_dir() and pass the result to the
 * rooted forms, so the layout of a version is written once.
 */
#include "core/paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "core/text.hpp"

namespace kivo {
namespace {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // The null test must come first, since the check reads the text behind the pointer.
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

Path join_id(const Path& base, std::string_view id) {
  // With an absolute right-hand side, operator/ drops the base, so the id has to be a plain
  // component for the result to stay below it.
  return base / Path(std::string(id));
}

}  // namespace

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 4 is spelled out because the set ends in a NUL; measured as a C string it would
  // stop at ":" and let names holding a NUL pass.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string plain_file_name(std::string_view name, std::string_view fallback) {
  // "a/b:c.jar" is cut at the colon and gives "c.jar"; "mods/" leaves an empty tail and gives the
  // fallback.
  const std::size_t cut = name.find_last_of("/\\:");
  const std::string_view tail = cut == std::string_view::npos ? name : name.substr(cut + 1);
  return std::string(is_plain_name(tail) ? tail : fallback);
}

std::string path_text(const Path& path) {
  return text::utf8_lossy(path.string());
}

Path data_dir() {
  std::optional<std::string> home = env_text("USERPROFILE");
  if (!home) home = env_text("HOME");
  return Path(home.value_or(".")) / DATA_DIR_NAME;
}

Path assets_dir(const Path& root) {
  return root / "assets";
}
Path versions_dir(const Path& root) {
  return root / "versions";
}
Path libraries_dir(const Path& root) {
  return root / "libraries";
}
Path version_json_path(const Path& root, std::string_view id) {
  // The suffix is appended as text: for "1.20", replacing the extension would yield "1.json"
  // instead of "1.20.json".
  return join_id(versions_dir(root), id) / (std::string(id) + ".json");
}
Path version_jar_path(const Path& root, std::string_view id) {
  return join_id(versions_dir(root), id) / (std::string(id) + ".jar");
}
Path natives_dir(const Path& root, std::string_view id) {
  return join_id(versions_dir(root), id) / "natives";
}

Path assets_dir() {
  return assets_dir(data_dir());
}
Path versions_dir() {
  return versions_dir(data_dir());
}
Path libraries_dir() {
  return libraries_dir(data_dir());
}
Path runtime_dir(const Path& root) {
  return root / "runtime";
}
Path runtime_dir() {
  return runtime_dir(data_dir());
}
Path instances_dir() {
  return data_dir() / "instances";
}

Path version_json_path(std::string_view id) {
  return version_json_path(data_dir(), id);
}
Path version_jar_path(std::string_view id) {
  return version_jar_path(data_dir(), id);
}
Path natives_dir(std::string_view id) {
  return natives_dir(data_dir(), id);
}
Path instance_dir(std::string_view id) {
  return join_id(instances_dir(), id);
}
Path instance_game_dir(std::string_view id) {
  return instance_dir(id) / ".minecraft";
}

std::vector<std::string> list_installed_versions() {
  std::vector<std::string> ids;
  std::error_code ec;
  // The error_code overload reports a missing folder through ec instead of throwing.
  std::filesystem::directory_iterator it(versions_dir(), ec);
  if (ec) return ids;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // A separate error code lets one unreadable entry be skipped without ending the scan.
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    std::string name = text::utf8_lossy(it->path().filename().string());
    if (version_installed(name)) ids.push_back(std::move(name));
  }
  // Directory iteration has no specified order.
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool version_installed(const Path& root, std::string_view id) {
  std::error_code ec;
  return std::filesystem::is_regular_file(version_json_path(root, id), ec) && !ec;
}
bool version_installed(std::string_view id) {
  return version_installed(data_dir(), id);
}

}  // namespace kivo
