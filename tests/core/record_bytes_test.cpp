// The exact bytes the records of the core are written as: the settings in their compact
// (reply) and pretty (file) forms, and the two event payloads.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "core/config.hpp"
#include "core/events.hpp"
#include "support/record_texts.hpp"

using kivo::AppConfig;

namespace {

// These two belong together: the second is the text that the first must turn into once its invalid
// bytes have been replaced.
const std::string& kBroken = kivo::test::kBrokenUtf8;
const std::string& kBrokenRead = kivo::test::kBrokenUtf8Read;

const std::string kDefaultsJson =
    R"({"ram":4096,"java_auto":true,"java_path":"","java_args":"","optimized":true,"wrapper":"")"
    R"(,"console":false,"accent":"#ff4d00","resolution_w":925,"resolution_h":350,"gpu":"default")"
    R"(,"background":"#140f0c","accounts":[],"selected_account":0,"last_version":"")"
    R"(,"last_loader":"vanilla","selected_instance":"","skin_local":"","cape_local":"","theme":"davuv")"
    R"(,"mirror":"eu","menu_size":100,"developer_mode":false,"accent_2":"#ff7a33")"
    R"(,"text_color":"#f5ecdc","muted_color":"#cdb69e","panel_color":"#201511","bg_color_2":"#2a160d")"
    R"(,"danger_color":"#ff5a3c","success_color":"#ffb347","background_mode":"gradient")"
    R"(,"background_image":"","background_fit":"cover","background_dim":35,"background_blur":0)"
    R"(,"gradient_angle":150,"grid_opacity":35,"glow_strength":60,"font_family":"segoe")"
    R"(,"heading_font":"arial-black","ui_scale":100,"heading_scale":100,"letter_spacing":0)"
    R"(,"uppercase_headings":true,"outline_headings":true,"corner_radius":10,"border_width":1)"
    R"(,"card_opacity":72,"blur_amount":0,"shadow_strength":45,"card_style":"solid")"
    R"(,"button_style":"solid","sidebar_position":"left","menu_style":"full","compact_mode":false)"
    R"(,"show_account_card":true,"show_footer":true,"show_titlebar_subtitle":true)"
    R"(,"show_version_pill":true,"animations_enabled":true,"animation_speed":100)"
    R"(,"custom_name":"kivo launcher","custom_subtitle":"Minecraft launcher")"
    R"(,"hero_title":"Твой Minecraft — в один клик")"
    R"(,"hero_subtitle":"Версии, загрузчики, моды и аккаунты в одном месте. Выбери сборку — лаунчер сам всё скачает, подготовит Java и запустит игру.")"
    R"(,"custom_css":"","custom_css_enabled":false,"dev_show_fps":false,"dev_verbose_logs":false)"
    R"(,"dev_confirm_close":false})";

// Builds a record of extremes. The largest 64-bit integer, 9223372036854775807, would be rounded
// if it ever passed through a double, and the quotes in the first name force escaping. The two
// accounts differ in every field, so swapped fields would show.
AppConfig with_accounts() {
  AppConfig c = kivo::default_config();
  c.ram = std::numeric_limits<std::int64_t>::min();
  c.selected_account = std::numeric_limits<std::int64_t>::max();
  c.accounts = {{"offline", "Стив \"1\"", "", "", "", false}, {"kivoaccount", "root", "u-1", "t", "r", true}};
  return c;
}

}  // namespace

TEST(RecordBytes, SettingsReply) {
  EXPECT_EQ(kivo::serialize_config(kivo::default_config()), kDefaultsJson);
  const AppConfig c = with_accounts();
  const std::string text = kivo::serialize_config(c);
  // Only the first 60 characters are printed on failure, as the whole record is long.
  EXPECT_TRUE(text.starts_with(R"({"ram":-9223372036854775808,"java_auto":true,)")) << text.substr(0, 60);
  // Matching the accounts together with the key that follows them pins both the order of the
  // fields and the position of the list within the record.
  EXPECT_NE(text.find(R"(,"accounts":[{"type":"offline","username":"Стив \"1\"","uuid":"","token":"",)"
                      R"("refresh_token":"","is_admin":false},{"type":"kivoaccount","username":"root","uuid":"u-1",)"
                      R"("token":"t","refresh_token":"r","is_admin":true}],"selected_account":9223372036854775807,)"),
            std::string::npos)
      << text;
  auto back = kivo::deserialize_config(text);
  ASSERT_TRUE(back) << back.error();
  // Reading back applies no limits: the extreme ram value returns unchanged. Raising it to an
  // allowed minimum is left to saving, as the settings command tests show.
  EXPECT_EQ(*back, c);
}

