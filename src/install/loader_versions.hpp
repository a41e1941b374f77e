#pragma once
// Version JSON files as every installer writes them, and the ids of loader versions,
// which are built partly from texts that a server sent.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "install/version_meta.hpp"

namespace kivo {

// The bytes of a version JSON file: pretty-printed with a two-space indent, keys in
// ascending byte order at every level, UTF-8, no line break at the end. Fails with the
// serializer's text (for example for a text that is not UTF-8).
Result<std::string> serialize_version_json(const Json& doc);

// Writes versions_dir/<id>/<id>.json, creating the folders, replacing an existing file
// atomically (a temporary sibling, flushed, renamed over it). Errors are the system's
// text for the failed file operation, or the serializer's. An id that is not a plain name
// is refused.
Status write_version_json(const std::filesystem::path& versions_dir, const std::string& id, const Json& doc);
// The same below the data folder's versions folder: versions/<id>/<id>.json.
Status write_version_json(const std::string& id, const Json& doc);

// The client jar that a loader's version JSON names: its "downloads"."client" record when
// that holds a non-empty "url" text; nullptr otherwise.
const Json* named_client_jar(const Json& version_json);
const Json* named_client_jar(const Json&& version_json) = delete;  // the result points into the document

// Loader version ids; none when the result would not be a plain folder name, in which
// case the server's version counts as absent.
std::optional<std::string> fabric_version_id(std::string_view loader_version, std::string_view game_version);
std::optional<std::string> forge_version_id(std::string_view forge_version);
std::optional<std::string> neoforge_version_id(std::string_view neoforge_version);
std::optional<std::string> optifine_version_id(std::string_view game_version, std::string_view type,
                                               std::string_view patch);

}  // namespace kivo
