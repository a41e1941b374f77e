#pragma once
// An instance as one ZIP archive: export into <data>/exports, import of an exported
// archive or of a plain ZIP of a game folder as a new, selected instance.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_store.hpp"
#include "core/result.hpp"
#include "instances/instance.hpp"
#include "platform/zip.hpp"

namespace kivo {

inline constexpr std::string_view EXPORTS_DIR_NAME = "exports";
inline constexpr std::string_view EXPORT_GAME_PREFIX = ".minecraft";

// Writes `instance.json` and then the game folder under ".minecraft/" (a folder entry
// before its contents, names in byte order, the top-level "logs" and "crash-reports"
// left out) into <data>/exports/<slug>-<unix time>.zip; replies the archive's path.
// Links are followed only where they stay inside the game folder, and a folder already
// being walked is not walked again.
Result<std::string> export_instance(std::string_view id);

// The game folder walk of an export: `folder` below `root`, entries named
// "<prefix>/<relative path>", files compressed as `batch` says (the bytes are the same
// for every number of threads).
Status zip_add_folder(zip::Writer& writer, const std::filesystem::path& folder, const std::filesystem::path& root,
                      std::string_view prefix, std::int64_t mtime, zip::BatchOptions batch = {});

// The import manifest: the entry named "instance.json" or ending in "/instance.json"
// ("\" read as "/") with the fewest "/", the first of equals. Its index and folder prefix.
struct ImportManifest {
  std::size_t index = 0;
  std::string prefix;  // "" or ending in "/"
};
std::optional<ImportManifest> choose_manifest(const std::vector<std::string>& names);

// Reads the archive, makes a new instance of it (java_path, java_args and the two
// instance commands cleared), extracts what lies safely inside it and selects it.
Result<Instance> import_instance(std::string_view path, ConfigState& state);

}  // namespace kivo
