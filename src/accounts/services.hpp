#pragma once
// The maker's own service under SERVICE_BASE_URL: its mod catalogue (search and
// downloads into an instance), its gallery of skins and capes, and user profiles. The
// user's catalogue token, when the page gives one, goes only to the catalogue search and
// the profile of this service.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "core/result.hpp"

namespace kivo {

// One mod of the catalogue, as the page gets it.
struct CatalogMod {
  std::int64_t id = 0;
  std::string name = "?";
  std::string owner = "?";
  std::string mcVersion;
  std::string loader;
  std::int64_t downloads = 0;
  std::string filename = "mod.jar";
  std::string url;
  bool operator==(const CatalogMod&) const = default;
};
const json::Record<CatalogMod>& json_record(json::Tag<CatalogMod>);

// One skin or cape of the gallery.
struct GalleryItem {
  std::int64_t id = 0;
  std::string name = "?";
  std::string owner = "?";
  std::string url;
  bool operator==(const GalleryItem&) const = default;
};
const json::Record<GalleryItem>& json_record(json::Tag<GalleryItem>);

// A user's profile.
struct UserProfile {
  std::string username = "?";
  bool isAdmin = false;
  std::string bio;
  std::optional<std::string> avatar;
  std::vector<std::string> friends;
  std::string friendStatus = "none";
  bool isSelf = false;
  bool operator==(const UserProfile&) const = default;
};
const json::Record<UserProfile>& json_record(json::Tag<UserProfile>);

inline constexpr std::string_view MOD_WITHOUT_URL = "у мода нет URL";
inline constexpr std::string_view PROFILE_NOT_FOUND = "профиль не найден";

// Readers of the service's replies: a member counts only with its JSON type; anything
// else (and an element that is not an object) keeps the defaults.
CatalogMod read_catalog_mod(const Json& mod);
GalleryItem read_gallery_item(const Json& item);
UserProfile read_user_profile(const Json& profile);
// One name per element: its "username" text, else "?".
std::vector<std::string> friend_usernames(const Json& friends);

// The page's commands. Each blocks (run on the blocking pool).
Result<std::vector<CatalogMod>> kivo_mods(std::string query, std::optional<std::string> token);
Result<std::string> kivo_download_mod(std::int64_t id, std::optional<std::string> instanceId);
Result<std::vector<GalleryItem>> gallery(std::string kind);
Result<UserProfile> profile(std::optional<std::string> token, std::optional<std::string> user);

}  // namespace kivo
