/*
 * Checks the settings file from writing to reading back: its exact text, the protection of account
 * tokens, and what happens when a write fails or the existing file cannot be read. Tests that
 * touch the disk create a temporary home first, and the file then lies in its data folder. The
 * layout is judged by Python's json module, which loads the file and writes it again for a byte
 * comparison. Other tests edit the file or the token key directly between calls to create the
 * state they need.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/config.hpp"
#include "platform/files.hpp"
#include "platform/token_protect.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using kivo::AppConfig;

namespace {

// A file that cannot be read gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
  return kivo::platform::read_file_bytes(p).value_or("");
}

// What Python's json module makes of the file: loaded with its key order kept and
// written again with json.dumps(indent=2, ensure_ascii=False).
std::string python_redump(const fs::path& file, const fs::path& out) {
  // The paths are passed as arguments in single quotes, and newline='' keeps Python from
  // translating line endings, which would spoil a byte comparison.
  std::string cmd =
      "python3 -c \"import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
      "open(sys.argv[2],'w',encoding='utf-8',newline='').write(json.dumps(d,indent=2,ensure_ascii=False))\" '" +
      file.string() + "' '" + out.string() + "'";
  // The returned text cannot equal a settings file, so a missing python3 fails the comparison with
  // a readable reason.
  if (std::system(cmd.c_str()) != 0) return "<python3 failed>";
  return slurp(out);
}

// A record with values that are easy to write wrongly: the lowest 64-bit integer, quotes, slashes
// and control characters, letters outside ASCII, and accounts with full, partly empty and empty
// tokens.
AppConfig tricky_config() {
  AppConfig c = kivo::default_config();
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal, so
  // it cannot simply be negated.
  c.ram = -9223372036854775807 - 1;
  c.java_args = "-Dx=\"quoted\" back\\slash /slash \b\f\n\r\t \x01\x1f\x7f";
  c.custom_name = "Лаунчер 😀 \u2028\u2029 \u00a0";
  c.custom_css = "body { content: \"</script>\"; }";
  c.accounts = {{"offline", "Steve", "", "0", "", false},
                {"microsoft", "Алекс", "0123", "access-token-1", "refresh-token-1", false},
                {"kivoaccount", "root", "u-1", "", "", true}};
  c.selected_account = 1;
  return c;
}

}  // namespace

TEST(ConfigFile, DefaultsRoundTripInTheDocumentedLayout) {
  kivo::test::TempHome home;
  // The data folder has not been created at this point; the write makes it.
  ASSERT_TRUE(kivo::write_config_file(kivo::default_config()));
  const std::string text = slurp(home.data() / "rezedarozada_config.json");
  EXPECT_TRUE(text.starts_with("{\n  \"ram\": 4096,\n  \"java_auto\": true,\n")) << text.substr(0, 60);
  EXPECT_NE(text.find("\n  \"accounts\": [],\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n  \"dev_confirm_close\": false\n}"));
  EXPECT_EQ(text, python_redump(home.data() / "rezedarozada_config.json", home.path() / "python.json"));
  auto back = kivo::read_config_file();
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, kivo::default_config());
  // The first blank or line break in the compact text must be the one in front of launcher, which
  // belongs to a default value. Indentation or a space after a colon would come earlier.
  EXPECT_EQ(kivo::serialize_config(kivo::default_config()).find_first_of(" \n"),
            kivo::serialize_config(kivo::default_config()).find(" launcher"))
      << "compact form: the only spaces are inside texts";
}

TEST(ConfigFile, TrickyRecordMatchesPythonByteForByteAndReadsBack) {
  kivo::test::TempHome home;
  const AppConfig c = tricky_config();
  ASSERT_TRUE(kivo::write_config_file(c));
  const fs::path file = home.data() / "rezedarozada_config.json";
  const std::string text = slurp(file);
  EXPECT_EQ(text, python_redump(file, home.path() / "python.json"));
  EXPECT_EQ(text.find("access-token-1"), std::string::npos) << "tokens are not stored in the clear";
  EXPECT_EQ(text.find("refresh-token-1"), std::string::npos);
  // Even the one-character token of the offline account is protected; just the empty ones are
  // written as they are.
  EXPECT_EQ(text.find("\"token\": \"0\""), std::string::npos) << "every non-empty token is protected";
  EXPECT_NE(text.find("\"refresh_token\": \"\""), std::string::npos) << "an empty token stays empty";
  auto back = kivo::read_config_file();
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
}

// This form carries tokens in plain text, unlike the file, and reading it back leaves them
// unchanged.
TEST(ConfigFile, CompactReplyHasPlainTokensInDeclaredOrder) {
  AppConfig c = kivo::default_config();
  c.accounts = {{"elyby", "Steve", "id", "tok", "ref", false}};
  const std::string reply = kivo::serialize_config_reply(c).value();
  EXPECT_TRUE(reply.starts_with("{\"ram\":4096,\"java_auto\":true,\"java_path\":\"\","));
  EXPECT_NE(reply.find("\"accounts\":[{\"type\":\"elyby\",\"username\":\"Steve\",\"uuid\":\"id\",\"token\":\"tok\","
                       "\"refresh_token\":\"ref\",\"is_admin\":false}],\"selected_account\":0,"),
            std::string::npos);
  EXPECT_TRUE(reply.ends_with(",\"dev_confirm_close\":false}"));
  EXPECT_EQ(kivo::deserialize_config(reply).value(), c) << "compact text reads back; plain tokens stay plain";
}

TEST(ConfigFile, PlainTokenOfAnOlderFileIsReadAndProtectedOnTheNextWrite) {
  kivo::test::TempHome home;
  fs::create_directories(home.data());
  const fs::path file = home.data() / "rezedarozada_config.json";
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // the read.
  std::ofstream(file) << R"({"accounts": [{"type": "microsoft", "username": "A", "token": "plain-old-token"}]})";
  auto read = kivo::read_config_file();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->accounts.at(0).token, "plain-old-token");
  ASSERT_TRUE(kivo::write_config_file(*read));
  EXPECT_EQ(slurp(file).find("plain-old-token"), std::string::npos);
  EXPECT_EQ(kivo::read_config_file().value().accounts.at(0).token, "plain-old-token");
}

// A token that cannot be decoded costs the user that token and nothing else: ram and the user name
// still come through.
TEST(ConfigFile, ForeignProtectedTokenReadsAsEmptyWithoutFailingTheRead) {
  kivo::test::TempHome home;
  AppConfig c = kivo::default_config();
  c.accounts = {{"microsoft", "A", "", "secret", "", false}};
  c.ram = 2048;
  ASSERT_TRUE(kivo::write_config_file(c));
  fs::remove(kivo::platform::token_key_path());  // as if the file came from another user
  auto read = kivo::read_config_file();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->ram, 2048);
  EXPECT_EQ(read->accounts.at(0).token, "");
  EXPECT_EQ(read->accounts.at(0).username, "A");
}

// In both failures the caller gets the reason as text. Tokens are protected before the file is
// replaced, so in the second case neither the new ram of 8192 nor the account ends up on disk.
TEST(ConfigFile, FailedWritesReportTheirReasonAndKeepTheOldFile) {
  kivo::test::TempHome home;
  // A file where the data folder should be: creating it fails silently, the write reports.
  std::ofstream(home.data()) << "in the way";
  auto blocked = kivo::write_config_file(kivo::default_config());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
  fs::remove(home.data());

  AppConfig c = kivo::default_config();
  ASSERT_TRUE(kivo::write_config_file(c));
  const std::string before = slurp(home.data() / "rezedarozada_config.json");
  // A damaged key: protection fails and nothing is written.
  ASSERT_TRUE(kivo::platform::protect_token("creates the key"));
  std::ofstream(kivo::platform::token_key_path(), std::ios::trunc) << "short";
  c.ram = 8192;
  // The account needs a token that is not empty, because an empty one is stored as it is and would
  // not use the damaged key.
  c.accounts = {{"elyby", "A", "", "secret", "", false}};
  auto failed = kivo::write_config_file(c);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("не удалось защитить токен: ")) << failed.error();
  EXPECT_EQ(slurp(home.data() / "rezedarozada_config.json"), before);
}

// Files beside the settings whose names begin with the settings file's name, with their bytes.
std::map<std::string, std::string> kept_copies(const fs::path& data) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(data)) {
    const std::string name = e.path().filename().string();
    // The trailing dot leaves out the settings file itself and matches just names that go on after
    // it.
    if (name.starts_with("rezedarozada_config.json.")) out[name] = slurp(e.path());
  }
  return out;
}

TEST(ConfigFile, AnUnreadableFileIsKeptBesideItselfBeforeTheFirstWriteReplacesIt) {
  const std::string accounts = R"("accounts":[{"type":"elyby","username":"Steve","token":"t"}])";
  const std::string unreadable[] = {
      "{\"ram\":\"lots\"," + accounts + "}",  // one value of the wrong type
      "{\"ram\":2048," + accounts,            // cut short
      "\xff\xfe{}",                           // not UTF-8
  };
  for (const std::string& bytes : unreadable) {
    SCOPED_TRACE(bytes);
    // A new home for each case, so the count of kept copies starts at zero every time.
    kivo::test::TempHome home;
    fs::create_directories(home.data());
    const fs::path file = home.data() / "rezedarozada_config.json";
    std::ofstream(file, std::ios::binary) << bytes;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(kivo::write_config_file(kivo::default_config()));
    const std::string log = testing::internal::GetCapturedStderr();
    const auto kept = kept_copies(home.data());
    ASSERT_EQ(kept.size(), 1u);
    const auto& [name, content] = *kept.begin();
    EXPECT_TRUE(name.starts_with("rezedarozada_config.json.unreadable-")) << name;
    EXPECT_EQ(content, bytes);
    // One line break means one log line, and it must name the copy so that the user can find it.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(name), std::string::npos) << log;
    EXPECT_TRUE(kivo::read_config_file()) << "the new file reads";
    // The file now reads: later writes keep nothing more.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(kivo::write_config_file(kivo::default_config()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(kept_copies(home.data()).size(), 1u);
  }
  // A readable file, and no file at all, are simply replaced.
  kivo::test::TempHome home;
  testing::internal::CaptureStderr();
  // The first write finds no file and the second finds a readable one; neither logs anything or
  // leaves a copy.
  ASSERT_TRUE(kivo::write_config_file(kivo::default_config()));
  ASSERT_TRUE(kivo::write_config_file(kivo::default_config()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(kept_copies(home.data()).empty());
}

TEST(ConfigFile, StartUpReadingRejectsWhatIsNotASettingsText) {
  kivo::test::TempHome home;
  EXPECT_FALSE(kivo::read_config_file()) << "no file";
  fs::create_directories(home.data());
  const fs::path file = home.data() / "rezedarozada_config.json";
  // The JSON around the stray byte is well formed, so the error comes from the encoding check and
  // not from the parser.
  std::ofstream(file, std::ios::binary) << "{\"custom_name\": \"\xff\"}";
  auto bad = kivo::read_config_file();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");
  // A byte order mark is valid UTF-8, yet the text is still refused, although {} follows it.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "\xEF\xBB\xBF{}";
  EXPECT_FALSE(kivo::read_config_file());
}
