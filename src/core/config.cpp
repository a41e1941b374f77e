#include "core/config.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "core/json_record.hpp"
#include "core/record_files.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/token_protect.hpp"

namespace kivo {
namespace {

// Where tokens stand in the clear: in memory, in replies and in the page's record. The
// settings file holds them protected.
enum class TokenForm { plain, protected_in_file };

json::Field<Account> token_field(std::string_view key, std::string Account::*member, TokenForm form) {
  if (form == TokenForm::plain) return json::field(key, member);
  return {key, [member](json::Source& src, Account& a) { a.*member = platform::unprotect_token(src.read_string()); },
          [member](json::Writer& w, const Account& a) {
            Result<std::string> stored = platform::protect_token(a.*member);
            if (!stored) w.fail(stored.error());
            w.string_value(*stored);
          }};
}

json::Record<Account> account_record(TokenForm form) {
  return {
      "Account",
      {
          json::field("type", &Account::type),
          json::field("username", &Account::username),
          json::field("uuid", &Account::uuid),
          token_field("token", &Account::token, form),
          token_field("refresh_token", &Account::refresh_token, form),
          json::field("is_admin", &Account::is_admin),
      },
  };
}

// The keys of AppConfig in declared order.
json::Record<AppConfig> config_record(const json::Record<Account>& accounts) {
  return {
      "AppConfig",
      {
          json::field("ram", &AppConfig::ram),
          json::field("java_auto", &AppConfig::java_auto),
          json::field("java_path", &AppConfig::java_path),
          json::field("java_args", &AppConfig::java_args),
          json::field("optimized", &AppConfig::optimized),
          json::field("wrapper", &AppConfig::wrapper),
          json::field("console", &AppConfig::console),
          json::field("accent", &AppConfig::accent),
          json::field("resolution_w", &AppConfig::resolution_w),
          json::field("resolution_h", &AppConfig::resolution_h),
          json::field("gpu", &AppConfig::gpu),
          json::field("background", &AppConfig::background),
          json::field("accounts", &AppConfig::accounts, accounts),
          json::field("selected_account", &AppConfig::selected_account),
          json::field("last_version", &AppConfig::last_version),
          json::field("last_loader", &AppConfig::last_loader),
          json::field("selected_instance", &AppConfig::selected_instance),
          json::field("skin_local", &AppConfig::skin_local),
          json::field("cape_local", &AppConfig::cape_local),
          json::field("theme", &AppConfig::theme),
          json::field("mirror", &AppConfig::mirror),
          json::field("menu_size", &AppConfig::menu_size),
          json::field("developer_mode", &AppConfig::developer_mode),
          json::field("accent_2", &AppConfig::accent_2),
          json::field("text_color", &AppConfig::text_color),
          json::field("muted_color", &AppConfig::muted_color),
          json::field("panel_color", &AppConfig::panel_color),
          json::field("bg_color_2", &AppConfig::bg_color_2),
          json::field("danger_color", &AppConfig::danger_color),
          json::field("success_color", &AppConfig::success_color),
          json::field("background_mode", &AppConfig::background_mode),
          json::field("background_image", &AppConfig::background_image),
          json::field("background_fit", &AppConfig::background_fit),
          json::field("background_dim", &AppConfig::background_dim),
          json::field("background_blur", &AppConfig::background_blur),
          json::field("gradient_angle", &AppConfig::gradient_angle),
          json::field("grid_opacity", &AppConfig::grid_opacity),
          json::field("glow_strength", &AppConfig::glow_strength),
          json::field("font_family", &AppConfig::font_family),
          json::field("heading_font", &AppConfig::heading_font),
          json::field("ui_scale", &AppConfig::ui_scale),
          json::field("heading_scale", &AppConfig::heading_scale),
          json::field("letter_spacing", &AppConfig::letter_spacing),
          json::field("uppercase_headings", &AppConfig::uppercase_headings),
          json::field("outline_headings", &AppConfig::outline_headings),
          json::field("corner_radius", &AppConfig::corner_radius),
          json::field("border_width", &AppConfig::border_width),
          json::field("card_opacity", &AppConfig::card_opacity),
          json::field("blur_amount", &AppConfig::blur_amount),
          json::field("shadow_strength", &AppConfig::shadow_strength),
          json::field("card_style", &AppConfig::card_style),
          json::field("button_style", &AppConfig::button_style),
          json::field("sidebar_position", &AppConfig::sidebar_position),
          json::field("menu_style", &AppConfig::menu_style),
          json::field("compact_mode", &AppConfig::compact_mode),
          json::field("show_account_card", &AppConfig::show_account_card),
          json::field("show_footer", &AppConfig::show_footer),
          json::field("show_titlebar_subtitle", &AppConfig::show_titlebar_subtitle),
          json::field("show_version_pill", &AppConfig::show_version_pill),
          json::field("animations_enabled", &AppConfig::animations_enabled),
          json::field("animation_speed", &AppConfig::animation_speed),
          json::field("custom_name", &AppConfig::custom_name),
          json::field("custom_subtitle", &AppConfig::custom_subtitle),
          json::field("hero_title", &AppConfig::hero_title),
          json::field("hero_subtitle", &AppConfig::hero_subtitle),
          json::field("custom_css", &AppConfig::custom_css),
          json::field("custom_css_enabled", &AppConfig::custom_css_enabled),
          json::field("dev_show_fps", &AppConfig::dev_show_fps),
          json::field("dev_verbose_logs", &AppConfig::dev_verbose_logs),
          json::field("dev_confirm_close", &AppConfig::dev_confirm_close),
      },
  };
}

const json::Record<AppConfig>& file_config_record() {
  static const json::Record<Account> accounts = account_record(TokenForm::protected_in_file);
  static const json::Record<AppConfig> record = config_record(accounts);
  return record;
}

}  // namespace

const json::Record<Account>& json_record(json::Tag<Account>) {
  static const json::Record<Account> record = account_record(TokenForm::plain);
  return record;
}

const json::Record<AppConfig>& json_record(json::Tag<AppConfig>) {
  static const json::Record<AppConfig> record = config_record(json_record(json::Tag<Account>{}));
  return record;
}

AppConfig default_config() {
  return AppConfig{};
}

Result<AppConfig> deserialize_config(std::string_view text) {
  return json::from_text(file_config_record(), text);
}

Result<AppConfig> deserialize_config_value(const nlohmann::json& value) {
  return json::from_value<AppConfig>(value);
}

std::string serialize_config(const AppConfig& config) {
  return json::to_text(config);
}

Result<std::string> serialize_config_reply(AppConfig config) {
  return serialize_config(config);
}

Path config_file_path() {
  return data_dir() / CONFIG_FILE_NAME;
}

Result<std::string> serialize_config_file(const AppConfig& config) {
  return json::try_to_text(file_config_record(), config, json::Layout::pretty);
}

Status write_config_file(const AppConfig& config) {
  Result<std::string> text = serialize_config_file(config);
  if (!text) return fail(text.error());
  std::error_code ec;
  std::filesystem::create_directories(data_dir(), ec);
  // Settings that did not read at start-up (the defaults are in use) are kept, accounts
  // and all, before the first write replaces them.
  const auto path = config_file_path();
  auto reads = [](std::string_view bytes) { return deserialize_config(bytes).has_value(); };
  if (auto kept = keep_if_unreadable(path, reads); !kept) return kept;
  return platform::write_file_atomic(path, *text);
}

Result<AppConfig> read_config_file() {
  Result<std::string> bytes = platform::read_file_bytes(config_file_path());
  if (!bytes) return fail(bytes.error());
  if (!text::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return deserialize_config(*bytes);
}

}  // namespace kivo
