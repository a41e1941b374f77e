/*
 * Turns the Modrinth API's JSON replies into plain structs, picks a version and a file from them,
 * and passes the chosen file on for download. The commands at the end fetch a reply and run it
 * through the readers, choosers and sorter above them, which do no network work. The readers keep
 * defaults for members they cannot use, so an odd reply tends to end as an empty list or a message
 * about a missing version. A failed request ends its command with the client's error, except the
 * project type lookup, which falls back.
 */
#include "accounts/modrinth.hpp"

#include <algorithm>

#include "accounts/catalogue_files.hpp"
#include "core/constants.hpp"
#include "core/net.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace kivo {

namespace {

// An install can use up PROJECT_TIMEOUT and then VERSIONS_TIMEOUT, one after the other, before its
// download starts.
constexpr std::uint64_t SEARCH_TIMEOUT = 40;
constexpr std::uint64_t PROJECT_TIMEOUT = 30;
constexpr std::uint64_t VERSIONS_TIMEOUT = 40;
constexpr std::uint64_t GAME_VERSIONS_TIMEOUT = 30;

bool holds(const std::vector<std::string>& list, const std::string& wanted) {
  return std::find(list.begin(), list.end(), wanted) != list.end();
}

// Whether the loaders of a version matter for a project of this type.
bool filters_by_loader(const std::string& project_type, const std::string& lower_loader) {
  // A shader or resource pack is matched by game version alone, even when the caller passes a
  // loader such as "fabric".
  return project_type == "mod" && !lower_loader.empty();
}

std::string project_url(const std::string& api, const std::string& project_id) {
  return api + "/v2/project/" + text::percent_encode_segment(project_id);
}

// The project's type, "mod" whenever the record cannot say.
std::string project_type_of(const std::string& api, const std::string& project_id) {
  auto project = net::get_json(project_url(api, project_id), PROJECT_TIMEOUT);
  // The error is dropped, so the install goes on with the loader filter and the "mods" folder.
  if (!project) return "mod";
  return json_text(*project, "project_type").value_or("mod");
}

// Sort rank, lowest first. Unknown types and an empty text share rank 2, so only their dates order
// them.
int game_version_class(const std::string& type) {
  if (type == "release") return 0;
  if (type == "snapshot") return 1;
  return 2;
}

}  // namespace

const json::Record<ModrinthHit>& json_record(json::Tag<ModrinthHit>) {
  // The quoted names are the page's, not the catalogue's: read_modrinth_hit takes "project_id",
  // this record carries it as "projectId".
  static const json::Record<ModrinthHit> record = {
      "ModrinthHit",
      {
          json::field("projectId", &ModrinthHit::projectId),
          json::field("title", &ModrinthHit::title),
          json::field("description", &ModrinthHit::description),
          json::field("downloads", &ModrinthHit::downloads),
      },
  };
  return record;
}

