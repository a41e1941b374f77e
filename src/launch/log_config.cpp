/*
 * Finds the logging configuration in the version metadata, puts its file in place and builds the
 * JVM argument for it. The LogConfigFile from log_config_of() feeds the other functions:
 * ensure_log_config() has to succeed before the path is handed to the game.
 */
#include "launch/log_config.hpp"

#include "core/fetch.hpp"
#include "core/paths.hpp"
#include "install/downloads.hpp"
#include "install/sources.hpp"

namespace kivo {

namespace {

constexpr std::string_view PATH_PLACEHOLDER = "${path}";

}  // namespace

std::optional<LogConfigFile> log_config_of(const std::vector<Json>& chain) {
  for (const Json& doc : chain) {
    const Json& client = json_member_or_null(json_member_or_null(doc, "logging"), "client");
    const Json& file = json_member_or_null(client, "file");
    auto argument = json_text(client, "argument");
    auto id = json_text(file, "id");
    auto url = json_text(file, "url");
    // The id becomes a file name below log_configs, so it may not hold a path. An incomplete entry
    // does not end the search; the next document of the chain is tried.
    if (!argument || argument->find(PATH_PLACEHOLDER) == std::string::npos || !id || !is_plain_name(*id) || !url)
      continue;
    return LogConfigFile{.id = *id,
                         .url = *url,
                         .sha1 = json_member_or_null(file, "sha1"),
                         .size = json_member_or_null(file, "size"),
                         .argument = *argument};
  }
  return std::nullopt;
}

std::filesystem::path log_config_path(const std::filesystem::path& root, const LogConfigFile& file) {
  return assets_dir(root) / "log_configs" / file.id;
}

Status ensure_log_config(const WorkContext& ctx, const LogConfigFile& file) {
  const auto target = log_config_path(ctx.root, file);
  const std::string url = mirror_url(ctx.mirror, file.url, *ctx.services);
  // A file that no longer matches is removed by the check and fetched anew.
  if (file_present(target) && verify_download(target, url, file.sha1, file.size)) return {};
  return fetch_scheduled(ctx, url, target, 60, expected_file(file.sha1, file.size));
}

std::string log_config_argument(const LogConfigFile& file, const std::filesystem::path& path) {
  std::string out = file.argument;
  const std::string value = path_text(path);
  // Continues behind the inserted path, so a path that itself contains "${path}" is not expanded
  // again and the loop ends.
  for (std::size_t at = out.find(PATH_PLACEHOLDER); at != std::string::npos;
       at = out.find(PATH_PLACEHOLDER, at + value.size()))
    out.replace(at, PATH_PLACEHOLDER.size(), value);
  return out;
}

}  // namespace kivo
