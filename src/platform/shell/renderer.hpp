#pragma once
// How the web view draws, picked once at start before GTK and WebKit start.
//
// WebKit's default renderer composites on the GPU and hands frames to the window as
// DMA-BUF buffers. Where no GPU renders (a container, a virtual machine without 3D, a
// remote X server) every one of those steps runs in Mesa's software GL instead, which
// paints the first frame about twice as late and keeps about 100 MB more in the web
// process than WebKit's CPU painter; composited layers (the page's animations, blurs and
// shadows) then cost time and memory for nothing as well. So the launcher keeps WebKit's
// default where a graphics driver renders, and where none does it turns the DMA-BUF
// renderer off, paints without compositing and keeps Mesa out of the window's process
// (renderer.cpp says how). A user who sets one of WebKit's own renderer variables
// decides for himself: those are left as they are (WEBKIT_DISABLE_DMABUF_RENDERER=0 asks
// for WebKit's default anywhere).
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::shell {

// A DRM render node (/dev/dri/renderD*) as the program finds it at start.
struct RenderNode {
  std::string name;     // "renderD128"
  std::string driver;   // its kernel driver ("i915", "amdgpu", "vgem"), empty when unknown
  bool usable = false;  // this user may open it for reading and writing
};

// What the pick looks at, read from the environment and the device files.
struct RendererFacts {
  std::vector<std::string> user_variables;  // WebKit renderer variables set in the environment
  bool software_gl_forced = false;          // Mesa told to rasterise on the CPU
  std::vector<RenderNode> render_nodes;
};

enum class Renderer {
  webkit_default,  // WebKit's own choice: GPU compositing through DMA-BUF buffers
  cpu,             // the DMA-BUF renderer off and no compositing: WebKit paints on the CPU
};

struct RendererPick {
  Renderer renderer = Renderer::webkit_default;
  bool user_choice = false;  // the user's own variables decide; the launcher sets nothing
  std::string reason;        // one line for whoever wonders why
};

// The environment variables through which WebKit lets a user choose its renderer.
std::span<const std::string_view> webkit_renderer_variables();

// Kernel drivers that offer a render node without rendering anything on a GPU.
bool is_non_rendering_driver(std::string_view driver);

RendererPick pick_renderer(const RendererFacts& facts);

// The facts of this machine and process.
RendererFacts host_renderer_facts();

// Puts the pick's variables in this process's environment (the web process inherits
// them), leaving every variable the user has set as it is; nothing for WebKit's default
// or the user's own choice. The shell turns compositing off in the web view's settings
// for `cpu`.
void apply_renderer(const RendererPick& pick);

// Reads the facts, picks and applies the pick. Call before GTK and WebKit start and
// before any other thread.
RendererPick choose_renderer_at_start();

}  // namespace kivo::shell
