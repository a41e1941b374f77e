/*
 * Checks sanitize_config by running it on default configs with chosen fields altered and comparing
 * what comes out with fixed expectations. The first test is a table: each row carries a setter and
 * a predicate, and the loop below the table builds a fresh config, applies the setter, cleans and
 * asks the predicate, so rows never affect one another. The two later tests cover what a row shows
 * poorly: length limits counted in characters when letters take two bytes, and a default config
 * that must come through unchanged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/config.hpp"

using kivo::AppConfig;

// Each row sets one value, cleans, and checks what became of it.
TEST(SanitizeConfig, EveryRule) {
  // The callables are std::function and not plain function pointers because one row captures a
  // string, and a lambda with captures does not convert to a function pointer.
  struct Case {
    const char* what;
    std::function<void(AppConfig&)> set;
    // Sees the config after cleaning. It gives one bool, so when a row joins several fields with
    // &&, a failure reports the label but not the field that broke it.
    std::function<bool(const AppConfig&)> expect;
  };
  // Captured by value in one row. That row starts from default_config(), so it also requires both
  // ways of making a config to agree on hero_subtitle. The row for blank input expects a literal
  // instead, so the fallback is pinned separately from the default.
  const std::string two_sentences = AppConfig{}.hero_subtitle;
  // Two policies for numbers show up here. A width or height below its limit is replaced: 319
  // becomes 925, not the lowest accepted 320. Values such as ram and menu_size move to the nearest
  // limit: 1023 becomes 1024, and 250 becomes 200. Choices such as theme and mirror must match
  // exactly, so "Ocean", "RU" and "mono " all fall back, whereas free text such as custom_name is
  // trimmed and cut to its limit.
  const Case cases[] = {
      {"ram 1023", [](AppConfig& c) { c.ram = 1023; }, [](const AppConfig& c) { return c.ram == 1024; }},
      {"ram 1024", [](AppConfig& c) { c.ram = 1024; }, [](const AppConfig& c) { return c.ram == 1024; }},
      {"ram 100000", [](AppConfig& c) { c.ram = 100000; }, [](const AppConfig& c) { return c.ram == 100000; }},
      {"ram lowest", [](AppConfig& c) { c.ram = INT64_MIN; }, [](const AppConfig& c) { return c.ram == 1024; }},
      {"width 319", [](AppConfig& c) { c.resolution_w = 319; },
       [](const AppConfig& c) { return c.resolution_w == 925; }},
      {"width 320", [](AppConfig& c) { c.resolution_w = 320; },
       [](const AppConfig& c) { return c.resolution_w == 320; }},
      {"width 10000", [](AppConfig& c) { c.resolution_w = 10000; },
       [](const AppConfig& c) { return c.resolution_w == 10000; }},
      {"height 239", [](AppConfig& c) { c.resolution_h = 239; },
       [](const AppConfig& c) { return c.resolution_h == 350; }},
      {"height 240", [](AppConfig& c) { c.resolution_h = 240; },
       [](const AppConfig& c) { return c.resolution_h == 240; }},
      {"selected_account -1", [](AppConfig& c) { c.selected_account = -1; },
       [](const AppConfig& c) { return c.selected_account == 0; }},
      {"selected_account past the list",
       [](AppConfig& c) {
         // A negative index is repaired, -1 becoming 0, but the upper end is not compared with the
         // list. Here 5 survives although there are two accounts, so a cleaned config can still
         // hold an index past the end.
         c.selected_account = 5;
         c.accounts.resize(2);
       },
       [](const AppConfig& c) { return c.selected_account == 5; }},
      {"theme dark", [](AppConfig& c) { c.theme = "dark"; }, [](const AppConfig& c) { return c.theme == "davuv"; }},
      {"theme empty", [](AppConfig& c) { c.theme = ""; }, [](const AppConfig& c) { return c.theme == "davuv"; }},
      {"theme Ocean", [](AppConfig& c) { c.theme = "Ocean"; }, [](const AppConfig& c) { return c.theme == "davuv"; }},
      {"theme mono", [](AppConfig& c) { c.theme = "mono"; }, [](const AppConfig& c) { return c.theme == "mono"; }},
      {"theme light", [](AppConfig& c) { c.theme = "light"; }, [](const AppConfig& c) { return c.theme == "light"; }},
      {"theme with a space", [](AppConfig& c) { c.theme = "mono "; },
       [](const AppConfig& c) { return c.theme == "davuv"; }},
      {"gpu discrete", [](AppConfig& c) { c.gpu = "discrete"; },
       [](const AppConfig& c) { return c.gpu == "discrete"; }},
      {"gpu other", [](AppConfig& c) { c.gpu = "nvidia"; }, [](const AppConfig& c) { return c.gpu == "default"; }},
      {"mirror ru", [](AppConfig& c) { c.mirror = "ru"; }, [](const AppConfig& c) { return c.mirror == "ru"; }},
      {"mirror RU", [](AppConfig& c) { c.mirror = "RU"; }, [](const AppConfig& c) { return c.mirror == "eu"; }},
      {"menu_size 5", [](AppConfig& c) { c.menu_size = 5; }, [](const AppConfig& c) { return c.menu_size == 10; }},
      {"menu_size 250", [](AppConfig& c) { c.menu_size = 250; }, [](const AppConfig& c) { return c.menu_size == 200; }},
      {"colour capitals kept", [](AppConfig& c) { c.accent = "#ABCDEF"; },
       [](const AppConfig& c) { return c.accent == "#ABCDEF"; }},
      {"colour three digits", [](AppConfig& c) { c.accent_2 = "#abc"; },
       [](const AppConfig& c) { return c.accent_2 == "#ff7a33"; }},
      {"colour without #", [](AppConfig& c) { c.background = "1234567"; },
       [](const AppConfig& c) { return c.background == "#140f0c"; }},
      {"colour with a space after", [](AppConfig& c) { c.bg_color_2 = "#123456 "; },
       [](const AppConfig& c) { return c.bg_color_2 == "#2a160d"; }},
      {"colour letter beyond f", [](AppConfig& c) { c.panel_color = "#12345g"; },
       [](const AppConfig& c) { return c.panel_color == "#201511"; }},
      {"text colour", [](AppConfig& c) { c.text_color = ""; },
       [](const AppConfig& c) { return c.text_color == "#f5ecdc"; }},
      {"muted colour", [](AppConfig& c) { c.muted_color = "red"; },
       [](const AppConfig& c) { return c.muted_color == "#cdb69e"; }},
      {"danger colour", [](AppConfig& c) { c.danger_color = "#ff5a3"; },
       [](const AppConfig& c) { return c.danger_color == "#ff5a3c"; }},
      {"success colour", [](AppConfig& c) { c.success_color = "#ffb3477"; },
       [](const AppConfig& c) { return c.success_color == "#ffb347"; }},
      {"background_mode image", [](AppConfig& c) { c.background_mode = "image"; },
       [](const AppConfig& c) { return c.background_mode == "image"; }},
      {"background_mode other", [](AppConfig& c) { c.background_mode = "video"; },
       [](const AppConfig& c) { return c.background_mode == "gradient"; }},
      {"background_fit other", [](AppConfig& c) { c.background_fit = "fill"; },
       [](const AppConfig& c) { return c.background_fit == "cover"; }},
      {"image https long", [](AppConfig& c) { c.background_image = "https://" + std::string(100000, 'a'); },
       [](const AppConfig& c) { return c.background_image.size() == 100008; }},
      {"image data", [](AppConfig& c) { c.background_image = "data:image/png;base64,AAAA"; },
       [](const AppConfig& c) { return c.background_image == "data:image/png;base64,AAAA"; }},
      {"image http", [](AppConfig& c) { c.background_image = "http://x"; },
       [](const AppConfig& c) { return c.background_image == "http://x"; }},
      {"image scheme in capitals", [](AppConfig& c) { c.background_image = "HTTPS://x"; },
       [](const AppConfig& c) { return c.background_image.empty(); }},
      {"image leading space", [](AppConfig& c) { c.background_image = " https://x"; },
       [](const AppConfig& c) { return c.background_image.empty(); }},
      {"image other scheme", [](AppConfig& c) { c.background_image = "file:///etc/passwd"; },
       [](const AppConfig& c) { return c.background_image.empty(); }},
      {"font other", [](AppConfig& c) { c.font_family = "impact"; },
       [](const AppConfig& c) { return c.font_family == "segoe"; }},
      {"heading font impact", [](AppConfig& c) { c.heading_font = "impact"; },
       [](const AppConfig& c) { return c.heading_font == "impact"; }},
      {"heading font other", [](AppConfig& c) { c.heading_font = "comic"; },
       [](const AppConfig& c) { return c.heading_font == "arial-black"; }},
      {"card_style", [](AppConfig& c) { c.card_style = "Glass"; },
       [](const AppConfig& c) { return c.card_style == "solid"; }},
      {"button_style", [](AppConfig& c) { c.button_style = "ghost"; },
       [](const AppConfig& c) { return c.button_style == "ghost"; }},
      {"sidebar_position", [](AppConfig& c) { c.sidebar_position = "top"; },
       [](const AppConfig& c) { return c.sidebar_position == "left"; }},
      {"menu_style", [](AppConfig& c) { c.menu_style = "icons "; },
       [](const AppConfig& c) { return c.menu_style == "full"; }},
      {"clamps low",
       [](AppConfig& c) {
         // Each of these has a lower limit of 0, so -1 is the first value that must be raised.
         c.background_dim = c.background_blur = c.gradient_angle = c.grid_opacity = c.glow_strength = -1;
         c.ui_scale = c.heading_scale = 49;
         // Letter spacing may be negative down to -2, so -1 would pass unchanged and the row needs
         // a lower number.
         c.letter_spacing = -5;
         c.corner_radius = c.border_width = c.card_opacity = c.blur_amount = c.shadow_strength = -1;
         // Zero is already too low here: the lower limit is 10.
         c.animation_speed = 0;
       },
       [](const AppConfig& c) {
         return c.background_dim == 0 && c.background_blur == 0 && c.gradient_angle == 0 && c.grid_opacity == 0 &&
                c.glow_strength == 0 && c.ui_scale == 50 && c.heading_scale == 50 && c.letter_spacing == -2 &&
                c.corner_radius == 0 && c.border_width == 0 && c.card_opacity == 0 && c.blur_amount == 0 &&
                c.shadow_strength == 0 && c.animation_speed == 10;
       }},
      {"clamps high",
       [](AppConfig& c) {
         c.background_dim = c.background_blur = c.gradient_angle = c.grid_opacity = c.glow_strength = INT64_MAX;
         // One input, five different limits: 150, 180, 12, 32 and 4 in the order written. ui_scale
         // and heading_scale share the lower limit of 50 but not the upper one.
         c.ui_scale = c.heading_scale = c.letter_spacing = c.corner_radius = c.border_width = INT64_MAX;
         c.card_opacity = c.blur_amount = c.shadow_strength = c.animation_speed = INT64_MAX;
       },
       [](const AppConfig& c) {
         // Upper limits differ between fields that look alike: background_dim stops at 90,
         // card_opacity at 100. An angle is clamped and not wrapped: the later row for 361 expects
         // 360, not 1.
         return c.background_dim == 90 && c.background_blur == 30 && c.gradient_angle == 360 && c.grid_opacity == 100 &&
                c.glow_strength == 100 && c.ui_scale == 150 && c.heading_scale == 180 && c.letter_spacing == 12 &&
                c.corner_radius == 32 && c.border_width == 4 && c.card_opacity == 100 && c.blur_amount == 30 &&
                c.shadow_strength == 100 && c.animation_speed == 300;
       }},
      {"gradient_angle 361", [](AppConfig& c) { c.gradient_angle = 361; },
       [](const AppConfig& c) { return c.gradient_angle == 360; }},
      {"custom_name spaces", [](AppConfig& c) { c.custom_name = "   "; },
       [](const AppConfig& c) { return c.custom_name == "kivo launcher"; }},
      {"custom_name Cyrillic trimmed", [](AppConfig& c) { c.custom_name = " \u3000Мой лаунчер\u00a0 "; },
       [](const AppConfig& c) { return c.custom_name == "Мой лаунчер"; }},
      {"custom_name 41 characters", [](AppConfig& c) { c.custom_name = std::string(40, 'x') + "y"; },
       [](const AppConfig& c) { return c.custom_name == std::string(40, 'x'); }},
      {"custom_subtitle 61", [](AppConfig& c) { c.custom_subtitle = std::string(61, 'a'); },
       [](const AppConfig& c) { return c.custom_subtitle == std::string(60, 'a'); }},
      {"custom_subtitle blank", [](AppConfig& c) { c.custom_subtitle = "\t"; },
       [](const AppConfig& c) { return c.custom_subtitle == "Minecraft launcher"; }},
      {"hero_title blank", [](AppConfig& c) { c.hero_title = ""; },
       [](const AppConfig& c) { return c.hero_title == "Твой Minecraft — в один клик"; }},
      {"hero_title 91", [](AppConfig& c) { c.hero_title = std::string(91, 'b'); },
       [](const AppConfig& c) { return c.hero_title == std::string(90, 'b'); }},
      {"hero_subtitle blank takes one sentence", [](AppConfig& c) { c.hero_subtitle = "    "; },
       [](const AppConfig& c) { return c.hero_subtitle == "Версии, загрузчики, моды и аккаунты в одном месте."; }},
      {"hero_subtitle default kept", [](AppConfig&) {},
       [two_sentences](const AppConfig& c) { return c.hero_subtitle == two_sentences; }},
      {"custom_css spaces kept", [](AppConfig& c) { c.custom_css = "  a{}  "; },
       [](const AppConfig& c) { return c.custom_css == "  a{}  "; }},
      {"last_loader Fabric", [](AppConfig& c) { c.last_loader = "Fabric"; },
       [](const AppConfig& c) { return c.last_loader == "vanilla"; }},
      {"last_loader neoforge", [](AppConfig& c) { c.last_loader = "neoforge"; },
       [](const AppConfig& c) { return c.last_loader == "neoforge"; }},
      {"selected_instance trimmed", [](AppConfig& c) { c.selected_instance = "  my_pack-2 \n"; },
       [](const AppConfig& c) { return c.selected_instance == "my_pack-2"; }},
      {"selected_instance capital", [](AppConfig& c) { c.selected_instance = "Pack"; },
       [](const AppConfig& c) { return c.selected_instance.empty(); }},
      {"selected_instance 80", [](AppConfig& c) { c.selected_instance = std::string(80, 'a'); },
       [](const AppConfig& c) { return c.selected_instance == std::string(80, 'a'); }},
      {"selected_instance 81", [](AppConfig& c) { c.selected_instance = std::string(81, 'a'); },
       [](const AppConfig& c) { return c.selected_instance.empty(); }},
      {"odd account kept",
       [](AppConfig& c) {
         // The members are filled by position. The empty second one and the padded third one must
         // come through as they are: this row expects no trimming, repair or removal of accounts.
         c.accounts = {{"weird", "", " x ", "t", "r", true}};
       },
       [](const AppConfig& c) {
         return c.accounts == std::vector<kivo::Account>{{"weird", "", " x ", "t", "r", true}};
       }},
      {"uncleaned keys kept",
       [](AppConfig& c) {
         // These four are left as they are, unlike selected_instance, which loses its padding, and
         // custom_subtitle, where a lone tab counts as blank and is replaced. Adding a trim for
         // one of the padded values breaks this row.
         c.java_path = "  /opt/java ";
         c.last_version = " 1.20.1 ";
         c.wrapper = "\t";
         c.skin_local = "x";
       },
       [](const AppConfig& c) {
         return c.java_path == "  /opt/java " && c.last_version == " 1.20.1 " && c.wrapper == "\t" &&
                c.skin_local == "x";
       }},
  };
  for (const Case& c : cases) {
    AppConfig config = kivo::default_config();
    c.set(config);
    kivo::sanitize_config(config);
    // EXPECT and not ASSERT, so one broken rule does not hide the results of the rows after it.
    EXPECT_TRUE(c.expect(config)) << c.what;
  }
}

// In UTF-8 the Cyrillic letters used here take two bytes each, so a limit of 40 applied to bytes
// would cut the name after 20 letters.
TEST(SanitizeConfig, CountsCharactersNotBytes) {
  AppConfig c = kivo::default_config();
  c.custom_name.clear();
  // The fill constructor of std::string repeats a single char, which cannot hold a two-byte
  // letter, hence the loop.
  for (int i = 0; i < 39; ++i) c.custom_name += "я";
  // Makes 41 characters: 39 letters, a space, then z. Trimming finds nothing at the ends, and the
  // cut to 40 then removes the z and leaves the space last. Trimming after the cut would lose it.
  c.custom_name += " z";
  c.custom_css.clear();
  for (int i = 0; i < 20001; ++i) c.custom_css += "щ";
  kivo::sanitize_config(c);
  std::string expected_name;
  for (int i = 0; i < 39; ++i) expected_name += "я";
  EXPECT_EQ(c.custom_name, expected_name + " ") << "the cut text keeps its trailing space";
  // The 20001 letters are cut to 20000, of two bytes each; a size of 20000 would mean the limit
  // had counted bytes.
  EXPECT_EQ(c.custom_css.size(), 40000u);
}

// A default that broke its own rule would be rewritten by the first clean. The table relies on
// this too: its rows start from default_config(), so a field they leave alone should come out as
// it went in.
TEST(SanitizeConfig, DefaultsAreClean) {
  AppConfig c = kivo::default_config();
  kivo::sanitize_config(c);
  EXPECT_EQ(c, kivo::default_config());
}
