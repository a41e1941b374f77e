/*
 * Serves the page's commands for the mod catalogue, the gallery and profiles. Each command builds
 * a URL on constants::service_base_url(), makes a GET with its own timeout, passes a failed
 * request's error text on, and gives the JSON to a reader that fills a struct. kivo_download_mod
 * also saves a file, between its two requests. The json_record tables list the same structs under
 * the page's member names, so a new field needs both a reader line and a table line.
 */
#include "accounts/services.hpp"

#include "accounts/catalogue_files.hpp"
#include "core/constants.hpp"
#include "core/net.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace kivo {

namespace {

constexpr std::uint64_t MODS_TIMEOUT = 30;
constexpr std::uint64_t MOD_RECORD_TIMEOUT = 20;
constexpr std::uint64_t MOD_COUNT_TIMEOUT = 10;
constexpr std::uint64_t GALLERY_TIMEOUT = 30;
constexpr std::uint64_t PROFILE_TIMEOUT = 40;

// A GET with the user's token in X-Token when one is given (an empty one too).
Result<Json> get_with_optional_token(const std::string& url, const std::optional<std::string>& token,
                                     std::uint64_t timeout) {
  return token ? net::get_json_with_token(url, *token, timeout) : net::get_json(url, timeout);
}

// The list member `key` of a reply, each element read by `read`; empty for any other shape.
template <class T>
std::vector<T> read_list(const Json& reply, std::string_view key, T (*read)(const Json&)) {
  // Elements are not filtered: one that is not an object still gives an entry, filled with the
  // defaults, so the result is as long as the reply's list.
  std::vector<T> out;
  const Json* list = json_member(reply, key);
  if (list == nullptr || !list->is_array()) return out;
  for (const Json& item : *list) out.push_back(read(item));
  return out;
}

// The address of one mod's record; kivo_download_mod also puts "/download" after it to have the
// download counted.
std::string mod_url(std::int64_t id) {
  return constants::service_base_url() + "/api/mods/" + std::to_string(id);
}

}  // namespace

const json::Record<CatalogMod>& json_record(json::Tag<CatalogMod>) {
  // The local static is built on the first call and lives until the program ends, so callers may
  // keep the returned reference. The other two tables work the same way.
  static const json::Record<CatalogMod> record = {
      "CatalogMod",
      {
          json::field("id", &CatalogMod::id),
          json::field("name", &CatalogMod::name),
          json::field("owner", &CatalogMod::owner),
          json::field("mcVersion", &CatalogMod::mcVersion),
          json::field("loader", &CatalogMod::loader),
          json::field("downloads", &CatalogMod::downloads),
          json::field("filename", &CatalogMod::filename),
          json::field("url", &CatalogMod::url),
      },
  };
  return record;
}

const json::Record<GalleryItem>& json_record(json::Tag<GalleryItem>) {
  static const json::Record<GalleryItem> record = {
      "GalleryItem",
      {
          json::field("id", &GalleryItem::id),
          json::field("name", &GalleryItem::name),
          json::field("owner", &GalleryItem::owner),
          json::field("url", &GalleryItem::url),
      },
  };
  return record;
}

const json::Record<UserProfile>& json_record(json::Tag<UserProfile>) {
  static const json::Record<UserProfile> record = {
      "UserProfile",
      {
          json::field("username", &UserProfile::username),
          json::field("isAdmin", &UserProfile::isAdmin),
          json::field("bio", &UserProfile::bio),
          json::field("avatar", &UserProfile::avatar),
          json::field("friends", &UserProfile::friends),
          json::field("friendStatus", &UserProfile::friendStatus),
          json::field("isSelf", &UserProfile::isSelf),
      },
  };
  return record;
}

// The service spells members its own way: "mc_version" here is "mcVersion" in the page's table. A
// member that is missing leaves the struct's default, such as "?" for the name or "mod.jar" for
// the file.
CatalogMod read_catalog_mod(const Json& mod) {
  CatalogMod out;
  if (auto v = json_int(mod, "id")) out.id = *v;
  if (auto v = json_text(mod, "name")) out.name = *v;
  if (auto v = json_text(mod, "owner")) out.owner = *v;
  if (auto v = json_text(mod, "mc_version")) out.mcVersion = *v;
  if (auto v = json_text(mod, "loader")) out.loader = *v;
  if (auto v = json_int(mod, "downloads")) out.downloads = *v;
  if (auto v = json_text(mod, "filename")) out.filename = *v;
  if (auto v = json_text(mod, "url")) out.url = *v;
  return out;
}

