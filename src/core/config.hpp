#pragma once
// The settings record and its file rezedarozada_config.json in the data folder.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"

namespace kivo {

inline constexpr std::string_view CONFIG_FILE_NAME = "rezedarozada_config.json";

// One sign-in. Tokens are plain text in memory and in replies; only the settings file
// holds them protected.
struct Account {
  std::string type;  // "offline", "microsoft", "elyby" or "kivoaccount"
  std::string username;
  std::string uuid;
  std::string token;
  std::string refresh_token;
  bool is_admin = false;

  bool operator==(const Account&) const = default;
};

// Every setting of the launcher, with its default. The members stand in the order of
// the keys in every written form and of the values in the array form.
struct AppConfig {
  std::int64_t ram = 4096;
  bool java_auto = true;
  std::string java_path;
  std::string java_args;
  bool optimized = true;
  std::string wrapper;
  bool console = false;
  std::string accent = "#ff4d00";
  std::int64_t resolution_w = 925;
  std::int64_t resolution_h = 350;
  std::string gpu = "default";
  std::string background = "#140f0c";
  std::vector<Account> accounts;
  std::int64_t selected_account = 0;
  std::string last_version;
  std::string last_loader = "vanilla";
  std::string selected_instance;
  std::string skin_local;
  std::string cape_local;
  std::string theme = "davuv";
  std::string mirror = "eu";
  std::int64_t menu_size = 100;
  bool developer_mode = false;
  std::string accent_2 = "#ff7a33";
  std::string text_color = "#f5ecdc";
  std::string muted_color = "#cdb69e";
  std::string panel_color = "#201511";
  std::string bg_color_2 = "#2a160d";
  std::string danger_color = "#ff5a3c";
  std::string success_color = "#ffb347";
  std::string background_mode = "gradient";
  std::string background_image;
  std::string background_fit = "cover";
  std::int64_t background_dim = 35;
  std::int64_t background_blur = 0;
  std::int64_t gradient_angle = 150;
  std::int64_t grid_opacity = 35;
  std::int64_t glow_strength = 60;
  std::string font_family = "segoe";
  std::string heading_font = "arial-black";
  std::int64_t ui_scale = 100;
  std::int64_t heading_scale = 100;
  std::int64_t letter_spacing = 0;
  bool uppercase_headings = true;
  bool outline_headings = true;
  std::int64_t corner_radius = 10;
  std::int64_t border_width = 1;
  std::int64_t card_opacity = 72;
  std::int64_t blur_amount = 0;
  std::int64_t shadow_strength = 45;
  std::string card_style = "solid";
  std::string button_style = "solid";
  std::string sidebar_position = "left";
  std::string menu_style = "full";
  bool compact_mode = false;
  bool show_account_card = true;
  bool show_footer = true;
  bool show_titlebar_subtitle = true;
  bool show_version_pill = true;
  bool animations_enabled = true;
  std::int64_t animation_speed = 100;
  std::string custom_name = "kivo launcher";
  std::string custom_subtitle = "Minecraft launcher";
  std::string hero_title = "Твой Minecraft — в один клик";
  std::string hero_subtitle =
      "Версии, загрузчики, моды и аккаунты в одном месте. Выбери сборку — лаунчер сам всё скачает, подготовит Java и "
      "запустит игру.";
  std::string custom_css;
  bool custom_css_enabled = false;
  bool dev_show_fps = false;
  bool dev_verbose_logs = false;
  bool dev_confirm_close = false;

  bool operator==(const AppConfig&) const = default;
};

// The records' tables: keys in declared order, tokens plain (as in replies and in the
// page's record; only the settings file holds them protected).
const json::Record<Account>& json_record(json::Tag<Account>);
const json::Record<AppConfig>& json_record(json::Tag<AppConfig>);

// The defaults, with an empty account list.
AppConfig default_config();

// Reads settings from JSON text (the settings file): object or array form, starting
// from the defaults, strict types (see core/json_record.hpp). Protected tokens are
// unprotected; a token that cannot be unprotected reads as empty. No cleaning.
Result<AppConfig> deserialize_config(std::string_view text);

// The same reading from an already parsed value (the record the page sends). Tokens
// are taken as they stand.
Result<AppConfig> deserialize_config_value(const nlohmann::json& value);

// Compact JSON of the record, keys in declared order, plain tokens.
std::string serialize_config(const AppConfig& config);

// The body of a command reply carrying the whole settings.
Result<std::string> serialize_config_reply(AppConfig config);

// <data>/rezedarozada_config.json
Path config_file_path();

// Writes the whole settings file in its pretty form (Python's json.dumps(indent=2,
// ensure_ascii=False) layout, no final line feed) with non-empty tokens protected,
// replacing the file atomically. Creates the data folder first (a failure there
// shows as the write's error). Failure: the OS error text, or the protection error
// (nothing is written then).
Status write_config_file(const AppConfig& config);

// The pretty text write_config_file would write, tokens protected.
Result<std::string> serialize_config_file(const AppConfig& config);

// Brings every value back within its bounds and allowed values (never rejects).
// Leaves the account list and the instances alone.
void sanitize_config(AppConfig& config);

// Keeps `colour` when it is "#" and six ASCII hex digits (either case), exactly 7
// bytes; otherwise replaces it with `fallback`.
void ensure_hex_colour(std::string& colour, std::string_view fallback);

// Reads the settings file as start-up does: the record, or the read/parse error text.
Result<AppConfig> read_config_file();

}  // namespace kivo
