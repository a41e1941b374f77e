// kivo-fakeaccounts: the sign-in fakes of the account tests (tests/support/fake_accounts.hpp)
// as a program, with the launcher's own sign-ins beside them, so that an independent
// client and ours can be run against the same services and what each sends compared
// (tools/crosscheck/auth.test.mjs).
//
//   kivo-fakeaccounts
//       Serves the fakes on 127.0.0.1 (ephemeral port) and prints one JSON line:
//       {"base", "client_id", "redirect_uri", "ely": {"username", "password"}}.
//       Then reads commands from standard input, one a line, each answered by one line:
//         "requests"        {"requests": [{"method", "path", "query", "body"}...]}, every
//                           request the fakes got since the last "requests"
//         "ours microsoft"  our browser sign-in (a browser that signs in and follows the
//                           redirect), then the refresh of the account it stored:
//                           {"ok", "error", "account"}
//         "ours elyby"      our ely.by sign-in of the known user: {"ok", "error", "account"}
//       End of input stops the server.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "accounts/microsoft_auth.hpp"
#include "accounts/password_sign_in.hpp"
#include "core/config_store.hpp"
#include "core/work.hpp"
#include "support/fake_accounts.hpp"
#include "support/fake_browser.hpp"
#include "support/fake_server.hpp"
#include "support/net_fixture.hpp"

namespace {

using nlohmann::json;

json account_json(const kivo::Account& a) {
  return {{"type", a.type},
          {"username", a.username},
          {"uuid", a.uuid},
          {"token", a.token},
          {"refresh_token", a.refresh_token}};
}

// The outcome of a sign-in that stored its account into `state`.
json outcome(const kivo::Result<kivo::AppConfig>& signed_in) {
  if (!signed_in) return {{"ok", false}, {"error", signed_in.error()}};
  const kivo::AppConfig& config = *signed_in;
  return {{"ok", true},
          {"account", account_json(config.accounts.at(static_cast<std::size_t>(config.selected_account)))}};
}

json ours_microsoft() {
  kivo::ConfigState state;
  kivo::test::FakeBrowser browser(
      [](kivo::test::FakeBrowser& b, const std::string& url) { b.deliver(b.sign_in(url)); });
  auto signed_in = kivo::login_microsoft(state);
  browser.wait();
  json out = outcome(signed_in);
  if (!signed_in) return out;
  kivo::Account account = signed_in->accounts.at(static_cast<std::size_t>(signed_in->selected_account));
  kivo::Status refreshed = kivo::refresh_ms_account(kivo::WorkContext{.state = &state}, account);
  if (!refreshed) return {{"ok", false}, {"error", refreshed.error()}};
  out["account"] = account_json(account);
  return out;
}

json ours_elyby(const kivo::test::FakeUser& user) {
  kivo::ConfigState state;
  return outcome(kivo::login_elyby(user.username, user.password, state));
}

}  // namespace

int main() {
  kivo::test::NetScope scope;
  kivo::test::FakeServer server;
  kivo::test::ReservedPort redirect;
  const kivo::test::FakeUser ely_user{"Alex", "ely-pass-7f3k2m9qzw", "f0e1d2c3b4a5968778695a4b3c2d1e0f"};
  kivo::test::FakeMicrosoft ms(server, redirect.port());
  kivo::test::FakeElyby ely(server, {ely_user});
  for (const json& group : {ms.services(), ely.services()}) {
    for (auto& [name, value] : group.items()) scope.services.set(name, value);
  }
  scope.services.set("MS_SIGN_IN_WAIT", 20);

  std::cout << json{{"base", server.base()},
                    {"client_id", kivo::test::FakeMicrosoft::CLIENT_ID},
                    {"redirect_uri", ms.redirect_uri()},
                    {"ely", {{"username", ely_user.username}, {"password", ely_user.password}}}}
                   .dump()
            << std::endl;
  std::size_t seen = 0;
  for (std::string line; std::getline(std::cin, line);) {
    json answer;
    if (line == "requests") {
      auto all = server.requests();
      answer["requests"] = json::array();
      for (; seen < all.size(); ++seen) {
        const auto& r = all[seen];
        answer["requests"].push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}, {"body", r.body}});
      }
    } else if (line == "ours microsoft") {
      answer = ours_microsoft();
    } else if (line == "ours elyby") {
      answer = ours_elyby(ely_user);
    } else {
      answer = {{"unknown", line}};
    }
    std::cout << answer.dump() << std::endl;
  }
  return 0;
}
