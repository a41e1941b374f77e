#pragma once
// The Fabric metadata service (version 2) as the Fabric install reads it: its addresses
// on the official service and on the mirror's copy, and what its loader lists mean.
#include <optional>
#include <string>
#include <string_view>

#include "install/sources.hpp"
#include "install/version_meta.hpp"

namespace kivo {

// `suffix` (beginning with "/") on the mirror's copy of the service when `mirror` selects
// the mirror, else on the official service.
std::string fabric_meta_url(std::string_view mirror, std::string_view suffix,
                            const Services& services = *constants::current());

// The suffixes of the support check ("/versions/loader/{game}") and of the loader list
// ("/versions/loader/{game}/", with the closing "/"), the game version percent-encoded.
std::string fabric_support_suffix(std::string_view game_version);
std::string fabric_loader_list_suffix(std::string_view game_version);

// The launcher profile of a game and loader version, always on the official service.
std::string fabric_profile_url(std::string_view game_version, std::string_view loader_version,
                               const Services& services = *constants::current());

// The support check's judgement: a JSON array with at least one element.
bool fabric_list_supports(const Json& list);

// The loader version a loader list offers: the first element's "loader"."version" when
// it is a non-empty text; none otherwise.
std::optional<std::string> fabric_loader_version(const Json& list);

}  // namespace kivo
