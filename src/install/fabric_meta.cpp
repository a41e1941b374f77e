/*
 * Builds the addresses of the Fabric metadata service and judges its loader lists, without making
 * requests. The suffix functions give the part of the path that the official service and the
 * mirror's copy share, and fabric_meta_url puts the right base in front of it.
 */
#include "install/fabric_meta.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace kivo {

std::string fabric_meta_url(std::string_view mirror, std::string_view suffix, const Services& services) {
  if (mirror_selected(mirror)) return fmt::format("{}/fabric-meta/v2{}", services.mirror_base, suffix);
  return fmt::format("{}{}", services.fabric_meta_url, suffix);
}

std::string fabric_support_suffix(std::string_view game_version) {
  // Only the game version is encoded, so the slashes of the fixed path stay as they are.
  return "/versions/loader/" + text::percent_encode(game_version);
}

std::string fabric_loader_list_suffix(std::string_view game_version) {
  return fabric_support_suffix(game_version) + "/";
}

std::string fabric_profile_url(std::string_view game_version, std::string_view loader_version,
                               const Services& services) {
  return fmt::format("{}/versions/loader/{}/{}/profile/json", services.fabric_meta_url,
                     text::percent_encode(game_version), text::percent_encode(loader_version));
}

bool fabric_list_supports(const Json& list) {
  return list.is_array() && !list.empty();
}

std::optional<std::string> fabric_loader_version(const Json& list) {
  // This check also protects list.front() below, which is undefined on an empty array.
  if (!fabric_list_supports(list)) return std::nullopt;
  const Json* loader = json_member(list.front(), "loader");
  if (loader == nullptr) return std::nullopt;
  auto version = json_text(*loader, "version");
  if (!version || version->empty()) return std::nullopt;
  return version;
}

}  // namespace kivo
