/*
 * Checks how a renderer is picked from facts about the machine and how that pick reaches the
 * process environment. pick_renderer is tested on facts given by hand, so no GPU is needed;
 * choose_renderer_at_start and apply_renderer are tested through real environment variables. Those
 * are shared by the whole process, so the fixture clears and restores the ones involved around
 * each of its tests.
 */
#include "platform/shell/renderer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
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
  // Facts are given by position: the variables the user set, whether software GL is forced, and
  // the render nodes. The user's variables outrank the rest, then software GL, then the nodes,
  // where one usable GPU is enough even when a locked one is listed before it.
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
  // The names appear in the order given, joined by a comma and a space.
  RendererPick pick = pick_renderer({{"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_FORCE_COMPOSITING_MODE"}, false, {}});
  EXPECT_EQ(pick.reason, "set by the user (WEBKIT_DISABLE_DMABUF_RENDERER, WEBKIT_FORCE_COMPOSITING_MODE)");
}

TEST(RendererPick, ApplyingKeepsTheUsersValue) {
  // The user's own WEBKIT_DISABLE_DMABUF_RENDERER=0 (WebKit's default anywhere) stays.
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  // The variable has to be in the environment before this call. Its value "0" shows that being set
  // is what makes it a user choice.
  RendererPick pick = choose_renderer_at_start();
  EXPECT_TRUE(pick.user_choice);
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
}

// The variables the CPU pick may set, restored to what they were after each case.
class RendererEnvironment : public ::testing::Test {
 protected:
  // A variable that the CPU pick starts to set must be added here too, or it would leak from one
  // test into the next.
  static constexpr const char* NAMES[] = {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE", "GDK_GL"};

  void SetUp() override {
    for (const char* name : NAMES) {
      const char* value = std::getenv(name);
      // Copies the text, since the pointer from getenv may not survive the unsetenv below; nullopt
      // keeps "not set" apart from "set to an empty string".
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  // The "(unset)" text gives a missing variable a value to compare and avoids building a string
  // from a null pointer.
  static std::string get(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(RendererEnvironment, OnlyTheCpuPickSetsVariablesAndNeverOverTheUsers) {
  // Both default picks must leave the environment alone, whether or not the user made the choice.
  apply_renderer({Renderer::webkit_default, false, "GPU render node renderD128 (i915)"});
  apply_renderer({Renderer::webkit_default, true, "set by the user (WEBKIT_DISABLE_COMPOSITING_MODE)"});
  for (const char* name : NAMES) EXPECT_EQ(get(name), "(unset)") << name;

  // The CPU pick keeps Mesa out of the window's process: no render node to ask EGL for,
  // no GLX probe in GTK; a value the user gave stays.
  ::setenv("GDK_GL", "gles", 1);
  apply_renderer({Renderer::cpu, false, "no GPU render node"});
  EXPECT_EQ(get("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_EQ(get("WEBKIT_WEB_RENDER_DEVICE_FILE"), "/dev/null");
  EXPECT_EQ(get("GDK_GL"), "gles");
}

TEST_F(RendererEnvironment, ARenderNodeTheUserNamesIsTheUsersChoice) {
  ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129", 1);
  RendererPick pick = choose_renderer_at_start();
  EXPECT_TRUE(pick.user_choice);
  EXPECT_EQ(pick.reason, "set by the user (WEBKIT_WEB_RENDER_DEVICE_FILE)");
  EXPECT_EQ(get("WEBKIT_WEB_RENDER_DEVICE_FILE"), "/dev/dri/renderD129");
  // A user's choice is not the CPU pick, so the other variables of that pick stay unset.
  EXPECT_EQ(get("GDK_GL"), "(unset)");
}

}  // namespace
}  // namespace kivo::shell