std::vector<std::string> json_string_list(const Json* value) {
  std::vector<std::string> out;
  // Null is accepted so that callers can pass the result of json_member without a check of their
  // own.
  if (value == nullptr || !value->is_array()) return out;
  for (const Json& item : *value) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

ModrinthHit read_modrinth_hit(const Json& hit) {
  ModrinthHit out;
  if (auto v = json_text(hit, "project_id")) out.projectId = *v;
  if (auto v = json_text(hit, "title")) out.title = *v;
  if (auto v = json_text(hit, "description")) out.description = text::cut_code_points(*v, MODRINTH_DESCRIPTION_LIMIT);
  if (auto v = json_int(hit, "downloads")) out.downloads = *v;
  return out;
}

ModrinthVersion read_modrinth_version(const Json& version) {
  ModrinthVersion out;
  out.game_versions = json_string_list(json_member(version, "game_versions"));
  out.loaders = json_string_list(json_member(version, "loaders"));
  const Json* files = json_member(version, "files");
  // A version without a file array still keeps its game versions and loaders, so it can be chosen;
  // choose_modrinth_file then reports the missing file.
  if (files == nullptr || !files->is_array()) return out;
  for (const Json& file : *files) {
    ModrinthFile f;
    if (auto v = json_text(file, "url")) f.url = *v;
    if (auto v = json_text(file, "filename")) f.filename = *v;
    f.primary = json_flag(file, "primary").value_or(false);
    if (const Json* hashes = json_member(file, "hashes")) f.sha1 = json_text(*hashes, "sha1");
    out.files.push_back(std::move(f));
  }
  return out;
}

std::optional<GameVersionTag> read_game_version_tag(const Json& tag) {
  auto version = json_text(tag, "version");
  // The version text is the one member that reaches the page, so a tag without it is dropped; type
  // and date only steer the sort.
  if (!version || version->empty()) return std::nullopt;
  GameVersionTag out;
  out.version = *version;
  if (auto v = json_text(tag, "version_type")) out.version_type = *v;
  if (auto v = json_text(tag, "date")) out.date = *v;
  return out;
}

std::string modrinth_facets(const std::string& project_type, const std::string& version, const std::string& loader) {
  // Modrinth joins the outer entries with "and", so each condition gets an array of its own. Type
  // "mod", version "1.20.1" and loader "Fabric" give
  // [["project_type:mod"],["versions:1.20.1"],["categories:fabric"]].
  Json facets = Json::array();
  facets.push_back(Json::array({"project_type:" + project_type}));
  if (!version.empty()) facets.push_back(Json::array({"versions:" + version}));
  if (project_type == "mod" && !loader.empty()) facets.push_back(Json::array({"categories:" + text::to_lower(loader)}));
  // With the replace handler, invalid UTF-8 in an argument becomes U+FFFD; the default handler
  // would throw here.
  return facets.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string modrinth_search_url(const std::string& api, const std::string& query, const std::string& project_type,
                                const std::string& version, const std::string& loader, std::uint64_t limit) {
  return api + "/v2/search?query=" + text::percent_encode(query) +
         "&facets=" + text::percent_encode(modrinth_facets(project_type, version, loader)) +
         "&index=relevance&limit=" + std::to_string(std::min(limit, MODRINTH_MAX_LIMIT));
}

Result<std::size_t> choose_modrinth_version(const std::vector<ModrinthVersion>& versions,
                                            const std::string& project_type, const std::string& game_version,
                                            const std::string& loader) {
  const std::string lower_loader = text::to_lower(loader);
  const bool by_loader = filters_by_loader(project_type, lower_loader);
  // The first match wins and no dates are compared, so the order of the list decides which version
  // is installed.
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const ModrinthVersion& v = versions[i];
    if (!holds(v.game_versions, game_version)) continue;
    if (by_loader && std::none_of(v.loaders.begin(), v.loaders.end(),
                                  [&](const std::string& l) { return text::ascii_iequals(l, lower_loader); })) {
      continue;
    }
    return i;
  }
  // Reached only when nothing matched; this second scan just selects the message. If the list has
  // 1.20.1 for "forge" alone, asking for "fabric" on 1.20.1 names the loader, while asking for
  // 1.19 names only the game version.
  const bool game_version_known = std::any_of(
      versions.begin(), versions.end(), [&](const ModrinthVersion& v) { return holds(v.game_versions, game_version); });
  if (by_loader && game_version_known) return fail("нет версии " + loader + " для Minecraft " + game_version);
  return fail("нет версии для Minecraft " + game_version);
}

Result<ModrinthFile> choose_modrinth_file(const ModrinthVersion& version) {
  // This check must come first: front() on an empty vector is undefined.
  if (version.files.empty()) return fail(std::string(MODRINTH_NO_FILE));
  auto primary =
      std::find_if(version.files.begin(), version.files.end(), [](const ModrinthFile& f) { return f.primary; });
  return primary != version.files.end() ? *primary : version.files.front();
}

std::string modrinth_content_folder(const std::string& project_type) {
  if (project_type == "resourcepack") return "resourcepacks";
  if (project_type == "shader") return "shaderpacks";
  return "mods";
}

void sort_game_versions(std::vector<GameVersionTag>& tags) {
  // Tags equal in class and date keep the catalogue's order. A release dated 2023 comes before a
  // snapshot dated 2024, because the class is compared before the date. Both comparisons must stay
  // strict, since the sort requires that equal tags compare as false either way.
  std::stable_sort(tags.begin(), tags.end(), [](const GameVersionTag& a, const GameVersionTag& b) {
    const int ca = game_version_class(a.version_type), cb = game_version_class(b.version_type);
    if (ca != cb) return ca < cb;
    return a.date > b.date;  // byte order; a text that begins a longer one is the smaller
  });
}

Result<std::vector<ModrinthHit>> modrinth_search(std::string query, std::string projectType, std::string version,
                                                 std::string loader) {
  const std::string url =
      modrinth_search_url(constants::modrinth_api(), query, projectType, version, loader, MODRINTH_SEARCH_LIMIT);
  auto reply = net::get_json(url, SEARCH_TIMEOUT);
  if (!reply) return fail(reply.error());
  std::vector<ModrinthHit> hits;
  const Json* list = json_member(*reply, "hits");
  // A reply without a "hits" array counts as no results, not as a failure.
  if (list == nullptr || !list->is_array()) return hits;
  for (const Json& hit : *list) hits.push_back(read_modrinth_hit(hit));
  return hits;
}

Result<std::string> modrinth_install(std::string projectId, std::string version, std::string loader,
                                     std::optional<std::string> instanceId) {
  const std::string api = constants::modrinth_api();
  // Looked up first because the type decides both whether the loader filters versions and which
  // folder receives the file.
  const std::string project_type = project_type_of(api, projectId);

  auto listed = net::get_json(project_url(api, projectId) + "/version", VERSIONS_TIMEOUT);
  if (!listed) return fail(listed.error());
  std::vector<ModrinthVersion> versions;
  // Any other JSON leaves the list empty, which the chooser below turns into its message about the
  // game version.
  if (listed->is_array()) {
    for (const Json& v : *listed) versions.push_back(read_modrinth_version(v));
  }

  auto chosen = choose_modrinth_version(versions, project_type, version, loader);
  if (!chosen) return fail(chosen.error());
  // The index refers to this same vector, so the list must not be reordered or trimmed between the
  // two choices.
  auto file = choose_modrinth_file(versions[*chosen]);
  if (!file) return fail(file.error());
  // The reduced name, not the catalogue's own text, is used for saving and returned to the page.
  const std::string name = plain_file_name(file->filename, "file.bin");

  // The folder is touched only after a version and a file are chosen, so a failed choice creates
  // nothing on disk.
  auto folder = catalogue_target_folder(instanceId, modrinth_content_folder(project_type));
  if (!folder) return fail(folder.error());
  if (auto made = create_catalogue_folder(*folder); !made) return fail(made.error());
  if (auto saved = fetch_catalogue_file(file->url, *folder, name, file->sha1); !saved) return fail(saved.error());
  return name;
}

Result<std::vector<std::string>> get_modrinth_versions() {
  auto reply = net::get_json(constants::modrinth_api() + "/v2/tag/game_version", GAME_VERSIONS_TIMEOUT);
  if (!reply) return fail(reply.error());
  std::vector<GameVersionTag> tags;
  if (reply->is_array()) {
    for (const Json& item : *reply) {
      if (auto tag = read_game_version_tag(item)) tags.push_back(std::move(*tag));
    }
  }
  // Sorting has to happen before the loop below, which moves out the version texts and leaves type
  // and date behind.
  sort_game_versions(tags);
  std::vector<std::string> out;
  out.reserve(tags.size());
  for (GameVersionTag& tag : tags) out.push_back(std::move(tag.version));
  return out;
}

}  // namespace kivo
