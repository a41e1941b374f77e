// Launches with signed-in accounts, in process through the program's command table as
// the page calls it: the Microsoft sign-in against the fake Microsoft world with a fake
// browser, the refresh at launch (its tokens reach the game and the settings; its failure
// is a warning and the stored token is used), and the seeded secrets: every code, token,
// refresh token and password the fakes know is a marked text that must never appear in
// a "log" event, an error text, the developer's trace or the settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "accounts/accounts_fixture.hpp"
#include "accounts/loopback_redirect.hpp"
#include "accounts/microsoft_auth.hpp"
#include "app/command_table.hpp"
#include "launch/launch_world.hpp"
#include "support/capture.hpp"
#include "support/poll.hpp"
#include "support/stderr_capture.hpp"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Args = std::vector<std::string>;

// Joins the fake sign-in services of AccountsTest to the real command table and a real Java
// launch. It keeps the events and error replies of the whole test, so that they can be searched
// for secrets at the end.
class SignedInLaunch : public test::AccountsTest {
 protected:
  SignedInLaunch() {
    scope.services.set("EARLY_EXIT_WINDOW", 30);
    // The same light settings go into memory and into the file, so both start out equal.
    state_ptr->replace(test::launch_settings());
    EXPECT_TRUE(write_config_file(test::launch_settings()));
    std::filesystem::create_directories(instances_dir());
    test::write_bytes(instances_dir() / ".kivo-migrated", "");
  }

  // Sends one command as the page would and waits for its reply, which may come from another
  // thread. A command left unanswered for 120 seconds fails the test and gives an empty answer.
  // Error texts are kept in errors, because they too must hold no secret.
  test::Answer call(const std::string& name, const json& args) {
    auto reply = std::make_shared<test::CapturingReply>();
    handle_call(app, Call{name, args.dump(), reply});
    auto answer = reply->wait(120s);
    EXPECT_TRUE(answer) << name << " was not answered";
    if (!answer) return {};
    if (!answer->ok) errors.push_back(answer->json);
    return *answer;
  }
  std::string launch(const std::string& instance) {
    // The record of an earlier launch must go first, or game_record would find it at once and the
    // test would check old arguments.
    std::filesystem::remove(instance_game_dir(instance) / "fakegame-argv.json");
    auto answer = call("launch_game", {{"request",
                                        {{"version", "1.20.1"},
                                         {"loader", "vanilla"},
                                         {"instance_id", instance},
                                         {"quick_play_kind", nullptr},
                                         {"quick_play_value", nullptr}}}});
    // The reply is itself a JSON string, such as "exited:0" in quotes, and is unwrapped here.
    return json::parse(answer.json).get<std::string>();
  }
  // Without a record the test is marked failed and an empty list returned, so the checks that
  // follow do not read from nothing.
  Args game_args(const std::string& instance) {
    auto record = test::game_record(instance);
    EXPECT_TRUE(record) << "the game did not start";
    return record ? (*record)["args"].get<Args>() : Args{};
  }
  // Takes the lines from the events sent to the page, that is, after any masking, which is what
  // the leak check needs.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    for (const auto& e : events->events()) {
      if (e.name == "log") out.push_back(json::parse(e.payload).at("line").get<std::string>());
    }
    return out;
  }
  bool logged(const std::string& line) const {
    auto lines = log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static void signs_in(test::FakeBrowser& b, const std::string& url) { b.deliver(b.sign_in(url)); }

  std::shared_ptr<ConfigState> state_ptr = std::make_shared<ConfigState>();
  std::shared_ptr<test::CapturingSink> events = std::make_shared<test::CapturingSink>();
  // Built from the two members above, so it must stay declared after them: members are initialized
  // in the order of declaration.
  App app{state_ptr, events, nullptr};
  std::vector<std::string> errors;
};

