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

#include "core/constants.hpp"
#include "core/result.hpp"
#include "install/version_meta.hpp"

namespace kivo {

// The addresses come from the service table (core/constants.hpp): VERSION_MANIFEST_URL,
// VENDOR_META_BASE, VENDOR_ASSETS_URL, MIRROR_BASE and the Maven repositories. Functions
// that build addresses take a table, by default the one in force.
using Services = constants::ServiceTable;

// True exactly for the region "ru" in any letter case.
bool mirror_selected(std::string_view mirror);

// With the mirror selected, every occurrence of the vendor's metadata origin in `url` is
// replaced by the mirror's; otherwise the URL comes back unchanged. For version metadata
// and asset index addresses.
std::string mirror_url(std::string_view mirror, std::string_view url, const Services& services = *constants::current());

// Where a version's client jar is fetched: the mirror's /version/<id>/client, or the
// metadata's own address.
std::string resolve_client_jar_url(std::string_view mirror, std::string_view version_id, std::string_view url,
                                   const Services& services = *constants::current());

// Where one asset object is fetched, by its hash (the caller has checked it is 40 hex digits).
std::string asset_object_url(std::string_view mirror, std::string_view hash,
                             const Services& services = *constants::current());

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

// The command get_release_versions: fetches the vendor's version manifest (always from
// the vendor, time-out 30 seconds) and answers its release ids in manifest order. Fails
// only when the fetch or parse fails, with the HTTP helper's text. Blocks: run it on a
// worker or the blocking pool.
Result<std::vector<std::string>> get_release_versions();

}  // namespace kivo
