#pragma once
// Version metadata as the installers and the launch read it: free-form JSON values
// (keys sorted) with the typed member look-ups of core/json_value.hpp, the checks that
// a remote text must pass before it becomes part of a path (is_plain_name in
// core/paths.hpp), and the version chain formed by "inheritsFrom".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_value.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"

namespace kivo {

// One version's metadata document, versions/<id>/<id>.json.
using VersionJson = nlohmann::json;
// One element of a version's "libraries".
using Library = nlohmann::json;

// A relative path from remote metadata (a library's "path") that stays below the folder
// it is joined to: not empty, not starting with "/" or "\", without ":" or a NUL byte,
// and no part between "/" or "\" separators equal to "..".
bool is_safe_relative_path(std::string_view path);

// The file of version `id` below `versions_dir`: versions_dir/<id>/<id>.json.
std::filesystem::path version_json_file(const std::filesystem::path& versions_dir, std::string_view id);

// Reads and parses one version JSON file. A read failure gives the system's error text;
// a parse failure gives the parser's message with the line and column of the fault.
Result<VersionJson> read_version_json_file(const std::filesystem::path& file);

// The version chain of `own` (whose id is `own_id`), own document first, then its
// "inheritsFrom" parent, read from `versions_dir`, then that one's parent, and so on.
// The walk ends at a document without a text "inheritsFrom", at an id already visited,
// at a parent id that is not a plain name, or at a parent whose file is not a regular
// file. A parent that cannot be read or parsed ends it with that error.
Result<std::vector<VersionJson>> walk_version_chain(const VersionJson& own, const std::string& own_id,
                                                    const std::filesystem::path& versions_dir);

// The chain of an installed version read wholly from disk, own document first. Fails
// with "версия {id} не установлена" when the version's own file is missing.
Result<std::vector<VersionJson>> load_version_chain(const std::string& id, const std::filesystem::path& versions_dir);

}  // namespace kivo
