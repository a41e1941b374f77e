#include "install/loader_files.hpp"

#include <system_error>

#include "core/paths.hpp"
#include "install/downloads.hpp"
#include "install/loader_versions.hpp"
#include "platform/os_error.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t CLIENT_JAR_TIMEOUT_SECONDS = 600;
constexpr std::uint64_t INSTALLER_TIMEOUT_SECONDS = 900;
// The installer's name carries a fresh random 32-bit number: 8 hex digits.
constexpr std::size_t INSTALLER_NAME_DIGITS = 8;

}  // namespace

Status fetch_client_jar_from(const WorkContext& ctx, const std::string& id, const Json& client, std::string_view url) {
  const fs::path jar = version_jar_path(ctx.root, id);
  auto st = fetch_scheduled(ctx, url, jar, CLIENT_JAR_TIMEOUT_SECONDS,
                            expected_file(json_member_or_null(client, "sha1"), json_member_or_null(client, "size")));
  if (!st) {
    std::error_code ignored;
    fs::remove(jar, ignored);
  }
  return st;
}

Status fetch_named_client_jar(const WorkContext& ctx, const std::string& id, const Json& doc) {
  const Json* client = named_client_jar(doc);
  if (client == nullptr) return {};
  return fetch_client_jar_from(ctx, id, *client, client->at("url").get_ref<const std::string&>());
}

Result<platform::ScratchFile> download_installer(const WorkContext& ctx, std::string_view url,
                                                 std::string_view prefix) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return fail(platform::os_error_text(ec));
  auto file = platform::ScratchFile::create(temp, prefix, ".jar", INSTALLER_NAME_DIGITS);
  if (!file) return fail(file.error());
  // The download lands beside the reserved name and is renamed over it when complete;
  // the file goes with the returned object, and with it on every failure.
  if (auto st = fetch_scheduled(ctx, url, file->path(), INSTALLER_TIMEOUT_SECONDS); !st) return fail(st.error());
  return std::move(*file);
}

}  // namespace kivo
