/*
 * Installs OptiFine in two phases that share one OptiFineState. The lookup steps fill in either a
 * build to install or the id of a version already on disk, and install_optifine ends there if
 * nothing has to be fetched. Otherwise the install steps run in their listed order, which matters
 * because they feed each other: the game has to be on disk before its JSON is read, that JSON
 * shapes the new version's document, and the document then drives the libraries and natives.
 */
#include "install/optifine_install.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/net.hpp"
#include "core/paths.hpp"
#include "install/downloads.hpp"
#include "install/installers.hpp"
#include "install/library_downloads.hpp"
#include "install/loader_versions.hpp"
#include "install/natives.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t BUILD_LIST_TIMEOUT_SECONDS = 30;
constexpr std::uint64_t JAR_TIMEOUT_SECONDS = 900;

Status no_builds(const OptiFineState& state) {
  return fail(fmt::format("для Minecraft {} нет сборок OptiFine", state.game));
}

// A version whose JSON and jar are both regular files.
bool json_and_jar_present(const fs::path& root, const std::string& id) {
  return file_present(version_json_path(root, id)) && file_present(version_jar_path(root, id));
}

// The installed OptiFine versions of `game`, in the folder's listing order.
std::vector<std::string> installed_optifine_versions(const fs::path& root, const std::string& game) {
  std::vector<std::string> out;
  // Including "-OptiFine_" keeps the versions of "1.20.1" out of a search for "1.20".
  const std::string prefix = game + "-OptiFine_";
  std::error_code ec;
  // Construction and increment both report through ec, so a missing versions folder gives an empty
  // list instead of an exception, and an error midway keeps the names found so far.
  for (fs::directory_iterator it(versions_dir(root), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && json_and_jar_present(root, name)) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

namespace optifine {

Status fetch_build_list(const WorkContext& ctx, OptiFineState& state) {
  auto list = net::get_json(optifine_list_url(state.game, *ctx.services), BUILD_LIST_TIMEOUT_SECONDS);
  // The error is dropped so that choose_build can still fall back to an installed version. A null
  // Json is not an array, which best_optifine_build answers with nullptr, the same as for an empty
  // list.
  state.builds = list ? std::move(*list) : Json();
  return {};
}

Status choose_build(const WorkContext& ctx, OptiFineState& state) {
  if (const Json* best = best_optifine_build(state.builds)) {
    state.build = optifine_choice(*best, state.game);
    // Once the list has a best build, that one decides: if it is unusable the step fails, without
    // trying the next best or an installed version.
    return state.build ? Status{} : no_builds(state);
  }
  auto newest = newest_optifine_version(installed_optifine_versions(ctx.root, state.game));
  if (!newest) return no_builds(state);
  state.installed = std::move(*newest);
  return {};
}

Status ensure_game(const WorkContext& ctx, OptiFineState& state) {
  if (version_installed(ctx.root, state.game) && file_present(version_jar_path(ctx.root, state.game))) return {};
  ctx.status(fmt::format("предустанавливаю Minecraft {} для OptiFine...", state.game));
  return install_vanilla(ctx, state.game);
}

Status read_parent(const WorkContext& ctx, OptiFineState& state) {
  // Read from disk rather than passed along, so it works the same whether ensure_game found the
  // game or has just installed it.
  auto text = platform::read_file_bytes(version_json_path(ctx.root, state.game));
  if (!text) return fail(text.error());
  auto parent = net::parse_json(*text);
  if (!parent) return fail(parent.error());
  state.parent = std::move(*parent);
  return {};
}

Status fetch_jar(const WorkContext& ctx, OptiFineState& state) {
  const OptiFineChoice& build = *state.build;
  std::error_code ec;
  fs::create_directories(versions_dir(ctx.root) / build.id, ec);
  if (ec) return fail(platform::os_error_text(ec));
  ctx.status(fmt::format("скачиваю OptiFine {} {} в versions/{}...", build.type, build.patch, build.id));
  const fs::path jar = version_jar_path(ctx.root, build.id);
  auto st = fetch_scheduled(ctx, optifine_jar_url(state.game, build, *ctx.services), jar, JAR_TIMEOUT_SECONDS);
  if (!st) {
    // Whatever a failed download left at the jar's path is removed, because json_and_jar_present
    // looks only for the files and would count a partial jar as installed. The removal has its own
    // error code, and the download's error is what gets returned.
    std::error_code ignored;
    fs::remove(jar, ignored);
  }
  return st;
}

Status write_version_file(const WorkContext& ctx, OptiFineState& state) {
  // Written after the jar: on a first install, a run that stops earlier leaves no JSON, so the
  // next one does not take the version for installed.
  state.doc = optifine_version_json(state.build->id, state.game, state.parent, *ctx.services);
  return write_version_json(versions_dir(ctx.root), state.build->id, state.doc);
}

Status fetch_libraries(const WorkContext& ctx, OptiFineState& state) {
  ctx.status("скачиваю библиотеки OptiFine...");
  // The step succeeds whatever the download came to. extract_natives passes over jars that are not
  // there.
  download_libraries(ctx, state.doc);
  return {};
}

Status unpack_natives(const WorkContext& ctx, OptiFineState& state) {
  return extract_natives(ctx, state.doc, state.build->id);
}

}  // namespace optifine

const Steps<OptiFineState>& optifine_lookup_steps() {
  // A function-local static is built once, on first use, and lives until the program ends, so the
  // returned reference stays valid.
  static const Steps<OptiFineState> steps = {
      {"build-list", optifine::fetch_build_list},
      {"build", optifine::choose_build},
  };
  return steps;
}

const Steps<OptiFineState>& optifine_install_steps() {
  static const Steps<OptiFineState> steps = {
      {"game", optifine::ensure_game},
      {"parent", optifine::read_parent},
      {"jar", optifine::fetch_jar},
      {"version-json", optifine::write_version_file},
      {"libraries", optifine::fetch_libraries},
      {"natives", optifine::unpack_natives},
  };
  return steps;
}

Result<std::string> install_optifine(const WorkContext& ctx, const std::string& game) {
  OptiFineState state{.game = game};
  const std::string work = "install optifine " + game;
  if (auto st = run_steps(ctx, work, optifine_lookup_steps(), state); !st) return fail(st.error());
  // A successful lookup has set exactly one of the two: build when the mirror's list was usable,
  // installed otherwise.
  const std::string id = state.build ? state.build->id : state.installed;
  // Without a build the id came from the versions already on disk, so there is nothing to fetch.
  // With one, the install is skipped if its JSON and jar are both there.
  if (!state.build || json_and_jar_present(ctx.root, id)) {
    ctx.status("OptiFine уже установлен как отдельная версия: " + id);
    return id;
  }
  if (auto st = run_steps(ctx, work, optifine_install_steps(), state); !st) return fail(st.error());
  ctx.status("OptiFine установлен как отдельная версия: " + id);
  return id;
}

}  // namespace kivo
