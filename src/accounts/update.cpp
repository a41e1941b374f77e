/*
 * Asks the update bases one after another for their manifest and returns what the first readable
 * one says. read_update_manifest turns the text into an UpdateInfo, using update_download_path and
 * push_candidate_url to list download addresses on all bases. Failures are gathered line by line
 * and reported only when no base has answered.
 */
#include "accounts/update.hpp"

#include <algorithm>

#include "core/constants.hpp"
#include "core/json_value.hpp"
#include "core/net.hpp"

namespace kivo {

namespace {

constexpr std::uint64_t MANIFEST_TIMEOUT = 12;
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

std::string_view without_trailing_slashes(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return base;
}

}  // namespace

const json::Record<UpdateInfo>& json_record(json::Tag<UpdateInfo>) {
  static const json::Record<UpdateInfo> record = {
      "UpdateInfo",
      {
          json::field("version", &UpdateInfo::version),
          json::field("notes", &UpdateInfo::notes),
          json::field("urls", &UpdateInfo::urls),
          json::field("error", &UpdateInfo::error),
      },
  };
  return record;
}

void push_candidate_url(std::string_view path, std::string_view base, std::vector<std::string>& urls) {
  std::string url(without_trailing_slashes(base));
  if (!path.starts_with('/')) url += '/';
  url += path;
  // The linear search keeps the list free of repeats while preserving order, which ranks the
  // addresses.
  if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(std::move(url));
}

std::string update_download_path(const std::optional<std::string>& url) {
  if (!url) return std::string(DEFAULT_UPDATE_PATH);
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!url->starts_with(scheme)) continue;
    // The search starts behind the scheme so that its own "//" is not found: "host/a/b.exe" after
    // the scheme gives "/a/b.exe".
    const std::size_t slash = url->find('/', scheme.size());
    return slash == std::string::npos ? *url : url->substr(slash);
  }
  return *url;
}

std::optional<UpdateInfo> read_update_manifest(std::string_view body, std::string_view base,
                                               const std::vector<std::string>& bases) {
  if (body.starts_with(UTF8_BOM)) body.remove_prefix(UTF8_BOM.size());
  auto manifest = net::parse_json(body);
  if (!manifest || !manifest->is_object()) return std::nullopt;

  UpdateInfo info;
  info.version = json_text(*manifest, "version").value_or("");
  info.notes = json_text(*manifest, "notes").value_or("");
  std::optional<std::string> url = json_text(*manifest, "url");
  // An empty url is treated as a missing one, so the default path is used.
  if (url && url->empty()) url.reset();

  const std::string path = update_download_path(url);
  // The base that answered goes in first. check_update takes it from the same list, so the loop
  // meets it again and the duplicate check drops the second copy.
  push_candidate_url(path, base, info.urls);
  for (const std::string& other : bases) push_candidate_url(path, other, info.urls);
  if (url && std::find(info.urls.begin(), info.urls.end(), *url) == info.urls.end()) info.urls.push_back(*url);
  return info;
}

UpdateInfo check_update() {
  const std::vector<std::string> bases = constants::update_bases();
  std::string lines;
  for (const std::string& base : bases) {
    const std::string address = std::string(without_trailing_slashes(base)) + "/version.json";
    std::string line;
    if (auto body = net::get_text(address, MANIFEST_TIMEOUT); !body) {
      line = base + ": " + body.error();
    } else if (auto info = read_update_manifest(*body, base, bases)) {
      // Any JSON object ends the search, even one without a version, which then stays empty. Later
      // bases are not asked and versions are not compared.
      return std::move(*info);
    } else {
      line = base + ": некорректный version.json";
    }
    // The line break goes only between entries, so the text neither starts nor ends with an empty
    // line.
    lines += lines.empty() ? line : "\n" + line;
  }
  UpdateInfo failed;
  failed.error = "не удалось проверить обновления:\n" + lines;
  return failed;
}

}  // namespace kivo