GalleryItem read_gallery_item(const Json& item) {
  GalleryItem out;
  if (auto v = json_int(item, "id")) out.id = *v;
  if (auto v = json_text(item, "name")) out.name = *v;
  if (auto v = json_text(item, "owner")) out.owner = *v;
  if (auto v = json_text(item, "url")) out.url = *v;
  return out;
}

std::vector<std::string> friend_usernames(const Json& friends) {
  std::vector<std::string> out;
  if (!friends.is_array()) return out;
  for (const Json& item : friends) out.push_back(json_text(item, "username").value_or("?"));
  return out;
}

UserProfile read_user_profile(const Json& profile) {
  UserProfile out;
  if (auto v = json_text(profile, "username")) out.username = *v;
  if (auto v = json_flag(profile, "is_admin")) out.isAdmin = *v;
  if (auto v = json_text(profile, "bio")) out.bio = *v;
  // Assigned without a check, unlike its neighbours: the field is itself optional, and a profile
  // without an avatar has to stay null.
  out.avatar = json_text(profile, "avatar");
  if (const Json* friends = json_member(profile, "friends")) out.friends = friend_usernames(*friends);
  if (auto v = json_text(profile, "friend_status")) out.friendStatus = *v;
  if (auto v = json_flag(profile, "is_self")) out.isSelf = *v;
  return out;
}

Result<std::vector<CatalogMod>> kivo_mods(std::string query, std::optional<std::string> token) {
  // The query is free text, so it is escaped; a raw "&" or "#" in it would end the q parameter
  // early.
  const std::string url = constants::service_base_url() + "/api/mods?q=" + text::percent_encode(query);
  auto reply = get_with_optional_token(url, token, MODS_TIMEOUT);
  if (!reply) return fail(reply.error());
  return read_list(*reply, "mods", &read_catalog_mod);
}

// The order matters: the folder is created only after the record has given a download address, and
// the download is counted only after the file is saved, so a failed fetch is not counted.
Result<std::string> kivo_download_mod(std::int64_t id, std::optional<std::string> instanceId) {
  auto record = net::get_json(mod_url(id), MOD_RECORD_TIMEOUT);
  if (!record) return fail(record.error());
  const std::string url = json_text(*record, "url").value_or("");
  if (url.empty()) return fail(std::string(MOD_WITHOUT_URL));
  // The file name comes from the reply, so it passes through plain_file_name before it is used
  // inside the folder. A record without a filename gives "mod.jar".
  const std::string name = plain_file_name(json_text(*record, "filename").value_or("mod.jar"), "mod.jar");

  auto folder = catalogue_target_folder(instanceId, "mods");
  if (!folder) return fail(folder.error());
  if (auto made = create_catalogue_folder(*folder); !made) return fail(made.error());
  if (auto saved = fetch_catalogue_file(url, *folder, name); !saved) return fail(saved.error());

  // The service counts the download; whatever it answers does not change ours.
  (void)net::get_json(mod_url(id) + "/download", MOD_COUNT_TIMEOUT);
  return name;
}

Result<std::vector<GalleryItem>> gallery(std::string kind) {
  auto reply =
      net::get_json(constants::service_base_url() + "/api/" + text::percent_encode_segment(kind), GALLERY_TIMEOUT);
  if (!reply) return fail(reply.error());
  // The list's member name follows the kind, and every kind other than "skins" is read from
  // "capes". A reply without that member gives an empty list, not an error.
  return read_list(*reply, kind == "skins" ? "skins" : "capes", &read_gallery_item);
}

Result<UserProfile> profile(std::optional<std::string> token, std::optional<std::string> user) {
  std::string url = constants::service_base_url() + "/api/profile";
  // An empty user counts as none: the request then goes out without the user parameter.
  if (user && !user->empty()) url += "?user=" + text::percent_encode(*user);
  auto reply = get_with_optional_token(url, token, PROFILE_TIMEOUT);
  if (!reply) return fail(reply.error());
  if (!has_members(*reply)) return fail(std::string(PROFILE_NOT_FOUND));
  // The flag is an optional, so comparing it with true also turns away a reply whose "ok" is
  // missing or not a boolean. The service's own error text is preferred to the general one.
  if (json_flag(*reply, "ok") != true) return fail(json_text(*reply, "error").value_or(std::string(PROFILE_NOT_FOUND)));
  const Json* nested = json_member(*reply, "profile");
  // Two reply shapes are accepted: the profile in a "profile" member, or its members directly
  // beside "ok".
  return read_user_profile(nested != nullptr ? *nested : *reply);
}

}  // namespace kivo
