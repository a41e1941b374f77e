/*
 * Installs one version of the plain game by passing a shared VanillaState through nine functions,
 * in the order of the table at the end. The manifest yields the metadata address, the metadata
 * document then drives the jar, the version file, the asset index, the libraries and the natives,
 * and the index drives the asset objects. A function relies on the state fields that earlier ones
 * filled, so running one alone means preparing those fields first. The two asset steps are marked
 * to let the install go on when they fail.
 */
#include "install/vanilla_steps.hpp"

#include <atomic>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/net.hpp"
#include "core/paths.hpp"
#include "install/assets.hpp"
#include "install/downloads.hpp"
#include "install/library_downloads.hpp"
#include "install/loader_files.hpp"
#include "install/loader_versions.hpp"
#include "install/natives.hpp"
#include "install/sources.hpp"
#include "platform/files.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MANIFEST_TIMEOUT_SECONDS = 30;
constexpr std::uint64_t VERSION_META_TIMEOUT_SECONDS = 120;
constexpr std::uint64_t ASSET_INDEX_TIMEOUT_SECONDS = 300;
constexpr std::uint64_t ASSET_OBJECT_TIMEOUT_SECONDS = 300;

// Serves both as the status line of the asset index step and as the label of the object progress
// reports, so the text stays the same across the two steps.
constexpr std::string_view ASSETS_STATUS = "скачиваю ресурсы...";

Result<std::string> read_text_file(const fs::path& path) {
  return platform::read_file_bytes(path);
}

}  // namespace

