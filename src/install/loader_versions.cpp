/*
 * Builds the ids of loader versions and writes version JSON files under such ids. An id becomes
 * both a folder and a file name, so is_plain_name is applied twice: when a loader id is built and
 * again before a write. named_client_jar looks into such a document for a client record that can
 * be downloaded.
 */
#include "install/loader_versions.hpp"

#include <fmt/format.h>

#include "core/paths.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace kivo {

namespace fs = std::filesystem;

Result<std::string> serialize_version_json(const Json& doc) {
  try {
    // dump throws on text that is not UTF-8; the catch turns that into an ordinary error result.
    return doc.dump(2);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Status write_version_json(const fs::path& versions_dir, const std::string& id, const Json& doc) {
  // Comes before the folders are made, so a refused id leaves nothing on the disk.
  if (!is_plain_name(id)) return fail(fmt::format("некорректный идентификатор версии: {}", id));
  fs::path folder = versions_dir / id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(platform::os_error_text(ec));
  // Serialized in full before the file is touched, so a failure here leaves an existing JSON as it
  // was.
  auto bytes = serialize_version_json(doc);
  if (!bytes) return fail(bytes.error());
  return platform::write_file_atomic(folder / (id + ".json"), *bytes);
}

Status write_version_json(const std::string& id, const Json& doc) {
  return write_version_json(versions_dir(), id, doc);
}

const Json* named_client_jar(const Json& version_json) {
  const Json* downloads = json_member(version_json, "downloads");
  const Json* client = downloads == nullptr ? nullptr : json_member(*downloads, "client");
  if (client == nullptr) return nullptr;
  auto url = json_text(*client, "url");
  return url && !url->empty() ? client : nullptr;
}

namespace {

std::optional<std::string> plain(std::string id) {
  if (!is_plain_name(id)) return std::nullopt;
  return id;
}

}  // namespace

std::optional<std::string> fabric_version_id(std::string_view loader_version, std::string_view game_version) {
  return plain(fmt::format("fabric-loader-{}-{}", loader_version, game_version));
}

std::optional<std::string> forge_version_id(std::string_view forge_version) {
  return plain(fmt::format("forge-{}", forge_version));
}

std::optional<std::string> neoforge_version_id(std::string_view neoforge_version) {
  return plain(fmt::format("neoforge-{}", neoforge_version));
}

std::optional<std::string> optifine_version_id(std::string_view game_version, std::string_view type,
                                               std::string_view patch) {
  // "1.20", "T" and "P" give "1.20-OptiFine_T_P": the game version leads here, while
  // fabric_version_id puts it last.
  return plain(fmt::format("{}-OptiFine_{}_{}", game_version, type, patch));
}

}  // namespace kivo
