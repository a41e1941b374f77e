#include "install/installers.hpp"

#include <atomic>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "core/net.hpp"
#include "core/paths.hpp"
#include "install/assets.hpp"
#include "install/library_downloads.hpp"
#include "install/loader_versions.hpp"
#include "install/natives.hpp"
#include "install/sources.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MANIFEST_TIMEOUT_SECONDS = 30;
constexpr std::uint64_t VERSION_META_TIMEOUT_SECONDS = 120;
constexpr std::uint64_t CLIENT_JAR_TIMEOUT_SECONDS = 600;
constexpr std::uint64_t ASSET_INDEX_TIMEOUT_SECONDS = 300;
constexpr std::uint64_t ASSET_OBJECT_TIMEOUT_SECONDS = 300;

const Json& member_or_null(const Json& value, std::string_view key) {
  static const Json null;
  const Json* m = json_member(value, key);
  return m != nullptr ? *m : null;
}

// Step 4: the client jar, always fetched, verified before it replaces what is there.
// A failed fetch leaves no jar behind, so an old one never passes for the new version.
Status install_client_jar(const std::string& version, const VersionJson& doc, const InstallLog& log,
                          const AppConfig& settings, const Services& services) {
  const Json& client = member_or_null(member_or_null(doc, "downloads"), "client");
  auto url = json_text(client, "url");
  if (!url || url->empty()) return {};
  log(fmt::format("версия {}: скачиваю jar...", version));
  std::string source = resolve_client_jar_url(settings.mirror, version, *url, services);
  fs::path jar = version_jar_path(version);
  auto st = fetch_verified(source, jar, CLIENT_JAR_TIMEOUT_SECONDS,
                           expected_file(member_or_null(client, "sha1"), member_or_null(client, "size")));
  if (!st) {
    std::error_code ignored;
    fs::remove(jar, ignored);
  }
  return st;
}

// Steps 7 and 8: the asset index and its objects. Never ends the install.
void install_assets(const VersionJson& doc, const InstallLog& log, const AppConfig& settings,
                    const Services& services) {
  auto record = asset_index_record(doc);
  if (!record) return;
  const fs::path assets = assets_dir();
  const fs::path index_path = assets / "indexes" / (record->id + ".json");
  std::error_code ec;
  fs::create_directories(index_path.parent_path(), ec);
  if (!file_present(index_path) && record->url) {
    std::string url = mirror_url(settings.mirror, *record->url, services);
    if (auto st =
            fetch_verified(url, index_path, ASSET_INDEX_TIMEOUT_SECONDS, expected_file(record->sha1, record->size));
        !st) {
      log(fmt::format("не удалось скачать индекс ассетов: {}", st.error()));
      return;
    }
  }
  if (!file_present(index_path)) return;

  auto text = [&]() -> Result<std::string> {
    std::ifstream in(index_path, std::ios::binary);
    if (!in) return fail("unreadable");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  if (!text) return;
  auto index = net::parse_json(*text);
  if (!index) return;
  auto objects = asset_objects(*index);
  if (!objects) return;

  const fs::path objects_dir = assets / "objects";
  std::atomic<std::size_t> failed{0};
  run_bounded(objects->size(), DOWNLOAD_PERMITS, [&](std::size_t i) {
    const AssetObjectRef& object = (*objects)[i];
    if (!is_sha1_hex(object.hash)) return;
    fs::path target = objects_dir / object.hash.substr(0, 2) / object.hash;
    if (file_present(target)) return;
    ExpectedFile expected{.size = std::nullopt, .sha1 = object.hash};
    if (object.size && *object.size >= 0) expected.size = static_cast<std::uint64_t>(*object.size);
    if (!fetch_verified(asset_object_url(settings.mirror, object.hash, services), target, ASSET_OBJECT_TIMEOUT_SECONDS,
                        expected)) {
      ++failed;
    }
  });
  if (failed > 0) log(fmt::format("не удалось скачать ассетов: {}", failed.load()));
  log("ассеты загружены");
}

}  // namespace

Status install_vanilla(const std::string& version, const InstallLog& log, const AppConfig& settings,
                       const PlatformFacts& facts) {
  return install_vanilla(version, log, settings, facts, *constants::current());
}

Status install_vanilla(const std::string& version, const InstallLog& log, const AppConfig& settings,
                       const PlatformFacts& facts, const Services& services) {
  auto manifest = net::get_json(services.version_manifest_url, MANIFEST_TIMEOUT_SECONDS);
  if (!manifest) return fail(manifest.error());
  auto entry_url = manifest_version_url(*manifest, version);
  if (!entry_url) return fail(fmt::format("версия {} не найдена в манифесте", version));
  auto doc = net::get_json(mirror_url(settings.mirror, *entry_url, services), VERSION_META_TIMEOUT_SECONDS);
  if (!doc) return fail(doc.error());

  if (auto st = install_client_jar(version, *doc, log, settings, services); !st) return st;
  if (auto st = write_version_json(version, *doc); !st) return st;

  log("скачиваю ресурсы...");
  install_assets(*doc, log, settings, services);

  log("скачиваю библиотеки...");
  download_libraries(settings, *doc, log, facts, services);

  log("распаковываю natives...");
  return extract_natives(*doc, version, facts);
}

Result<std::string> install_version(const std::string& version, const std::string& loader, const InstallLog& log,
                                    const AppConfig& settings, const PlatformFacts& facts) {
  if (loader == "forge" || loader == "fabric" || loader == "neoforge" || loader == "optifine") {
    return fail(fmt::format("установка загрузчика {} пока недоступна", loader));
  }
  if (version_installed(version)) {
    log(fmt::format("версия {} уже установлена — пропускаю установку.", version));
    return version;
  }
  log(fmt::format("устанавливаю версию {}...", version));
  if (auto st = install_vanilla(version, log, settings, facts); !st) return fail(st.error());
  return version;
}

}  // namespace kivo