namespace vanilla {

Status fetch_manifest(const WorkContext& ctx, VanillaState& state) {
  auto manifest = net::get_json(ctx.services->version_manifest_url, MANIFEST_TIMEOUT_SECONDS);
  if (!manifest) return fail(manifest.error());
  state.manifest = std::move(*manifest);
  return {};
}

Status find_version_entry(const WorkContext&, VanillaState& state) {
  auto url = manifest_version_url(state.manifest, state.version);
  if (!url) return fail(fmt::format("версия {} не найдена в манифесте", state.version));
  state.metadata_url = std::move(*url);
  return {};
}

Status fetch_version_metadata(const WorkContext& ctx, VanillaState& state) {
  auto doc = net::get_json(mirror_url(ctx.mirror, state.metadata_url, *ctx.services), VERSION_META_TIMEOUT_SECONDS);
  if (!doc) return fail(doc.error());
  state.doc = std::move(*doc);
  return {};
}

Status fetch_client_jar(const WorkContext& ctx, VanillaState& state) {
  const Json* client = named_client_jar(state.doc);
  // A document that names no client jar is not an error: the step succeeds without a status line
  // and the version file is still written next.
  if (client == nullptr) return {};
  ctx.status(fmt::format("версия {}: скачиваю jar...", state.version));
  // Both at() and get_ref() throw on a missing or non-text "url", so this line relies on
  // named_client_jar returning a record that has one.
  const std::string& url = client->at("url").get_ref<const std::string&>();
  return fetch_client_jar_from(ctx, state.version, *client,
                               resolve_client_jar_url(ctx.mirror, state.version, url, *ctx.services));
}

Status write_version_file(const WorkContext& ctx, VanillaState& state) {
  return write_version_json(versions_dir(ctx.root), state.version, state.doc);
}

Status fetch_asset_index(const WorkContext& ctx, VanillaState& state) {
  ctx.status(std::string(ASSETS_STATUS));
  auto record = asset_index_record(state.doc);
  if (!record) return {};
  const fs::path index_path = assets_dir(ctx.root) / "indexes" / (record->id + ".json");
  std::error_code ec;
  fs::create_directories(index_path.parent_path(), ec);
  // An index already on disk is used without a new fetch or check. With neither a file nor an
  // address, nothing is fetched and the step still succeeds.
  if (!file_present(index_path) && record->url) {
    std::string url = mirror_url(ctx.mirror, *record->url, *ctx.services);
    if (auto st = fetch_scheduled(ctx, url, index_path, ASSET_INDEX_TIMEOUT_SECONDS,
                                  expected_file(record->sha1, record->size));
        !st) {
      return st;
    }
  }
  // Set only when the file is really there. Left empty, it makes fetch_asset_objects return
  // success at once.
  if (file_present(index_path)) state.asset_index = index_path;
  return {};
}

Status fetch_asset_objects(const WorkContext& ctx, VanillaState& state) {
  if (!state.asset_index) return {};
  auto text = read_text_file(*state.asset_index);
  if (!text) return fail(fmt::format("asset index {}: {}", state.asset_index->string(), text.error()));
  auto index = net::parse_json(*text);
  if (!index) return fail(fmt::format("asset index {}: {}", state.asset_index->string(), index.error()));
  auto objects = asset_objects(*index);
  if (!objects) return fail(fmt::format("asset index {}: no \"objects\"", state.asset_index->string()));

  const fs::path objects_dir = assets_dir(ctx.root) / "objects";
  const auto total = static_cast<std::int64_t>(objects->size());
  // Jobs may run at the same time, so the failure count is atomic, while the progress count is a
  // plain integer guarded by the mutex.
  std::atomic<std::size_t> failed{0};
  std::mutex progress_mutex;
  std::int64_t done = 0;
  auto fetch_object = [&](std::size_t i) {
    const AssetObjectRef& object = (*objects)[i];
    // A malformed hash is passed over without counting as a failure. The check must come before
    // the path is built, since the hash becomes a folder and a file name: "ab12..." is stored as
    // objects/ab/ab12...
    if (!is_sha1_hex(object.hash)) return;
    fs::path target = objects_dir / object.hash.substr(0, 2) / object.hash;
    if (file_present(target)) return;
    // One try per size the names give, until one verifies.
    for (const std::optional<std::int64_t>& size : object.sizes) {
      // The hash is required in every try; the length only when the index gives a non-negative
      // one. With sizes 100 and 120 for one hash, the first try expects 100 bytes and the second
      // 120.
      ExpectedFile expected{.size = std::nullopt, .sha1 = object.hash};
      if (size && *size >= 0) expected.size = static_cast<std::uint64_t>(*size);
      if (fetch_verified(asset_object_url(ctx.mirror, object.hash, *ctx.services), target, ASSET_OBJECT_TIMEOUT_SECONDS,
                         expected, ctx.stop))
        return;
      // After a stop the remaining sizes are not tried. The object then counts as failed, but the
      // stop check after the transfers returns before that count is shown.
      if (ctx.stopped()) break;
    }
    ++failed;
  };
  auto job = [&](std::size_t i) {
    fetch_object(i);
    if (!ctx.progress) return;
    // Counting and reporting under one lock keeps the reported numbers rising by one and the
    // reports from overlapping. Skipped and failed objects are counted too, so a full run ends at
    // the total.
    std::lock_guard lock(progress_mutex);
    ctx.report(++done, total, std::string(ASSETS_STATUS));
  };
  // The stop is checked before the closing lines, so an interrupted run does not announce that the
  // assets are loaded.
  if (run_transfers(ctx, objects->size(), job).stopped || ctx.stopped()) return WorkContext::stop_failure();
  if (failed > 0) ctx.status(fmt::format("не удалось скачать ассетов: {}", failed.load()));
  ctx.status("ассеты загружены");
  return {};
}

Status fetch_libraries(const WorkContext& ctx, VanillaState& state) {
  ctx.status("скачиваю библиотеки...");
  download_libraries(ctx, state.doc);
  // Failed libraries do not fail the step, so a stop has to be asked for separately here;
  // otherwise the natives step would follow.
  if (ctx.stopped()) return WorkContext::stop_failure();
  return {};
}

Status unpack_natives(const WorkContext& ctx, VanillaState& state) {
  ctx.status("распаковываю natives...");
  return extract_natives(ctx, state.doc, state.version);
}

}  // namespace vanilla

const Steps<VanillaState>& vanilla_install_steps() {
  // Built on the first call and shared by later ones. The order follows the data: moved before
  // "manifest", for example, "version-entry" would search an empty JSON value and report the
  // version as not found.
  static const Steps<VanillaState> steps = {
      {"manifest", vanilla::fetch_manifest},
      {"version-entry", vanilla::find_version_entry},
      {"version-metadata", vanilla::fetch_version_metadata},
      {"client-jar", vanilla::fetch_client_jar},
      {"version-json", vanilla::write_version_file},
      {"asset-index", vanilla::fetch_asset_index, OnFailure::goes_on, "не удалось скачать индекс ассетов: "},
      {"asset-objects", vanilla::fetch_asset_objects, OnFailure::goes_on},
      {"libraries", vanilla::fetch_libraries},
      {"natives", vanilla::unpack_natives},
  };
  return steps;
}

}  // namespace kivo