// Runs good and bad sign-ins, one launch whose refresh works and one whose refresh fails, then
// searches the log, the errors, the trace and the settings file for each secret used on the way.
// The order matters: the second launch relies on the token stored by the first.
TEST_F(SignedInLaunch, TheRefreshedTokensReachTheGameAndNoSecretLeaks) {
  test::TempDir scratch;
  // Capturing starts before the first command, so the trace searched at the end covers all the
  // sign-ins and both launches.
  test::StderrCapture trace_output(scratch / "stderr.txt");
  test::install_vendor_version("1.20.1");
  test::make_instance("main", "1.20.1");
  // The game is told to print its token, so the log really receives a secret that has to be
  // masked.
  test::game_script("main", {"token", "exit 0"});
  const std::string warning = "не удалось обновить токен Microsoft (может работать старый): ";

  // Sign-ins, good and bad.
  {
    test::FakeBrowser browser(signs_in);
    ASSERT_TRUE(call("login_microsoft", json::object()).ok);
  }
  // Kept for later, to prove that the launch used a newer token than the sign-in did.
  const std::string signed_in_token = ms.last_game_token();
  {
    test::FakeBrowser browser([](test::FakeBrowser& b, const std::string& url) {
      // The sign-in itself is good and only the state in the redirect is replaced, so the expected
      // error is the one for a state that does not match.
      b.deliver(test::with_query_value(b.sign_in(url), "state", "forged-state-qzkw"));
    });
    EXPECT_EQ(call("login_microsoft", json::object()).json, json(std::string(SIGN_IN_STATE_TEXT)).dump());
  }
  {
    test::FakeBrowser browser([&](test::FakeBrowser& b, const std::string& url) {
      // The other way round: the state is the real one taken from the url, and the code is one the
      // service never gave out.
      b.deliver(ms.redirect_uri() + "/?code=forged-code-zqkvw&state=" + test::query_value(url, "state").value_or(""));
    });
    EXPECT_FALSE(call("login_microsoft", json::object()).ok);
  }
  EXPECT_FALSE(call("login_elyby", {{"username", test::ELY_USER.username}, {"password", "wrong-pass-qzkvw"}}).ok);
  EXPECT_FALSE(
      call("login_kivoaccount", {{"username", test::KIVO_USER.username}, {"password", "wrong-pass-vkqzw"}}).ok);
  EXPECT_TRUE(call("register_kivoaccount", {{"username", "newcomer"}, {"password", "new-pass-wqzkv"}}).ok);
  // The same name a second time is refused, which adds another error text to search.
  EXPECT_FALSE(call("register_kivoaccount", {{"username", "newcomer"}, {"password", "new-pass-wqzkv"}}).ok);
  EXPECT_TRUE(call("login_elyby", {{"username", test::ELY_USER.username}, {"password", test::ELY_USER.password}}).ok);
  EXPECT_TRUE(
      call("login_kivoaccount", {{"username", test::KIVO_USER.username}, {"password", test::KIVO_USER.password}}).ok);

  // Play with the Microsoft account: renewed first, the game gets the new token.
  AppConfig held = state_ptr->snapshot();
  auto microsoft =
      std::find_if(held.accounts.begin(), held.accounts.end(), [](const Account& a) { return a.type == "microsoft"; });
  ASSERT_NE(microsoft, held.accounts.end());
  // The position in the list is what the settings store. Several accounts are signed in by now, so
  // it is looked up by type instead of being assumed.
  held.selected_account = microsoft - held.accounts.begin();
  state_ptr->replace(held);
  EXPECT_EQ(launch("main"), "exited:0");
  const std::string refreshed_token = ms.last_game_token();
  // If the two tokens were equal, the check on the game's argument below could not tell a
  // refreshed token from the stored one.
  ASSERT_NE(refreshed_token, signed_in_token);
  Args args = game_args("main");
  EXPECT_EQ(test::arg_after(args, "--accessToken"), refreshed_token);
  EXPECT_EQ(test::arg_after(args, "--username"), "Steve");
  EXPECT_EQ(test::arg_after(args, "--uuid"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(test::arg_after(args, "--userType"), "msa") << "the game fetches chat-signing keys for this kind only";
  // The game's own lines may reach the page after the reply: they are waited for.
  EXPECT_TRUE(test::eventually([&] { return logged("[игра] token is <скрыто>"); }));
  auto file = read_config_file();
  ASSERT_TRUE(file) << file.error();
  // The renewed pair must be saved as well as passed to the game, or the next launch would start
  // from outdated tokens.
  EXPECT_EQ(file->accounts[static_cast<std::size_t>(held.selected_account)].token, refreshed_token);
  EXPECT_EQ(file->accounts[static_cast<std::size_t>(held.selected_account)].refresh_token, ms.last_refresh_token());

  // A refresh that fails is one warning line; the stored token is used.
  ms.refuse_xsts();
  EXPECT_EQ(launch("main"), "exited:0");
  // The refresh has failed this time, so the game gets the token saved by the first launch, and
  // the launch still ends normally.
  EXPECT_EQ(test::arg_after(game_args("main"), "--accessToken"), refreshed_token);
  const std::string xsts = server.url("/xsts/authorize");
  // The whole line is compared: the warning, the address that refused and the HTTP status, with
  // nothing else added.
  EXPECT_TRUE(logged(warning + xsts + ": HTTP status client error (401 Unauthorized) for url (" + xsts + ")"));

  // Nothing of the secrets anywhere.
  const std::string trace_text = trace_output.text();
  const std::vector<std::string> logs = log_lines();
  const std::string settings = test::read_bytes(config_file_path());
  // Shows that the file does hold protected values, so finding no plain secret in it is not just
  // due to accounts missing from the file.
  ASSERT_NE(settings.find("kivo-protected:v1:"), std::string::npos);
  std::vector<std::string> secrets = ms.secrets();
  for (const auto& s : ely.secrets()) secrets.push_back(s);
  for (const auto& s : kivo.secrets()) secrets.push_back(s);
  for (const char* s :
       {"wrong-pass-qzkvw", "wrong-pass-vkqzw", "new-pass-wqzkv", "forged-code-zqkvw", "forged-state-qzkw"}) {
    secrets.emplace_back(s);
  }
  // The code verifier is made by the launcher for each sign-in, so the fakes' own lists need not
  // hold it. It is taken, along with the codes, from the bodies of the token requests that the
  // server received.
  for (const auto& r : server.requests()) {
    if (r.path != "/oauth20_token.srf") continue;
    for (const auto& [key, value] : test::form_fields(r.body)) {
      if (key == "code_verifier" || key == "code") secrets.push_back(value);
    }
  }
  // Guards the loop below: with a list that came out empty or too short, it would pass without
  // checking much.
  ASSERT_GT(secrets.size(), 25u);
  for (const std::string& secret : secrets) {
    SCOPED_TRACE(secret);
    // A very short text could turn up in the output by chance and fail the search for no reason.
    ASSERT_GE(secret.size(), 8u);
    for (const auto& line : logs) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    for (const auto& error : errors) EXPECT_EQ(error.find(secret), std::string::npos) << error;
    EXPECT_EQ(trace_text.find(secret), std::string::npos) << trace_text;
    EXPECT_EQ(settings.find(secret), std::string::npos);
  }
  // The trace must hold the failed step's line. An empty capture would pass every search above
  // without proving anything.
  EXPECT_NE(trace_text.find("microsoft sign-in: step query failed: "), std::string::npos) << trace_text;
}

}  // namespace
}  // namespace kivo
