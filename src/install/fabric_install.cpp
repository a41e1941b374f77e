/*
 * Installs Fabric by running two lists of steps over one FabricState. The look-up steps check
 * support, put the plain game version in place and fill in the loader version and the id; the
 * install steps fetch the profile and derive the client jar, version JSON, libraries and natives
 * from it. Each step reads fields that earlier ones have set, so the order of the lists is part of
 * the contract. install_fabric looks between the two lists whether the id is already installed.
 */
#include "install/fabric_install.hpp"

#include <fmt/format.h>

#include "core/net.hpp"
#include "core/paths.hpp"
#include "install/fabric_meta.hpp"
#include "install/installers.hpp"
#include "install/library_downloads.hpp"
#include "install/loader_files.hpp"
#include "install/loader_versions.hpp"
#include "install/natives.hpp"

namespace kivo {

namespace {

constexpr std::uint64_t SUPPORT_TIMEOUT_SECONDS = 30;
constexpr std::uint64_t LOADER_LIST_TIMEOUT_SECONDS = 30;
constexpr std::uint64_t PROFILE_TIMEOUT_SECONDS = 60;

Status unsupported(const FabricState& state) {
  return fail(fmt::format("Fabric не поддерживает версию {}", state.game));
}

// A support answer: any failure (HTTP, JSON) counts as no answer.
bool supports(const std::string& url) {
  auto list = net::get_json(url, SUPPORT_TIMEOUT_SECONDS);
  return list && fabric_list_supports(*list);
}

}  // namespace

namespace fabric {

Status check_support(const WorkContext& ctx, FabricState& state) {
  const std::string suffix = fabric_support_suffix(state.game);
  if (supports(fabric_meta_url(ctx.mirror, suffix, *ctx.services))) return {};
  // A second request makes sense only if the first went to the mirror, as otherwise it would
  // repeat the same address. A stop request skips it too.
  if (mirror_selected(ctx.mirror) && !ctx.stopped() && supports(ctx.services->fabric_meta_url + suffix)) return {};
  return unsupported(state);
}

Status ensure_game(const WorkContext& ctx, FabricState& state) {
  // This runs before find_loader, so the plain game version stays installed even when no loader is
  // found afterwards; none of the steps here removes it.
  if (version_installed(ctx.root, state.game)) return {};
  ctx.status(fmt::format("предустанавливаю Minecraft {} для Fabric...", state.game));
  return install_vanilla(ctx, state.game);
}

Status find_loader(const WorkContext& ctx, FabricState& state) {
  auto list = net::get_json(fabric_meta_url(ctx.mirror, fabric_loader_list_suffix(state.game), *ctx.services),
                            LOADER_LIST_TIMEOUT_SECONDS);
  if (!list) return fail(list.error());
  auto loader = fabric_loader_version(*list);
  if (!loader) return unsupported(state);
  auto id = fabric_version_id(*loader, state.game);
  if (!id) return unsupported(state);
  // Both fields are set only after the id has been made, so a failure leaves the state untouched.
  // The loader text is moved last because fabric_version_id still needs it.
  state.loader = std::move(*loader);
  state.id = std::move(*id);
  return {};
}

Status fetch_profile(const WorkContext& ctx, FabricState& state) {
  auto profile = net::get_json(fabric_profile_url(state.game, state.loader, *ctx.services), PROFILE_TIMEOUT_SECONDS);
  if (!profile) return fail(profile.error());
  state.profile = std::move(*profile);
  return {};
}

Status fetch_client_jar(const WorkContext& ctx, FabricState& state) {
  return fetch_named_client_jar(ctx, state.id, state.profile);
}

Status write_version_file(const WorkContext& ctx, FabricState& state) {
  return write_version_json(versions_dir(ctx.root), state.id, state.profile);
}

Status fetch_libraries(const WorkContext& ctx, FabricState& state) {
  ctx.status("скачиваю библиотеки Fabric...");
  // No outcome of the downloads is passed on: the step reports success even if a library could not
  // be fetched, and the natives step follows.
  download_libraries(ctx, state.profile);
  return {};
}

Status unpack_natives(const WorkContext& ctx, FabricState& state) {
  return extract_natives(ctx, state.profile, state.id);
}

}  // namespace fabric

const Steps<FabricState>& fabric_lookup_steps() {
  static const Steps<FabricState> steps = {
      {"support", fabric::check_support},
      {"game", fabric::ensure_game},
      {"loader-version", fabric::find_loader},
  };
  return steps;
}

const Steps<FabricState>& fabric_install_steps() {
  // The profile comes first because the other four steps read state.profile. The client jar
  // precedes the version JSON, since that file is what makes the version count as installed.
  static const Steps<FabricState> steps = {
      {"profile", fabric::fetch_profile},           {"client-jar", fabric::fetch_client_jar},
      {"version-json", fabric::write_version_file}, {"libraries", fabric::fetch_libraries},
      {"natives", fabric::unpack_natives},
  };
  return steps;
}

Result<std::string> install_fabric(const WorkContext& ctx, const std::string& game) {
  FabricState state{.game = game};
  const std::string work = "install fabric " + game;
  if (auto st = run_steps(ctx, work, fabric_lookup_steps(), state); !st) return fail(st.error());
  // This check cannot come before the look-up, because the id contains the loader version: loader
  // 0.15.0 for game 1.20.1 gives fabric-loader-0.15.0-1.20.1.
  if (version_installed(ctx.root, state.id)) {
    ctx.status(fmt::format("Fabric {} уже установлен — пропускаю установку.", game));
    return state.id;
  }
  ctx.status(fmt::format("устанавливаю Fabric для {} (loader {})...", game, state.loader));
  if (auto st = run_steps(ctx, work, fabric_install_steps(), state); !st) return fail(st.error());
  return state.id;
}

}  // namespace kivo
