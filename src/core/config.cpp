#include "core/config.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <system_error>
#include <type_traits>
#include <variant>

#include "core/json_record.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/token_protect.hpp"

namespace kivo {
namespace {

using Member = std::variant<std::int64_t AppConfig::*, bool AppConfig::*, std::string AppConfig::*,
                            std::vector<Account> AppConfig::*>;

struct ConfigKey {
  std::string_view key;
  Member member;
};

// The keys of AppConfig in declared order, with the member each one names.
const std::array<ConfigKey, APP_CONFIG_KEY_COUNT> kConfigKeys = {{
    {"ram", &AppConfig::ram},
    {"java_auto", &AppConfig::java_auto},
    {"java_path", &AppConfig::java_path},
    {"java_args", &AppConfig::java_args},
    {"optimized", &AppConfig::optimized},
    {"wrapper", &AppConfig::wrapper},
    {"console", &AppConfig::console},
    {"accent", &AppConfig::accent},
    {"resolution_w", &AppConfig::resolution_w},
    {"resolution_h", &AppConfig::resolution_h},
    {"gpu", &AppConfig::gpu},
    {"background", &AppConfig::background},
    {"accounts", &AppConfig::accounts},
    {"selected_account", &AppConfig::selected_account},
    {"last_version", &AppConfig::last_version},
    {"last_loader", &AppConfig::last_loader},
    {"selected_instance", &AppConfig::selected_instance},
    {"skin_local", &AppConfig::skin_local},
    {"cape_local", &AppConfig::cape_local},
    {"theme", &AppConfig::theme},
    {"mirror", &AppConfig::mirror},
    {"menu_size", &AppConfig::menu_size},
    {"developer_mode", &AppConfig::developer_mode},
    {"accent_2", &AppConfig::accent_2},
    {"text_color", &AppConfig::text_color},
    {"muted_color", &AppConfig::muted_color},
    {"panel_color", &AppConfig::panel_color},
    {"bg_color_2", &AppConfig::bg_color_2},
    {"danger_color", &AppConfig::danger_color},
    {"success_color", &AppConfig::success_color},
    {"background_mode", &AppConfig::background_mode},
    {"background_image", &AppConfig::background_image},
    {"background_fit", &AppConfig::background_fit},
    {"background_dim", &AppConfig::background_dim},
    {"background_blur", &AppConfig::background_blur},
    {"gradient_angle", &AppConfig::gradient_angle},
    {"grid_opacity", &AppConfig::grid_opacity},
    {"glow_strength", &AppConfig::glow_strength},
    {"font_family", &AppConfig::font_family},
    {"heading_font", &AppConfig::heading_font},
    {"ui_scale", &AppConfig::ui_scale},
    {"heading_scale", &AppConfig::heading_scale},
    {"letter_spacing", &AppConfig::letter_spacing},
    {"uppercase_headings", &AppConfig::uppercase_headings},
    {"outline_headings", &AppConfig::outline_headings},
    {"corner_radius", &AppConfig::corner_radius},
    {"border_width", &AppConfig::border_width},
    {"card_opacity", &AppConfig::card_opacity},
    {"blur_amount", &AppConfig::blur_amount},
    {"shadow_strength", &AppConfig::shadow_strength},
    {"card_style", &AppConfig::card_style},
    {"button_style", &AppConfig::button_style},
    {"sidebar_position", &AppConfig::sidebar_position},
    {"menu_style", &AppConfig::menu_style},
    {"compact_mode", &AppConfig::compact_mode},
    {"show_account_card", &AppConfig::show_account_card},
    {"show_footer", &AppConfig::show_footer},
    {"show_titlebar_subtitle", &AppConfig::show_titlebar_subtitle},
    {"show_version_pill", &AppConfig::show_version_pill},
    {"animations_enabled", &AppConfig::animations_enabled},
    {"animation_speed", &AppConfig::animation_speed},
    {"custom_name", &AppConfig::custom_name},
    {"custom_subtitle", &AppConfig::custom_subtitle},
    {"hero_title", &AppConfig::hero_title},
    {"hero_subtitle", &AppConfig::hero_subtitle},
    {"custom_css", &AppConfig::custom_css},
    {"custom_css_enabled", &AppConfig::custom_css_enabled},
    {"dev_show_fps", &AppConfig::dev_show_fps},
    {"dev_verbose_logs", &AppConfig::dev_verbose_logs},
    {"dev_confirm_close", &AppConfig::dev_confirm_close},
}};

// Where tokens come from: the settings file holds them protected, a parsed value
// (the page's record) holds them plain.
enum class TokenForm { protected_in_file, plain };

std::string read_token(json::Source& src, TokenForm form) {
  std::string stored = src.read_string();
  return form == TokenForm::protected_in_file ? platform::unprotect_token(stored) : stored;
}

const std::vector<json::Field<Account>>& account_fields(TokenForm form) {
  static const auto make = [](TokenForm f) {
    return std::vector<json::Field<Account>>{
        json::field("type", &Account::type),
        json::field("username", &Account::username),
        json::field("uuid", &Account::uuid),
        {"token", [f](json::Source& src, Account& a) { a.token = read_token(src, f); }},
        {"refresh_token", [f](json::Source& src, Account& a) { a.refresh_token = read_token(src, f); }},
        json::field("is_admin", &Account::is_admin),
    };
  };
  static const std::vector<json::Field<Account>> from_file = make(TokenForm::protected_in_file);
  static const std::vector<json::Field<Account>> plain = make(TokenForm::plain);
  return form == TokenForm::plain ? plain : from_file;
}

const std::vector<json::Field<AppConfig>>& config_fields(TokenForm form) {
  static const auto make = [](TokenForm f) {
    std::vector<json::Field<AppConfig>> fields;
    fields.reserve(kConfigKeys.size());
    for (const ConfigKey& k : kConfigKeys) {
      std::visit(
          [&](auto member) {
            using M = std::remove_reference_t<decltype(std::declval<AppConfig&>().*member)>;
            if constexpr (std::is_same_v<M, std::vector<Account>>) {
              fields.push_back({k.key, [member, f](json::Source& src, AppConfig& c) {
                                  json::read_list<Account>(src, c.*member, [f](json::Source& s, Account& a) {
                                    json::read_record(s, "Account", account_fields(f), a);
                                  });
                                }});
            } else {
              fields.push_back(json::field(k.key, member));
            }
          },
          k.member);
    }
    return fields;
  };
  static const std::vector<json::Field<AppConfig>> from_file = make(TokenForm::protected_in_file);
  static const std::vector<json::Field<AppConfig>> plain = make(TokenForm::plain);
  return form == TokenForm::plain ? plain : from_file;
}

// Writes the record; `token` turns each non-empty token into its stored form.
template <class TokenFn>
Status write_config(json::Writer& w, const AppConfig& c, TokenFn&& token) {
  w.begin_object();
  for (const ConfigKey& k : kConfigKeys) {
    w.key(k.key);
    Status ok;
    std::visit(
        [&](auto member) {
          const auto& v = c.*member;
          using M = std::remove_cvref_t<decltype(v)>;
          if constexpr (std::is_same_v<M, std::int64_t>) {
            w.int_value(v);
          } else if constexpr (std::is_same_v<M, bool>) {
            w.bool_value(v);
          } else if constexpr (std::is_same_v<M, std::string>) {
            w.string_value(v);
          } else {
            w.begin_array();
            for (const Account& a : v) {
              w.begin_object();
              w.key("type");
              w.string_value(a.type);
              w.key("username");
              w.string_value(a.username);
              w.key("uuid");
              w.string_value(a.uuid);
              for (auto [name, value] : {std::pair<std::string_view, const std::string*>{"token", &a.token},
                                         {"refresh_token", &a.refresh_token}}) {
                Result<std::string> stored = token(*value);
                if (!stored) {
                  ok = fail(stored.error());
                  return;
                }
                w.key(name);
                w.string_value(*stored);
              }
              w.key("is_admin");
              w.bool_value(a.is_admin);
              w.end_object();
            }
            w.end_array();
          }
        },
        k.member);
    if (!ok) return ok;
  }
  w.end_object();
  return {};
}

// Reads a whole AppConfig from the defaults on; `parse` runs the reader over its input.
template <class Parse>
Result<AppConfig> read_config(Parse&& parse, TokenForm form) {
  AppConfig out;
  Status read = parse(std::function<void(json::Source&)>([&](json::Source& src) {
    out = default_config();
    json::read_record(src, "AppConfig", config_fields(form), out);
  }));
  if (!read) return fail(read.error());
  return out;
}

Result<std::string> plain_token(const std::string& t) {
  return t;
}

}  // namespace

AppConfig default_config() {
  return AppConfig{};
}

Result<AppConfig> deserialize_config(std::string_view text) {
  return read_config([&](const auto& read) { return json::parse_text(text, read); }, TokenForm::protected_in_file);
}

Result<AppConfig> deserialize_config_value(const nlohmann::json& value) {
  return read_config([&](const auto& read) { return json::parse_value(value, read); }, TokenForm::plain);
}

std::string serialize_config(const AppConfig& config) {
  json::Writer w(false);
  (void)write_config(w, config, plain_token);
  return w.take();
}

Result<std::string> serialize_config_reply(AppConfig config) {
  return serialize_config(config);
}

Path config_file_path() {
  return data_dir() / CONFIG_FILE_NAME;
}

Result<std::string> serialize_config_file(const AppConfig& config) {
  json::Writer w(true);
  Status ok = write_config(w, config, [](const std::string& t) { return platform::protect_token(t); });
  if (!ok) return fail(ok.error());
  return w.take();
}

Status write_config_file(const AppConfig& config) {
  Result<std::string> text = serialize_config_file(config);
  if (!text) return fail(text.error());
  std::error_code ec;
  std::filesystem::create_directories(data_dir(), ec);
  return platform::write_file_atomic(config_file_path(), *text);
}

Result<AppConfig> read_config_file() {
  Result<std::string> bytes = platform::read_file_bytes(config_file_path());
  if (!bytes) return fail(bytes.error());
  if (!text::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return deserialize_config(*bytes);
}

}  // namespace kivo