// The file form differs from the reply in its layout, and writing it can fail, so it returns a
// result that has to be checked before use.
TEST(RecordBytes, SettingsFile) {
  AppConfig c = with_accounts();
  // With these two cleared no account holds a token, so this test covers the layout only and not
  // how filled tokens are stored.
  c.accounts[1].token = c.accounts[1].refresh_token = "";
  auto text = kivo::serialize_config_file(c);
  ASSERT_TRUE(text) << text.error();
  // Each level is indented by two spaces, with one space after the colon.
  EXPECT_TRUE(text->starts_with("{\n  \"ram\": -9223372036854775808,\n  \"java_auto\": true,\n"));
  EXPECT_NE(text->find("\n  \"accounts\": [\n"
                       "    {\n"
                       "      \"type\": \"offline\",\n"
                       "      \"username\": \"Стив \\\"1\\\"\",\n"
                       "      \"uuid\": \"\",\n"
                       "      \"token\": \"\",\n"
                       "      \"refresh_token\": \"\",\n"
                       "      \"is_admin\": false\n"
                       "    },\n"
                       "    {\n"
                       "      \"type\": \"kivoaccount\",\n"),
            std::string::npos)
      << *text;
  // The text ends at the closing brace, with no newline after it.
  EXPECT_TRUE(text->ends_with("\n  \"dev_confirm_close\": false\n}"));
  auto back = kivo::deserialize_config(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
}

// Progress values are passed through without checks: a negative value with a maximum of 0 is
// written as given.
TEST(RecordBytes, EventPayloads) {
  // In the raw string on the right, \n is a backslash and a letter, so the line break in the
  // status must come out escaped, while the Cyrillic letters stay as they are.
  EXPECT_EQ(kivo::progress_payload_json({std::numeric_limits<std::int64_t>::min(), 0, "Загрузка \"x\"\n"}),
            R"({"value":-9223372036854775808,"maximum":0,"status":"Загрузка \"x\"\n"})");
  // A status or log line with invalid UTF-8 must still give valid JSON, since such text can come
  // from outside the program. The bad bytes are replaced instead of failing the event.
  EXPECT_EQ(kivo::progress_payload_json({0, 0, kBroken}), R"({"value":0,"maximum":0,"status":")" + kBrokenRead + "\"}");
  EXPECT_EQ(kivo::log_payload_json({kBroken}), R"({"line":")" + kBrokenRead + "\"}");
}

TEST(RecordBytes, EventPayloadsReadBack) {
  const kivo::ProgressPayload progress{-1, std::numeric_limits<std::int64_t>::max(), "Подготовка Java"};
  EXPECT_EQ(kivo::json::from_text<kivo::ProgressPayload>(kivo::progress_payload_json(progress)).value(), progress);
  // A tab and the control character 01 may not stand raw in a JSON string, so this checks that
  // their escapes are written and read alike.
  const kivo::LogPayload log{"строка \"1\"\t\x01"};
  EXPECT_EQ(kivo::json::from_text<kivo::LogPayload>(kivo::log_payload_json(log)).value(), log);
}

// Every string the writer writes, broken UTF-8 included, comes out as nlohmann-json
// writes it with replacement of invalid bytes.
TEST(RecordBytes, StringsAsNlohmannWritesThemWithReplacement) {
  // The pool mixes characters that JSON must escape with lead and continuation bytes of UTF-8, so
  // even short strings run into cut and invalid sequences. The array is unsigned because values
  // above 7F would not fit a signed char.
  const unsigned char pool[] = {'a',  '"',  '\\', '/',  0x00, 0x08, 0x1f, 0x20, 0x7f, 0x80, 0x8f,
                                0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xec,
                                0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xf8, 0xfe, 0xff};
  // The fixed seed repeats the same strings on each run, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  // Both bounds are inclusive, hence the minus one for the index. A length of 0 also covers the
  // empty string.
  std::uniform_int_distribution<std::size_t> length(0, 9), pick(0, sizeof pool - 1);
  for (int n = 0; n < 20000; ++n) {
    std::string s(length(rng), '\0');
    for (char& c : s) c = static_cast<char>(pool[pick(rng)]);
    // The arguments ask for compact output and leave non-ASCII text unescaped. The replace handler
    // is essential: by default nlohmann-json throws on invalid UTF-8.
    const std::string expected = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The failing input is shown through PrintToString, which escapes bytes that could not be read
    // in the log.
    ASSERT_EQ(kivo::json::to_text(s), expected) << testing::PrintToString(s);
  }
}
