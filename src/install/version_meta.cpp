/*
 * Reads version JSON files and follows "inheritsFrom" from a version to its ancestors, giving the
 * documents child first. load_version_chain reads the starting document from disk, while
 * walk_version_chain takes one already in memory; both end in the same loop, which keeps a set of
 * visited ids. The path check for remote metadata stands apart from the chain.
 */
#include "install/version_meta.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "core/net.hpp"
#include "platform/files.hpp"

namespace kivo {

namespace fs = std::filesystem;

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  // The explicit length 2 keeps the NUL in the search set; without it the literal would end at the
  // colon.
  if (path.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    // Whole parts are compared, so "a/../b" is refused while "a..b/c" passes.
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

fs::path version_json_file(const fs::path& versions_dir, std::string_view id) {
  std::string name(id);
  return versions_dir / name / (name + ".json");
}

Result<VersionJson> read_version_json_file(const fs::path& file) {
  auto bytes = platform::read_file_bytes(file);
  if (!bytes) return fail(bytes.error());
  std::string_view text = *bytes;
  // A byte-order mark, which some tools write, is not part of the document.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return net::parse_json(text);
}

namespace {

bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Appends the parents of the last document of `chain` until the walk ends.
Status append_parents(std::vector<VersionJson>& chain, std::unordered_set<std::string>& visited,
                      const fs::path& versions_dir) {
  while (true) {
    auto next = json_text(chain.back(), "inheritsFrom");
    // insert() reports false for an id already in the set, which ends a cycle such as A to B to A
    // after two documents, without an error.
    if (!next || !visited.insert(*next).second) return {};
    // The parent's id comes from downloaded metadata and becomes a folder name.
    if (!is_plain_name(*next)) return {};
    fs::path file = version_json_file(versions_dir, *next);
    if (!regular_file_at(file)) return {};
    auto doc = read_version_json_file(file);
    if (!doc) return fail(doc.error());
    chain.push_back(std::move(*doc));
  }
}

}  // namespace

Result<std::vector<VersionJson>> walk_version_chain(const VersionJson& own, const std::string& own_id,
                                                    const fs::path& versions_dir) {
  std::vector<VersionJson> chain{own};
  // The starting id is entered first, so a version that names itself as parent gives a chain of
  // one.
  std::unordered_set<std::string> visited{own_id};
  if (auto s = append_parents(chain, visited, versions_dir); !s) return fail(s.error());
  return chain;
}

Result<std::vector<VersionJson>> load_version_chain(const std::string& id, const fs::path& versions_dir) {
  fs::path file = version_json_file(versions_dir, id);
  // The path above is only composed; the name check runs before the disk is touched, and a bad
  // name gives the same message as a missing version.
  if (!is_plain_name(id) || !regular_file_at(file)) return fail(fmt::format("версия {} не установлена", id));
  auto own = read_version_json_file(file);
  if (!own) return fail(own.error());
  return walk_version_chain(*own, id, versions_dir);
}

}  // namespace kivo
