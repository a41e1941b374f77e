#pragma once
// Where the catalogues' installs put their files, and the one way they fetch one: into
// a content folder of an instance's game folder (or of the data folder), under a plain
// file name, streamed through a temporary sibling on the download scheduler and renamed
// into place only once complete and, when the catalogue gives a digest, verified.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo {

inline constexpr std::uint64_t CATALOGUE_FILE_TIMEOUT = 300;

// The folder `content` ("mods", "resourcepacks", "shaderpacks") below the game folder
// of the instance `instance_id` (trimmed; validated as an instance id, whether or not the
// instance exists), or below the data folder when the id is missing or blank. Nothing is
// created; a bad id fails with the instance id message.
Result<std::filesystem::path> catalogue_target_folder(const std::optional<std::string>& instance_id,
                                                      std::string_view content);

// Creates `folder` with its missing parents; the system's error text on failure.
Status create_catalogue_folder(const std::filesystem::path& folder);

// Fetches `url` (http or https only) to folder/name, replacing a file of that name. With
// a SHA-1 the file is put in place only when it matches; a mismatch leaves the folder as
// it was and fails with a text that names the file. Other failures give the download's
// own error text. Blocks.
Status fetch_catalogue_file(std::string_view url, const std::filesystem::path& folder, std::string_view name,
                            const std::optional<std::string>& sha1 = std::nullopt);

}  // namespace kivo
