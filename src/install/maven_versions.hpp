#pragma once
// The version lists of the Forge and NeoForge Maven repositories and which of their
// versions an install takes.
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/sources.hpp"

namespace kivo {

// The most NeoForge versions one install tries.
inline constexpr std::size_t NEOFORGE_CANDIDATE_LIMIT = 15;

// The text of every <version>...</version> element of a maven-metadata.xml, in document
// order, duplicates kept. The file is scanned as text, not parsed as XML: an element
// counts when "<version>" is followed by at least one character other than "<" and then
// directly by "</version>". Runs in linear time whatever the input.
std::vector<std::string> scan_maven_metadata_versions(std::string_view metadata);

// The numeric order of two loader versions: the part after the first "-" (the whole text
// without one) split on "."; each piece a signed 64-bit decimal with an optional "+" or
// "-", anything else (empty, not a number, too large) counting as 0; missing pieces count
// as 0. 1.20.1-47.10.0 is above 1.20.1-47.2.0, and 1.20.1-47.2 equals 1.20.1-47.2.0.
std::strong_ordering compare_loader_versions(std::string_view a, std::string_view b);

// The Forge version to install for `game_version`: of the versions that begin with
// "{game_version}-" and make a plain version id, the highest by compare_loader_versions;
// among equal ones the last in the list. None when no version fits.
std::optional<std::string> pick_forge_version(const std::vector<std::string>& versions, std::string_view game_version);

// The NeoForge versions to try, newest first: the list reversed, at most
// NEOFORGE_CANDIDATE_LIMIT of them. No game-version filter applies to the names.
std::vector<std::string> neoforge_candidates(const std::vector<std::string>& versions);

// The repositories' version lists and installer jars; a version in a path is
// percent-encoded.
std::string forge_metadata_url(const Services& services = *constants::current());
std::string forge_installer_url(std::string_view version, const Services& services = *constants::current());
std::string neoforge_metadata_url(const Services& services = *constants::current());
std::string neoforge_installer_url(std::string_view version, const Services& services = *constants::current());

}  // namespace kivo
