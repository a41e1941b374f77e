/*
 * Answers Modrinth API requests from JSON fixtures that are loaded and checked once, at
 * construction. The constructor proves that the generated file bytes hash to the published digests
 * and moves the download addresses to the fake's own origin, so a version reply leads a client
 * back to the file route. Search and version listing share the same pattern: parse the query
 * string, refuse malformed parameters with a 400, then filter the fixture entries in order. After
 * construction only the set of tampered names changes, and a mutex guards it. The handlers hold a
 * pointer to the object, so it must outlive their use by the server.
 */
#include "support/fake_modrinth.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "accounts/microsoft_auth.hpp"
#include "core/digest.hpp"
#include "core/text.hpp"

namespace kivo::test {

namespace {

using nlohmann::json;

// Has no closing slash, so what remains of an address after cutting this prefix starts with "/".
constexpr std::string_view CDN_ORIGIN = "https://cdn.modrinth.com";

json load(const std::string& name) {
  std::ifstream in(modrinth_fixture_dir() + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing Modrinth fixture " + name);
  return json::parse(in);
}

// Each byte gives two lowercase digits, high half first: 0xAB becomes "ab". The constructor
// compares the result as text, so the fixture's digests must be lowercase too.
std::string sha512_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha512(), nullptr);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

Reply invalid_input(const std::string& description) {
  return Reply::json(json{{"error", "invalid_input"}, {"description", description}}, 400);
}

Reply not_found() {
  return Reply::json(
      json{{"error", "not_found"},
           {"description", "The requested item(s) were not found or no authorization to access the requested item(s)"}},
      404);
}

// None means the key is absent; a key given without a value yields an empty text, which callers
// may treat differently.
std::optional<std::string> param(const std::multimap<std::string, std::string>& params, const std::string& key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

// A JSON list of texts from a query parameter, or none when it is not one.
std::optional<std::vector<std::string>> text_list(const std::string& text) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, which is not an
  // array, so bad syntax and a wrong type both end in none.
  auto parsed = json::parse(text, nullptr, false);
  if (!parsed.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const json& item : parsed) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Covers fields holding a single text as well as those holding a list. The comparison is exact,
// including case, and any other type or a missing list entry counts as no match.
bool has_text(const json& field, const std::string& value) {
  if (field.is_string()) return field.get<std::string>() == value;
  if (field.is_array()) {
    return std::any_of(field.begin(), field.end(),
                       [&](const json& item) { return item.is_string() && item.get<std::string>() == value; });
  }
  return false;
}

// An empty `wanted` shares nothing, so the result is then false.
bool any_shared(const json& field, const std::vector<std::string>& wanted) {
  return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return has_text(field, w); });
}

// A key outside this set makes the whole request fail with a 400 instead of quietly matching
// nothing.
const std::set<std::string> kFacetKeys = {"project_type", "versions", "categories",  "project_id", "license",
                                          "author",       "title",    "client_side", "server_side"};

// Facets: a JSON array of OR groups (arrays of "key:value" texts), all groups joined by AND.
using Facets = std::vector<std::vector<std::pair<std::string, std::string>>>;

// On failure returns none and puts the reason in `why`, which becomes the description of the 400
// reply. For example, [["categories:fabric","categories:forge"],["versions:1.20.1"]] gives two
// groups, the first with two alternatives.
std::optional<Facets> parse_facets(const std::string& text, std::string& why) {
  auto parsed = json::parse(text, nullptr, false);
  if (!parsed.is_array()) {
    why = "Error while parsing facets: expected an array of arrays of strings";
    return std::nullopt;
  }
  Facets facets;
  for (const json& group : parsed) {
    if (!group.is_array()) {
      why = "Error while parsing facets: expected an array of strings";
      return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> ors;
    for (const json& facet : group) {
      if (!facet.is_string()) {
        why = "Error while parsing facets: expected a string";
        return std::nullopt;
      }
      const std::string f = facet.get<std::string>();
      const auto colon = f.find(':');
      if (colon == std::string::npos || !kFacetKeys.count(f.substr(0, colon))) {
        why = "Error while parsing facets: unknown facet " + f;
        return std::nullopt;
      }
      // Splits at the first colon only, so a value may itself contain colons.
      ors.emplace_back(f.substr(0, colon), f.substr(colon + 1));
    }
    facets.push_back(std::move(ors));
  }
  return facets;
}

// No groups at all lets every hit through, while an empty group matches no hit, because it offers
// no alternative that could hold. The contains check must come first: reading a missing key of a
// const json object is not allowed.
bool matches_facets(const json& hit, const Facets& facets) {
  return std::all_of(facets.begin(), facets.end(), [&](const auto& group) {
    return std::any_of(group.begin(), group.end(), [&](const auto& facet) {
      return hit.contains(facet.first) && has_text(hit[facet.first], facet.second);
    });
  });
}

bool matches_query(const json& hit, const std::string& query) {
  // The spaces between the fields keep a word from matching across the end of one and the start of
  // the next.
  const std::string haystack =
      text::to_lower(hit.value("title", "") + " " + hit.value("description", "") + " " + hit.value("slug", ""));
  // Splits on whitespace, so an empty query has no words and matches every hit. Words are found as
  // substrings: "craft" matches "Minecraft".
  std::istringstream words(text::to_lower(query));
  for (std::string word; words >> word;) {
    if (haystack.find(word) == std::string::npos) return false;
  }
  return true;
}

// The limit of nine digits keeps the value at or below 999999999, so stoull cannot overflow and
// throw. Signs, spaces and empty text are refused.
std::optional<std::uint64_t> whole_number(const std::string& text) {
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
  return std::stoull(text);
}

}  // namespace

std::string modrinth_fixture_dir() {
  return std::string(KIVO_SUPPORT_DIR) + "/modrinth";
}

std::multimap<std::string, std::string> parse_query(const std::string& raw) {
  std::multimap<std::string, std::string> out;
  std::size_t start = 0;
  // Pairs are cut at "&" and "=" before decoding, so an encoded %26 or %3D stays inside its value.
  // Empty pairs, as in "a=1&&b=2", are skipped, and a name without "=" gets an empty value.
  while (start <= raw.size() && !raw.empty()) {
    std::size_t end = raw.find('&', start);
    if (end == std::string::npos) end = raw.size();
    const std::string pair = raw.substr(start, end - start);
    const auto eq = pair.find('=');
    if (!pair.empty()) {
      out.emplace(percent_decode(pair.substr(0, eq)),
                  eq == std::string::npos ? "" : percent_decode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

FakeModrinth::FakeModrinth(std::string base)
    : base_(std::move(base)),
      projects_(load("projects.json")),
      versions_(load("versions.json")),
      search_index_(load("search_index.json")),
      game_versions_(load("game_versions.json")) {
  for (json& version : versions_) {
    for (json& file : version["files"]) {
      const std::string name = file["filename"];
      // Must be stored before file_bytes is called, which looks the size up here; otherwise it
      // would produce no bytes and the digest check would fail.
      sizes_[name] = file["size"].get<std::size_t>();
      const std::string bytes = file_bytes(name);
      if (file["hashes"]["sha1"] != digest_hex(DigestKind::sha1, bytes) ||
          file["hashes"]["sha512"] != sha512_hex(bytes)) {
        throw std::runtime_error("versions.json: the published digests of " + name + " are not those of its bytes");
      }
      std::string url = file["url"];
      if (!url.starts_with(CDN_ORIGIN)) throw std::runtime_error("versions.json: " + name + " is not on the CDN");
      // Keeps the path, so CDN_ORIGIN + "/data/x/f.jar" becomes base_ + "/data/x/f.jar", which the
      // "/data/" route answers. A base ending in a slash would double it.
      file["url"] = base_ + url.substr(CDN_ORIGIN.size());
    }
  }
}

// Repeats the name and a newline, then cuts to the size: "a.jar" with size 8 gives "a.jar", a
// newline and "a.". The newline keeps the unit from being empty, so the loop ends for any name. An
// unknown name yields no bytes.
std::string FakeModrinth::file_bytes(const std::string& filename) const {
  auto it = sizes_.find(filename);
  const std::size_t size = it == sizes_.end() ? 0 : it->second;
  const std::string unit = filename + "\n";
  std::string out;
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}

void FakeModrinth::tamper(const std::string& filename) {
  std::lock_guard lock(mutex_);
  tampered_.insert(filename);
}

// The pointer refers into projects_, which does not change after construction, so it stays valid
// as long as the fake does.
const json* FakeModrinth::find_project(const std::string& id_or_slug) const {
  for (const json& p : projects_) {
    if (p["id"] == id_or_slug || p["slug"] == id_or_slug) return &p;
  }
  return nullptr;
}

void FakeModrinth::serve(FakeServer& server) {
  server.on("GET", "/v2/search", [this](const RecordedRequest& r) { return search(r); });
  server.on("GET", "/v2/tag/game_version", Reply::json(game_versions_));
  server.on_prefix("GET", "/v2/project/", [this](const RecordedRequest& r) { return project_route(r); });
  server.on_prefix("GET", "/data/", [this](const RecordedRequest& r) { return file_route(r); });
}

Reply FakeModrinth::search(const RecordedRequest& r) const {
  const auto params = parse_query(r.query);
  const std::string query = param(params, "query").value_or("");
  Facets facets;
  // An empty facets parameter counts as absent here, whereas an empty loaders or game_versions
  // parameter is refused in project_route.
  if (auto text = param(params, "facets"); text && !text->empty()) {
    std::string why;
    auto parsed = parse_facets(*text, why);
    if (!parsed) return invalid_input(why);
    facets = std::move(*parsed);
  }
  const std::string index = param(params, "index").value_or("relevance");
  static const std::map<std::string, std::string> kSortKeys = {{"relevance", ""},
                                                               {"downloads", "downloads"},
                                                               {"follows", "follows"},
                                                               {"newest", "date_created"},
                                                               {"updated", "date_modified"}};
  auto sort_key = kSortKeys.find(index);
  if (sort_key == kSortKeys.end()) return invalid_input("Invalid index: " + index);
  auto offset = whole_number(param(params, "offset").value_or("0"));
  auto limit = whole_number(param(params, "limit").value_or("10"));
  if (!offset || !limit) return invalid_input("Invalid offset or limit");

  std::vector<json> found;
  for (const json& hit : search_index_) {
    if (matches_query(hit, query) && matches_facets(hit, facets)) found.push_back(hit);
  }
  if (!sort_key->second.empty()) {
    const std::string key = sort_key->second;
    // Sorts in descending order, with ties left in fixture order. Relevance has an empty key and
    // skips this step. Every hit must carry the sort field, since it is read without a check.
    std::stable_sort(found.begin(), found.end(), [&](const json& a, const json& b) { return a[key] > b[key]; });
  }
  // A limit of 250 is cut to 100, and the reply reports the 100. An offset past the end gives an
  // empty page, while total_hits still counts all matches before paging.
  const std::size_t take_limit = std::min<std::uint64_t>(*limit, 100);
  json hits = json::array();
  for (std::size_t i = *offset; i < found.size() && hits.size() < take_limit; ++i) hits.push_back(found[i]);
  return Reply::json(json{{"hits", hits}, {"offset", *offset}, {"limit", take_limit}, {"total_hits", found.size()}});
}

Reply FakeModrinth::project_route(const RecordedRequest& r) const {
  std::string rest = r.path.substr(std::string_view("/v2/project/").size());
  const bool version_list = rest.ends_with("/version");
  // Turns "abc/version" into "abc". A slash still left after this means a deeper path, which gets
  // a 404.
  if (version_list) rest.resize(rest.size() - std::string_view("/version").size());
  if (rest.empty() || rest.find('/') != std::string::npos) return not_found();
  const json* project = find_project(rest);
  if (project == nullptr) return not_found();
  if (!version_list) return Reply::json(*project);

  const auto params = parse_query(r.query);
  std::optional<std::vector<std::string>> loaders, game_versions;
  if (auto text = param(params, "loaders")) {
    loaders = text_list(*text);
    if (!loaders) return invalid_input("Invalid loaders: expected a JSON array of strings");
  }
  if (auto text = param(params, "game_versions")) {
    game_versions = text_list(*text);
    if (!game_versions) return invalid_input("Invalid game_versions: expected a JSON array of strings");
  }
  std::optional<bool> featured;
  if (auto text = param(params, "featured")) {
    if (*text != "true" && *text != "false") return invalid_input("Invalid featured: expected true or false");
    featured = *text == "true";
  }
  json list = json::array();
  for (const json& v : versions_) {
    if (v["project_id"] != (*project)["id"]) continue;
    // An absent parameter does not filter, but a given empty list "[]" excludes every version.
    // Within one list a single shared entry is enough; the separate filters must all pass.
    if (loaders && !any_shared(v["loaders"], *loaders)) continue;
    if (game_versions && !any_shared(v["game_versions"], *game_versions)) continue;
    if (featured && v["featured"] != *featured) continue;
    list.push_back(v);
  }
  return Reply::json(list);
}

Reply FakeModrinth::file_route(const RecordedRequest& r) const {
  // Only the last path segment selects the file; the project and version segments are not checked.
  // File names therefore have to be unique across the fixture.
  const std::string name = r.path.substr(r.path.rfind('/') + 1);
  if (!sizes_.count(name)) return Reply::status_only(404);
  std::string bytes = file_bytes(name);
  {
    std::lock_guard lock(mutex_);
    // Flips one bit of the first byte, for example "f" to "F". The length stays as published, so
    // only a digest check can notice the change, and file_bytes itself keeps returning the
    // untouched content.
    if (tampered_.count(name) && !bytes.empty()) bytes[0] = static_cast<char>(bytes[0] ^ 0x20);
  }
  return Reply::bytes(std::move(bytes), name.ends_with(".jar") ? "application/java-archive" : "application/zip");
}

}  // namespace kivo::test
