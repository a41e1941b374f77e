#pragma once
// Where game files come from: the vendor's servers, the loaders' Maven repositories and
// Maven Central, or the public mirror when the user picked the "ru" download region;
// how addresses are rewritten for the mirror; the digest check of a download; and the
// release list taken from the vendor's version manifest.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "install/version_meta.hpp"

namespace kivo {

// The shipped addresses.
inline constexpr std::string_view VERSION_MANIFEST_URL =
    "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
inline constexpr std::string_view VENDOR_META_BASE = "https://piston-meta.mojang.com";
inline constexpr std::string_view VENDOR_ASSETS_URL = "https://resources.download.minecraft.net";
inline constexpr std::string_view VENDOR_LIBRARIES_URL = "https://libraries.minecraft.net/";
inline constexpr std::string_view MAVEN_CENTRAL_URL = "https://repo1.maven.org/maven2/";
inline constexpr std::string_view FABRIC_MAVEN_URL = "https://maven.fabricmc.net/";
inline constexpr std::string_view FORGE_MAVEN_URL = "https://maven.minecraftforge.net/";
inline constexpr std::string_view NEOFORGE_MAVEN_URL = "https://maven.neoforged.net/releases/";
inline constexpr std::string_view MIRROR_BASE = "https://bmclapi2.bangbang93.com";

// The download endpoints in force. Bases marked "/" end in a slash, the others do not.
struct DownloadEndpoints {
  std::string version_manifest_url{VERSION_MANIFEST_URL};
  std::string vendor_meta_base{VENDOR_META_BASE};
  std::string vendor_assets_url{VENDOR_ASSETS_URL};
  std::string vendor_libraries_url{VENDOR_LIBRARIES_URL};  // "/"
  std::string maven_central_url{MAVEN_CENTRAL_URL};        // "/"
  std::string fabric_maven_url{FABRIC_MAVEN_URL};          // "/"
  std::string forge_maven_url{FORGE_MAVEN_URL};            // "/"
  std::string neoforge_maven_url{NEOFORGE_MAVEN_URL};      // "/"
  std::string mirror_base{MIRROR_BASE};
};

// The process-wide table, holding the shipped addresses. Tests point it at their fakes
// on 127.0.0.1 before they start the code under test.
DownloadEndpoints& download_endpoints();

// True exactly for the region "ru" in any letter case.
bool mirror_selected(std::string_view mirror);

// With the mirror selected, every occurrence of the vendor's metadata origin in `url` is
// replaced by the mirror's; otherwise the URL comes back unchanged. For version metadata
// and asset index addresses.
std::string mirror_url(std::string_view mirror, std::string_view url,
                       const DownloadEndpoints& endpoints = download_endpoints());

// Where a version's client jar is fetched: the mirror's /version/<id>/client, or the
// metadata's own address.
std::string resolve_client_jar_url(std::string_view mirror, std::string_view version_id, std::string_view url,
                                   const DownloadEndpoints& endpoints = download_endpoints());

// Where one asset object is fetched, by its hash (the caller has checked it is 40 hex digits).
std::string asset_object_url(std::string_view mirror, std::string_view hash,
                             const DownloadEndpoints& endpoints = download_endpoints());

// True for a text of exactly 40 hexadecimal digits, either case.
bool is_sha1_hex(std::string_view text);

// Checks a file just downloaded from `url` against the expected SHA-1 and length that
// the metadata gives (`sha1` counts only as a text of 40 hex digits, `size` only as a
// non-negative integer; pass a null value for none). On a mismatch, or when the file
// cannot be read, the file is deleted and the error names the URL.
Status verify_download(const std::filesystem::path& file, std::string_view url, const Json& sha1, const Json& size);

// The ids of the release versions in a version manifest, in manifest order; an empty list
// for a manifest without a usable "versions" array.
std::vector<std::string> release_versions_from_manifest(const Json& manifest);

// The metadata address of `version` in a version manifest: the "url" of the first entry
// whose "id" is the version and whose "url" is a text. None for a version that is not a
// plain name, or that the manifest does not list.
std::optional<std::string> manifest_version_url(const Json& manifest, std::string_view version);

}  // namespace kivo
