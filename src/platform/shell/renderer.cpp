#include "platform/shell/renderer.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kivo::shell {

namespace {

constexpr std::array<std::string_view, 6> RENDERER_VARIABLES = {
    "WEBKIT_DISABLE_DMABUF_RENDERER",   "WEBKIT_DISABLE_COMPOSITING_MODE",  "WEBKIT_FORCE_COMPOSITING_MODE",
    "WEBKIT_DMABUF_RENDERER_FORCE_SHM", "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "WEBKIT_WEB_RENDER_DEVICE_FILE",
};

// What the CPU pick puts in the environment, each only where the user has not set it.
// WEBKIT_DISABLE_DMABUF_RENDERER turns the DMA-BUF renderer off (the shell turns
// compositing off in the view's settings). The other two keep Mesa out of this process:
// nothing in it draws with GL when WebKit paints on the CPU, yet WebKit asks EGL for the
// GPU's render node to hand to the web process, and GTK probes GLX for its visuals; each
// loads Mesa's driver and with it LLVM, whose relocated data alone is 8 MB of private
// memory, and the two cost about 55 ms of the start. A named render node spares WebKit
// the question (in this mode nothing opens it; /dev/null is no GPU), GDK_GL=disable
// spares GTK the probe. The web process still sets up its own EGL display.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> CPU_RENDERER_ENVIRONMENT = {{
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"},
    {"GDK_GL", "disable"},
}};

// Virtual GEM and virtual KMS: buffers without a GPU behind them.
constexpr std::array<std::string_view, 2> NON_RENDERING_DRIVERS = {"vgem", "vkms"};

// Mesa's software rasterisers, as GALLIUM_DRIVER names them.
constexpr std::array<std::string_view, 3> SOFTWARE_GALLIUM_DRIVERS = {"llvmpipe", "softpipe", "swr"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Mesa's reading of a yes/no variable.
bool mesa_true(const char* value) {
  if (!value) return false;
  std::string v = lower(value);
  return v == "1" || v == "true" || v == "yes" || v == "y";
}

bool software_gl_forced_by_environment() {
  if (mesa_true(std::getenv("LIBGL_ALWAYS_SOFTWARE"))) return true;
  const char* gallium = std::getenv("GALLIUM_DRIVER");
  return gallium && std::ranges::find(SOFTWARE_GALLIUM_DRIVERS, lower(gallium)) != SOFTWARE_GALLIUM_DRIVERS.end();
}

std::vector<RenderNode> host_render_nodes() {
  namespace fs = std::filesystem;
  std::vector<RenderNode> nodes;
  std::error_code ec;
  for (fs::directory_iterator it("/sys/class/drm", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with("renderD")) continue;
    RenderNode node{name, {}, false};
    std::error_code link_error;
    fs::path driver = fs::read_symlink(it->path() / "device" / "driver", link_error);
    if (!link_error) node.driver = driver.filename().string();
    node.usable = ::access(("/dev/dri/" + name).c_str(), R_OK | W_OK) == 0;
    nodes.push_back(std::move(node));
  }
  std::ranges::sort(nodes, {}, &RenderNode::name);
  return nodes;
}

}  // namespace

std::span<const std::string_view> webkit_renderer_variables() {
  return RENDERER_VARIABLES;
}

bool is_non_rendering_driver(std::string_view driver) {
  return std::ranges::find(NON_RENDERING_DRIVERS, driver) != NON_RENDERING_DRIVERS.end();
}

RendererPick pick_renderer(const RendererFacts& facts) {
  if (!facts.user_variables.empty())
    return {Renderer::webkit_default, true, fmt::format("set by the user ({})", fmt::join(facts.user_variables, ", "))};
  if (facts.software_gl_forced) return {Renderer::cpu, false, "software GL asked for in the environment"};
  for (const RenderNode& node : facts.render_nodes) {
    if (node.usable && !is_non_rendering_driver(node.driver))
      return {Renderer::webkit_default, false,
              fmt::format("GPU render node {} ({})", node.name, node.driver.empty() ? "unknown driver" : node.driver)};
  }
  return {Renderer::cpu, false, facts.render_nodes.empty() ? "no GPU render node" : "no usable GPU render node"};
}

RendererFacts host_renderer_facts() {
  RendererFacts facts;
  for (std::string_view name : RENDERER_VARIABLES)
    if (std::getenv(std::string(name).c_str())) facts.user_variables.emplace_back(name);
  facts.software_gl_forced = software_gl_forced_by_environment();
  facts.render_nodes = host_render_nodes();
  return facts;
}

void apply_renderer(const RendererPick& pick) {
  if (pick.user_choice || pick.renderer != Renderer::cpu) return;
  for (const auto& [name, value] : CPU_RENDERER_ENVIRONMENT)
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 0);
}

RendererPick choose_renderer_at_start() {
  RendererPick pick = pick_renderer(host_renderer_facts());
  apply_renderer(pick);
  return pick;
}

}  // namespace kivo::shell
