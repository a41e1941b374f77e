// Seeded secrets: every code, token, refresh token and password the fakes know is a
// marked text. After sign-ins (good and bad) through the program's command table, as the
// page calls them, and a refresh as the launch runs it, none of them may appear in a
// "log" event, an error text, the developer's trace on the standard error output, or the
// settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "accounts/microsoft_auth.hpp"
#include "accounts_fixture.hpp"
#include "app/command_table.hpp"
#include "support/capture.hpp"
#include "support/test_files.hpp"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Sends the standard error output into a file for the scope.
class StderrCapture {
 public:
  explicit StderrCapture(std::filesystem::path file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    restore();
    return test::read_bytes(file_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::filesystem::path file_;
  int saved_ = -1;
};

class SeededSecrets : public test::AccountsTest {
 protected:
  test::Answer call(const std::string& name, const json& args) {
    auto reply = std::make_shared<test::CapturingReply>();
    handle_call(app, Call{name, args.dump(), reply});
    auto answer = reply->wait(60s);
    EXPECT_TRUE(answer) << name << " was not answered";
    if (!answer) return {};
    if (!answer->ok) errors.push_back(answer->json);
    return *answer;
  }

  std::shared_ptr<ConfigState> config = std::make_shared<ConfigState>();
  std::shared_ptr<test::CapturingSink> events = std::make_shared<test::CapturingSink>();
  App app{config, events, nullptr};
  std::vector<std::string> errors;
};

TEST_F(SeededSecrets, NoSecretLeavesTheSignInsAndTheRefresh) {
  test::TempDir scratch;
  StderrCapture trace_output(scratch / "stderr.txt");
  const std::string port = std::to_string(redirect.port());

  {
    test::FakeBrowser browser([](test::FakeBrowser& b, const std::string& url) { b.deliver(b.sign_in(url)); });
    EXPECT_TRUE(call("login_microsoft", json::object()).ok);
  }
  {
    // A code that the browser brings back with a wrong state, then one the endpoint refuses.
    test::FakeBrowser browser([](test::FakeBrowser& b, const std::string& url) {
      b.deliver(test::with_query_value(b.sign_in(url), "state", "forged-state-qzkw"));
    });
    EXPECT_EQ(call("login_microsoft", json::object()).json, json(std::string(SIGN_IN_STATE_TEXT)).dump());
  }
  {
    test::FakeBrowser browser([&](test::FakeBrowser& b, const std::string& url) {
      b.deliver(ms.redirect_uri() + "/?code=forged-code-zqkvw&state=" + test::query_value(url, "state").value_or(""));
    });
    EXPECT_FALSE(call("login_microsoft", json::object()).ok);
  }
  EXPECT_TRUE(call("login_elyby", {{"username", test::ELY_USER.username}, {"password", test::ELY_USER.password}}).ok);
  EXPECT_FALSE(call("login_elyby", {{"username", test::ELY_USER.username}, {"password", "wrong-pass-qzkvw"}}).ok);
  EXPECT_TRUE(
      call("login_kivoaccount", {{"username", test::KIVO_USER.username}, {"password", test::KIVO_USER.password}}).ok);
  EXPECT_FALSE(
      call("login_kivoaccount", {{"username", test::KIVO_USER.username}, {"password", "wrong-pass-vkqzw"}}).ok);
  EXPECT_TRUE(call("register_kivoaccount", {{"username", "newcomer"}, {"password", "new-pass-wqzkv"}}).ok);
  EXPECT_FALSE(call("register_kivoaccount", {{"username", "newcomer"}, {"password", "new-pass-wqzkv"}}).ok);

  // The refresh as a launch runs it: its log goes to the page as "log" events, a failure
  // becomes the warning line.
  auto log = log_sink(events);
  const WorkContext launch_ctx{.log = [log](std::string line) { (*log)(std::move(line)); }, .state = config.get()};
  const std::string warning = "не удалось обновить токен Microsoft (может работать старый): ";
  AppConfig held = config->snapshot();
  auto microsoft =
      std::find_if(held.accounts.begin(), held.accounts.end(), [](const Account& a) { return a.type == "microsoft"; });
  ASSERT_NE(microsoft, held.accounts.end());
  Account working = *microsoft;
  ASSERT_TRUE(refresh_ms_account(launch_ctx, working));
  ms.refuse_xsts();
  auto failed = refresh_ms_account(launch_ctx, working);
  ASSERT_FALSE(failed);
  launch_ctx.status(warning + failed.error());
  errors.push_back(failed.error());

  const std::string trace_text = trace_output.text();
  std::vector<std::string> logs;
  for (const auto& e : events->events()) {
    if (e.name == "log") logs.push_back(e.payload);
  }
  ASSERT_FALSE(logs.empty());
  auto settings = test::read_bytes(config_file_path());
  ASSERT_NE(settings.find("kivo-protected:v1:"), std::string::npos);

  std::vector<std::string> secrets = ms.secrets();
  for (const auto& s : ely.secrets()) secrets.push_back(s);
  for (const auto& s : kivo.secrets()) secrets.push_back(s);
  for (const char* s :
       {"wrong-pass-qzkvw", "wrong-pass-vkqzw", "new-pass-wqzkv", "forged-code-zqkvw", "forged-state-qzkw"}) {
    secrets.emplace_back(s);
  }
  // The PKCE verifiers that went to the token endpoint, and the states of the pages opened.
  for (const auto& r : server.requests()) {
    if (r.path != "/oauth20_token.srf") continue;
    for (const auto& [key, value] : test::form_fields(r.body)) {
      if (key == "code_verifier" || key == "code") secrets.push_back(value);
    }
  }
  ASSERT_GT(secrets.size(), 20u);
  for (const std::string& secret : secrets) {
    SCOPED_TRACE(secret);
    ASSERT_GE(secret.size(), 8u);
    for (const auto& line : logs) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    for (const auto& error : errors) EXPECT_EQ(error.find(secret), std::string::npos) << error;
    EXPECT_EQ(trace_text.find(secret), std::string::npos) << trace_text;
    EXPECT_EQ(settings.find(secret), std::string::npos);
  }
  // What was said instead.
  EXPECT_NE(trace_text.find("microsoft sign-in: step query failed: "), std::string::npos) << trace_text;
  EXPECT_EQ(logs.back(), json({{"line", warning + failed.error()}}).dump());
}

}  // namespace
}  // namespace kivo
