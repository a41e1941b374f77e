#include <gtest/gtest.h>

#include "launch/game_output.hpp"
#include "launch/log_censor.hpp"

namespace kivo {
namespace {

using Lines = std::vector<std::string>;

Lines lines_of(const std::vector<std::string>& chunks) {
  Lines out;
  GameOutputLines reader([&](std::string line) { out.push_back(std::move(line)); });
  for (const auto& c : chunks) reader.feed(c);
  reader.finish();
  return out;
}

TEST(GameOutput, LinesAsTheyArrive) {
  struct Case {
    std::vector<std::string> chunks;
    Lines lines;
  };
  const Case cases[] = {
      {{"Hello\r\n"}, {"[игра] Hello"}},
      {{"  x  \n"}, {"[игра]   x"}},
      {{"\n", "   \n", "\t\r\n"}, {}},
      {{"tail"}, {"[игра] tail"}},
      {{"hel", "lo\nwor", "ld\n"}, {"[игра] hello", "[игра] world"}},
      {{"a\nb\nc\n"}, {"[игра] a", "[игра] b", "[игра] c"}},
      // Bytes of another code page show as replacement characters, and the stream goes on.
      {{"caf\xE9 au lait\n", "next\n"}, {"[игра] caf\uFFFD au lait", "[игра] next"}},
      {{"\xD0", "\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"}, {"[игра] Привет"}},
      {{"trailing nbsp\u00A0\n"}, {"[игра] trailing nbsp"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.chunks), c.lines) << c.chunks.front();
  EXPECT_EQ(game_log_line("x\r"), "[игра] x");
  EXPECT_EQ(game_log_line(" \r"), std::nullopt);
}

TEST(LogCensor, SecretsNeverPass) {
  Account a;
  a.token = "eyJhbGciOi.secret.token";
  a.refresh_token = "M.R3_refresh-token";
  a.uuid = "uuid-is-not-secret";
  std::vector<std::string> secrets = account_secrets(a);
  EXPECT_EQ(secrets.size(), 2u);
  EXPECT_EQ(censor_secrets("--accessToken eyJhbGciOi.secret.token --uuid uuid-is-not-secret", secrets),
            "--accessToken <скрыто> --uuid uuid-is-not-secret");
  EXPECT_EQ(censor_secrets("M.R3_refresh-tokenM.R3_refresh-token", secrets), "<скрыто><скрыто>");

  Account offline;
  offline.token = "0";
  EXPECT_TRUE(account_secrets(offline).empty());
  EXPECT_EQ(censor_secrets("exit code 0", account_secrets(offline)), "exit code 0");

  // One secret inside another: the longer one is masked whole.
  EXPECT_EQ(censor_secrets("abcdefgh-ijkl", {"abcdefgh", "abcdefgh-ijkl"}), "<скрыто>");

  std::vector<std::string> got;
  auto inner = std::make_shared<const LogSink>([&](std::string line) { got.push_back(std::move(line)); });
  auto sink = censoring_log_sink(inner, secrets);
  (*sink)("[игра] token=eyJhbGciOi.secret.token");
  EXPECT_EQ(got, (std::vector<std::string>{"[игра] token=<скрыто>"}));
}

}  // namespace
}  // namespace kivo
