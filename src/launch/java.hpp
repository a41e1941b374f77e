#pragma once
// Which Java starts the game: the Java major a game version needs, the managed runtimes
// below runtime/jre-N, the Java runtime service's release listing, and the check of a
// Java that the user named.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/os_facts.hpp"

namespace kivo {

// ---- The Java major of a game version --------------------------------------------

// By the game version text alone: 1.17 needs 16; 1.18 to 1.20.4 need 17; 1.20.5 and
// later need 21; everything else (older releases, snapshots, texts that are no 1.x
// version) needs 8.
std::int32_t java_major_for_mc_version(std::string_view version);

// The major that a version document states in javaVersion.majorVersion: only a JSON
// integer from 1 up counts (17.0, "17", 0 and negatives do not).
std::optional<std::int32_t> declared_java_major(const nlohmann::json& version_json);

// The major the version `id` needs: what its own metadata file below the data folder
// `root` states, else what the nearest document it inherits from states, else
// java_major_for_mc_version of the first 1.x or 1.x.y in the id (the whole id when there
// is none). A missing or unreadable file ends that search the same way.
std::int32_t required_java_major(const std::filesystem::path& root, std::string_view id);
// The same in the data folder.
std::int32_t required_java_major(std::string_view id);

// The reply of the command `java_major` (argument `version`).
std::int64_t java_major(std::string version);

// ---- A Java the user named ------------------------------------------------------------

// The major that the output of `java -version` names: the 1.x naming of old runtimes
// ("1.8.0_381" is 8), else the leading number ("17.0.8" is 17); 0 when there is none.
std::int32_t java_major_from_version_output(std::string_view text);

// The mismatch line for a Java of major `found` and a version `id` that needs
// `required`; nothing when they agree or either is unknown (0).
std::optional<std::string> java_mismatch_line(std::int32_t found, std::string_view id, std::int32_t required);

// ---- Managed runtimes -------------------------------------------------------------------

// <runtime folder>/jre-N.
std::filesystem::path managed_runtime_folder(const std::filesystem::path& runtime_dir, std::int32_t major);

// The Java program in a runtime folder: bin/<name> for the facts' Java program names in
// order, else the same search in each sub-folder in listing order, at any depth; links
// are followed, but no folder is searched twice, so a link back up the tree ends there.
std::optional<std::filesystem::path> find_java_executable(const std::filesystem::path& folder,
                                                          const PlatformFacts& facts = host_facts());

// The error when a freshly unpacked runtime holds no Java program.
std::string missing_java_text(const PlatformFacts& facts = host_facts());

// ---- The Java runtime service ----------------------------------------------------------

// The latest-release listing of major N for the facts' system:
// {base}/{N}/hotspot?architecture=..&heap_size=normal&image_type=jre&os=..&vendor=eclipse.
std::string runtime_release_url(std::string_view latest_base, std::int32_t major,
                                const PlatformFacts& facts = host_facts());

// An archive address in a release listing, with the SHA-256 that the object holding the
// address publishes for it.
struct ArchiveLink {
  std::string link;
  std::optional<std::string> checksum;  // as published; none when absent or not a text
};

// The first archive link of a listing: an array is walked in order; an object gives its
// own text `link`, else its `package`'s, else the walk goes on into its `binary`.
std::optional<ArchiveLink> find_archive_link(const nlohmann::json& listing);

// The failure when the listing publishes no checksum for the archive.
inline constexpr std::string_view NO_CHECKSUM_TEXT = "Adoptium не вернул контрольную сумму архива Java";

// Whether the archive's digest matches the published checksum (hexadecimal, any letter
// case). Failure texts: no checksum published, or the two digests.
Status check_archive_checksum(const std::optional<std::string>& published, std::string_view actual_sha256);

}  // namespace kivo
