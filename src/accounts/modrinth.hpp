#pragma once
// The Modrinth catalogue (API version 2 under MODRINTH_API): search, installs of a
// project's file that fits a game version and loader into an instance, and the list of
// game versions the catalogue knows. No request carries a token or any header of ours
// beyond the HTTP client's defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "core/result.hpp"

namespace kivo {

// One search result for the page.
struct ModrinthHit {
  std::string projectId;
  std::string title = "?";
  std::string description;  // the first MODRINTH_DESCRIPTION_LIMIT code points
  std::int64_t downloads = 0;
  bool operator==(const ModrinthHit&) const = default;
};
const json::Record<ModrinthHit>& json_record(json::Tag<ModrinthHit>);

// One downloadable file of a project version.
struct ModrinthFile {
  std::string url;
  std::string filename = "file.bin";  // as the catalogue gives it; reduced before use
  bool primary = false;
  std::optional<std::string> sha1;  // the catalogue's hashes.sha1, when it gives one
};

// One element of a project's version list.
struct ModrinthVersion {
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
  std::vector<ModrinthFile> files;
};

// One element of the catalogue's game-version list.
struct GameVersionTag {
  std::string version;
  std::string version_type = "release";
  std::string date;
};

inline constexpr std::size_t MODRINTH_DESCRIPTION_LIMIT = 55;
inline constexpr std::uint64_t MODRINTH_SEARCH_LIMIT = 25;  // what the page gets
inline constexpr std::uint64_t MODRINTH_MAX_LIMIT = 100;    // the most the catalogue hands out at once
inline constexpr std::string_view MODRINTH_NO_FILE = "нет файла для загрузки";

// The texts of an array that are strings, in order; anything else gives an empty list.
std::vector<std::string> json_string_list(const Json* value);

// Readers of the catalogue's replies: a member counts only with its JSON type (a flag
// only when true); anything else keeps the default.
ModrinthHit read_modrinth_hit(const Json& hit);
ModrinthVersion read_modrinth_version(const Json& version);
// None for an element that is not an object or has no non-empty "version" text.
std::optional<GameVersionTag> read_game_version_tag(const Json& tag);

// The search facets as compact JSON: the project type always, the game version when
// given, and for the type "mod" with a loader the loader (lower case) as a category.
std::string modrinth_facets(const std::string& project_type, const std::string& version, const std::string& loader);
// The search address below `api`; a limit above MODRINTH_MAX_LIMIT is sent as that.
std::string modrinth_search_url(const std::string& api, const std::string& query, const std::string& project_type,
                                const std::string& version, const std::string& loader, std::uint64_t limit);

// The version to install: the first of the list, in its order, that lists the game
// version (exactly) and, for a project of type "mod" with a loader, lists the loader
// (ASCII letters without regard to case). Its index, or the user's message: "нет версии
// LOADER для Minecraft V" when only the loader is missing, else "нет версии для Minecraft V".
Result<std::size_t> choose_modrinth_version(const std::vector<ModrinthVersion>& versions,
                                            const std::string& project_type, const std::string& game_version,
                                            const std::string& loader);
// The file to fetch: the first primary one, else the first; MODRINTH_NO_FILE when none.
Result<ModrinthFile> choose_modrinth_file(const ModrinthVersion& version);
// The content folder of a project type: "resourcepacks", "shaderpacks", else "mods".
std::string modrinth_content_folder(const std::string& project_type);

// Game versions in the catalogue's order of interest, stably: releases, snapshots, then
// every other type; within one class the newer date (compared as text) first.
void sort_game_versions(std::vector<GameVersionTag>& tags);

// The page's commands. Each blocks (run on the blocking pool).
Result<std::vector<ModrinthHit>> modrinth_search(std::string query, std::string projectType, std::string version,
                                                 std::string loader);
Result<std::string> modrinth_install(std::string projectId, std::string version, std::string loader,
                                     std::optional<std::string> instanceId);
Result<std::vector<std::string>> get_modrinth_versions();

}  // namespace kivo
