#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "launch/game_output.hpp"
#include "launch/log_censor.hpp"

namespace kivo {
namespace {

using Lines = std::vector<std::string>;

// Collects what reaches a log sink, from any thread.
class Collected {
 public:
  LogSinkPtr sink() {
    return std::make_shared<const LogSink>([this](std::string line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    });
  }
  // The lines once `count` have arrived, or what came within the deadline.
  Lines wait_for(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (lines_.size() >= count) return lines_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  Lines lines_;
};

TEST(GameOutput, LinesOfBothStreams) {
  // printf's octal escapes: \351 is a Latin-1 e-acute, which is not UTF-8.
  auto child =
      platform::start_process({.argv = {"/bin/sh", "-c",
                                        "printf 'Hello\\r\\n  x  \\n\\n   \\n\\tcaf\\351 au lait\\nnext\\ntail'; "
                                        "printf 'on stderr\\n' >&2"}});
  ASSERT_TRUE(child) << child.error();
  Collected out, err;
  forward_game_output(child->take_stdout(), out.sink());
  forward_game_output(child->take_stderr(), err.sink());
  EXPECT_EQ(out.wait_for(5),
            (Lines{"[игра] Hello", "[игра]   x", "[игра] \tcaf\uFFFD au lait", "[игра] next", "[игра] tail"}));
  EXPECT_EQ(err.wait_for(1), (Lines{"[игра] on stderr"}));
  EXPECT_EQ(child->wait().value_or(-1), 0);
}

TEST(GameOutput, OneLine) {
  EXPECT_EQ(game_log_line("Hello"), "[игра] Hello");
  EXPECT_EQ(game_log_line("x\r"), "[игра] x");
  EXPECT_EQ(game_log_line("trailing nbsp\u00A0"), "[игра] trailing nbsp");
  EXPECT_EQ(game_log_line(" \t"), std::nullopt);
  EXPECT_EQ(game_log_line("\xD0\x9F\xD1\x80\xD0\xB8"), "[игра] При");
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
  auto censor = std::make_shared<SecretCensor>();
  censor->add(a);
  LogSink sink = censoring_log_sink([&](std::string line) { got.push_back(std::move(line)); }, censor);
  sink("[игра] token=eyJhbGciOi.secret.token");
  Account refreshed = a;
  refreshed.token = "fresh-token-after-refresh";
  censor->add(refreshed);
  sink("old eyJhbGciOi.secret.token new fresh-token-after-refresh");
  EXPECT_EQ(got, (std::vector<std::string>{"[игра] token=<скрыто>", "old <скрыто> new <скрыто>"}));
}

}  // namespace
}  // namespace kivo
