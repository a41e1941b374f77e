/*
 * Picks the installer for a loader text and runs it. A loader that matches none of the four names
 * takes the plain game path, which first looks for an installed version and otherwise runs the
 * vanilla steps, all working on one VanillaState.
 */
#include "install/installers.hpp"

#include <fmt/format.h>

#include "core/paths.hpp"
#include "install/fabric_install.hpp"
#include "install/forge_install.hpp"
#include "install/optifine_install.hpp"
#include "install/vanilla_steps.hpp"

namespace kivo {

Status install_vanilla(const WorkContext& ctx, const std::string& version) {
  VanillaState state{.version = version};
  return run_steps(ctx, fmt::format("install {}", version), vanilla_install_steps(), state);
}

Result<std::string> install_version(const WorkContext& ctx, const std::string& version, const std::string& loader) {
  if (loader == "forge") return install_forge(ctx, version);
  if (loader == "fabric") return install_fabric(ctx, version);
  if (loader == "neoforge") return install_neoforge(ctx, version);
  if (loader == "optifine") return install_optifine(ctx, version);
  // Only the plain path makes this check here; the loader branches have returned by now.
  if (version_installed(ctx.root, version)) {
    ctx.status(fmt::format("версия {} уже установлена — пропускаю установку.", version));
    return version;
  }
  ctx.status(fmt::format("устанавливаю версию {}...", version));
  if (auto st = install_vanilla(ctx, version); !st) return fail(st.error());
  return version;
}

}  // namespace kivo
