#include "platform/shell/renderer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::shell {
namespace {

TEST(RendererPick, MachinesAndUserChoices) {
  const RenderNode intel{"renderD128", "i915", true};
  const RenderNode amd_locked{"renderD129", "amdgpu", false};
  const RenderNode vgem{"renderD128", "vgem", true};
  const RenderNode unknown{"renderD128", "", true};
  struct Case {
    const char* what;
    RendererFacts facts;
    Renderer renderer;
    bool user_choice;
  };
  const Case cases[] = {
      {"no render node (a container, Xvfb without a GPU)", {}, Renderer::cpu, false},
      {"a usable GPU", {{}, false, {intel}}, Renderer::webkit_default, false},
      {"a GPU this user may not open", {{}, false, {amd_locked}}, Renderer::cpu, false},
      {"a locked GPU beside a usable one", {{}, false, {amd_locked, intel}}, Renderer::webkit_default, false},
      {"only a virtual GEM node", {{}, false, {vgem}}, Renderer::cpu, false},
      {"a node whose driver is unknown", {{}, false, {unknown}}, Renderer::webkit_default, false},
      {"software GL forced beside a GPU", {{}, true, {intel}}, Renderer::cpu, false},
      {"the user's own variable without a GPU",
       {{"WEBKIT_DISABLE_DMABUF_RENDERER"}, false, {}},
       Renderer::webkit_default,
       true},
      {"the user's own variable with software GL",
       {{"WEBKIT_DISABLE_COMPOSITING_MODE"}, true, {}},
       Renderer::webkit_default,
       true},
  };
  for (const Case& c : cases) {
    RendererPick pick = pick_renderer(c.facts);
    EXPECT_EQ(pick.renderer, c.renderer) << c.what;
    EXPECT_EQ(pick.user_choice, c.user_choice) << c.what;
    EXPECT_FALSE(pick.reason.empty()) << c.what;
  }
}

TEST(RendererPick, UserChoiceNamesTheVariables) {
  RendererPick pick = pick_renderer({{"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_FORCE_COMPOSITING_MODE"}, false, {}});
  EXPECT_EQ(pick.reason, "set by the user (WEBKIT_DISABLE_DMABUF_RENDERER, WEBKIT_FORCE_COMPOSITING_MODE)");
}

TEST(RendererPick, ApplyingKeepsTheUsersValue) {
  // The user's own WEBKIT_DISABLE_DMABUF_RENDERER=0 (WebKit's default anywhere) stays.
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  RendererPick pick = choose_renderer_at_start();
  EXPECT_TRUE(pick.user_choice);
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
}

}  // namespace
}  // namespace kivo::shell
