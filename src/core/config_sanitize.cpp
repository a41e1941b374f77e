#include <algorithm>
#include <initializer_list>

#include "core/config.hpp"
#include "core/text.hpp"

namespace kivo {
namespace {

void floor_to(std::int64_t& v, std::int64_t below, std::int64_t replacement) {
  if (v < below) v = replacement;
}

void clamp_to(std::int64_t& v, std::int64_t lo, std::int64_t hi) {
  v = std::clamp(v, lo, hi);
}

void one_of(std::string& v, std::initializer_list<std::string_view> allowed, std::string_view fallback) {
  if (std::find(allowed.begin(), allowed.end(), v) == allowed.end()) v = fallback;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_instance_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

void ensure_hex_colour(std::string& colour, std::string_view fallback) {
  bool ok = colour.size() == 7 && colour[0] == '#' && std::all_of(colour.begin() + 1, colour.end(), is_hex_digit);
  if (!ok) colour = fallback;
}

void sanitize_config(AppConfig& c) {
  floor_to(c.ram, 1024, 1024);
  floor_to(c.resolution_w, 320, 925);
  floor_to(c.resolution_h, 240, 350);
  floor_to(c.selected_account, 0, 0);
  one_of(c.theme, {"davuv", "forest", "ocean", "candy", "light", "custom", "mono", "midnight"}, "davuv");
  one_of(c.gpu, {"integrated", "discrete", "default"}, "default");
  one_of(c.mirror, {"eu", "ru"}, "eu");
  clamp_to(c.menu_size, 10, 200);
  ensure_hex_colour(c.accent, "#ff4d00");
  ensure_hex_colour(c.accent_2, "#ff7a33");
  ensure_hex_colour(c.background, "#140f0c");
  ensure_hex_colour(c.bg_color_2, "#2a160d");
  ensure_hex_colour(c.panel_color, "#201511");
  ensure_hex_colour(c.text_color, "#f5ecdc");
  ensure_hex_colour(c.muted_color, "#cdb69e");
  ensure_hex_colour(c.danger_color, "#ff5a3c");
  ensure_hex_colour(c.success_color, "#ffb347");
  one_of(c.background_mode, {"image", "solid", "gradient"}, "gradient");
  one_of(c.background_fit, {"auto", "contain", "cover"}, "cover");
  const std::string_view image = c.background_image;
  if (!image.empty() && !image.starts_with("http://") && !image.starts_with("https://") &&
      !image.starts_with("data:image/")) {
    c.background_image.clear();
  }
  one_of(c.font_family, {"segoe", "arial", "comic", "verdana", "georgia", "consolas"}, "segoe");
  one_of(c.heading_font, {"segoe", "impact", "georgia", "verdana", "consolas", "arial-black"}, "arial-black");
  one_of(c.card_style, {"flat", "outline", "solid", "glass"}, "solid");
  one_of(c.button_style, {"outline", "solid", "ghost"}, "solid");
  one_of(c.sidebar_position, {"right", "left"}, "left");
  one_of(c.menu_style, {"icons", "full", "text"}, "full");
  clamp_to(c.background_dim, 0, 90);
  clamp_to(c.background_blur, 0, 30);
  clamp_to(c.gradient_angle, 0, 360);
  clamp_to(c.grid_opacity, 0, 100);
  clamp_to(c.glow_strength, 0, 100);
  clamp_to(c.ui_scale, 50, 150);
  clamp_to(c.heading_scale, 50, 180);
  clamp_to(c.letter_spacing, -2, 12);
  clamp_to(c.corner_radius, 0, 32);
  clamp_to(c.border_width, 0, 4);
  clamp_to(c.card_opacity, 0, 100);
  clamp_to(c.blur_amount, 0, 30);
  clamp_to(c.shadow_strength, 0, 100);
  clamp_to(c.animation_speed, 10, 300);
  c.custom_name = text::trim_cut_or(c.custom_name, 40, "kivo launcher");
  c.custom_subtitle = text::trim_cut_or(c.custom_subtitle, 60, "Minecraft launcher");
  c.hero_title = text::trim_cut_or(c.hero_title, 90, "Твой Minecraft — в один клик");
  c.hero_subtitle = text::trim_cut_or(c.hero_subtitle, 240, "Версии, загрузчики, моды и аккаунты в одном месте.");
  c.custom_css = text::cut_code_points(c.custom_css, 20000);
  one_of(c.last_loader, {"vanilla", "fabric", "forge", "neoforge", "optifine"}, "vanilla");
  c.selected_instance = text::trim(c.selected_instance);
  if (c.selected_instance.size() > 80 ||
      !std::all_of(c.selected_instance.begin(), c.selected_instance.end(), is_instance_id_char)) {
    c.selected_instance.clear();
  }
}

}  // namespace kivo
