// ely.by and the maker's account service: the request each sends, how each reply becomes
// an account or a failure text, and what the commands store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/password_sign_in.hpp"
#include "accounts_fixture.hpp"

namespace kivo {
namespace {

using nlohmann::json;
using test::ELY_USER;
using test::KIVO_USER;
using test::Reply;

using PasswordSignIns = test::AccountsTest;

// The address appears twice, in front and in brackets: for address u and status S the text is "u:
// S for url (u)". The tests pass the status with its class, code and reason.
std::string status_text(const std::string& url, const std::string& status) {
  return url + ": " + status + " for url (" + url + ")";
}

// Signs in twice with the same profile: the first run checks the stored account and the exact
// request, the second that the entry is updated and not doubled.
TEST_F(PasswordSignIns, ElybySignsInAndStoresTheProfile) {
  auto stored = login_elyby(ELY_USER.username, ELY_USER.password, state);
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_EQ(stored->accounts.size(), 1u);
  const Account& a = stored->accounts[0];
  EXPECT_EQ(a.type, "elyby");
  EXPECT_EQ(a.username, "Alex");
  EXPECT_EQ(a.uuid, ELY_USER.uuid);
  // The fake lists the tokens it issued in order, so front() belongs to this sign-in and index 1
  // to the repeat further down.
  EXPECT_EQ(a.token, ely.secrets().front());
  EXPECT_EQ(a.refresh_token, "");
  EXPECT_FALSE(a.is_admin);
  EXPECT_EQ(state.snapshot(), *stored);

  auto r = server.requests().back();
  // The body is compared as text. The JSON library sorts object keys, hence agent, password,
  // requestUser, username. The password is pasted in unescaped, so the test user's must not
  // contain quotes or backslashes.
  EXPECT_EQ(r.body, R"({"agent":{"name":"Minecraft","version":1},"password":")" + ELY_USER.password +
                        R"(","requestUser":true,"username":"Alex"})");
  EXPECT_EQ(r.header("Content-Type"), "application/json");

  // Again with the same profile: one entry, the new token, selected.
  AppConfig with_other = state.snapshot();
  // Moves the ely.by entry from index 0 to 1 and selects the other account. The repeat must then
  // find the entry by its profile and move the selection from 0 to 1.
  with_other.accounts.insert(with_other.accounts.begin(), offline_account("x"));
  with_other.selected_account = 0;
  state.replace(with_other);
  auto again = login_elyby(ELY_USER.username, ELY_USER.password, state);
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(again->accounts.size(), 2u);
  EXPECT_EQ(again->accounts[1].token, ely.secrets()[1]);
  EXPECT_EQ(again->selected_account, 1);
}

TEST_F(PasswordSignIns, ElybyRepliesBecomeAccountsOrTheProfileMessage) {
  struct Case {
    Reply reply;
    std::string error;  // empty: the account below
    Account account;
  };
  const std::string url = server.url("/auth/authenticate");
  // What counts is that the reply is an object with a selectedProfile key; even null or a string
  // will do. A missing name falls back to the typed one, but an empty name is kept. An id or token
  // of the wrong type becomes empty, so id 7 is stored as "".
  const std::vector<Case> cases = {
      {Reply::json({{"selectedProfile", nullptr}, {"accessToken", "t"}}), "", {"elyby", " typed ", "", "t", "", false}},
      {Reply::json({{"selectedProfile", {{"id", "i"}}}}), "", {"elyby", " typed ", "i", "", "", false}},
      {Reply::json({{"selectedProfile", {{"name", ""}, {"id", 7}}}, {"accessToken", 5}}),
       "",
       {"elyby", "", "", "", "", false}},
      {Reply::json({{"selectedProfile", "p"}, {"accessToken", "t"}}), "", {"elyby", " typed ", "", "t", "", false}},
      {Reply::json(json::object()), std::string(ELYBY_NO_PROFILE_TEXT), {}},
      {Reply::json(json::array({{{"selectedProfile", {}}}})), std::string(ELYBY_NO_PROFILE_TEXT), {}},
      {Reply::json({{"accessToken", "t"}}), std::string(ELYBY_NO_PROFILE_TEXT), {}},
      {Reply::json("selectedProfile"), std::string(ELYBY_NO_PROFILE_TEXT), {}},
      {Reply::text("<html>"), "error decoding response body", {}},
      // The service's own message in an error reply is never read.
      {Reply::json({{"error", "ForbiddenOperationException"}, {"errorMessage", "Invalid credentials."}}, 401),
       status_text(url, "HTTP status client error (401 Unauthorized)"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body);
    server.on("POST", "/auth/authenticate", c.reply);
    // A new state for each row, so the stored list holds this row's account and nothing from
    // earlier ones.
    ConfigState fresh;
    // The spaces around the name are deliberate: they show that it is neither trimmed for the
    // request nor when it stands in for a missing profile name.
    auto stored = login_elyby(" typed ", "pw", fresh);
    if (c.error.empty()) {
      ASSERT_TRUE(stored) << stored.error();
      EXPECT_EQ(stored->accounts, std::vector<Account>{c.account});
    } else {
      ASSERT_FALSE(stored);
      EXPECT_EQ(stored.error(), c.error);
      // A failed sign-in must leave the settings as they were.
      EXPECT_EQ(fresh.snapshot(), default_config());
    }
  }
  // The typed name goes out as it was typed.
  EXPECT_NE(server.requests().back().body.find(R"("username":" typed ")"), std::string::npos);
}

// Login and registration share one state here, so the accounts add up and the refusals at the end
// can be checked against a list that is not empty.
TEST_F(PasswordSignIns, TheServiceLogsInAndRegisters) {
  auto in = login_kivoaccount(KIVO_USER.username, KIVO_USER.password, state);
  ASSERT_TRUE(in) << in.error();
  // at() throws on an empty list, where operator[] would be undefined behaviour.
  EXPECT_EQ(in->accounts.at(0),
            (Account{"kivoaccount", KIVO_USER.username, KIVO_USER.uuid, kivo.secrets().front(), "", false}));
  auto r = server.requests().back();
  EXPECT_EQ(r.path, "/api/login");
  EXPECT_EQ(r.body, R"({"password":")" + KIVO_USER.password + R"(","username":"kivo_player"})");

  // Set before the registration, because the admin flag is taken from the reply to that very
  // request.
  kivo.make_admin("newcomer");
  auto reg = register_kivoaccount("newcomer", "s3cret-enough", state);
  ASSERT_TRUE(reg) << reg.error();
  ASSERT_EQ(reg->accounts.size(), 2u);
  EXPECT_EQ(reg->accounts[1].username, "newcomer");
  EXPECT_TRUE(reg->accounts[1].is_admin);
  EXPECT_EQ(reg->selected_account, 1);
  EXPECT_EQ(server.requests().back().path, "/api/register");

  // The service's refusals in a 2xx reply are the error text.
  auto taken = register_kivoaccount("newcomer", "s3cret-enough", state);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "имя занято: newcomer");
  auto wrong = login_kivoaccount(KIVO_USER.username, "nope", state);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "неверное имя или пароль");
  // Neither the refused registration nor the refused login may touch the accounts, so the state
  // still equals the result of the last success.
  EXPECT_EQ(state.snapshot(), *reg);
}

TEST_F(PasswordSignIns, ServiceRepliesBecomeAccountsOrTheirOwnText) {
  struct Case {
    Reply reply;
    std::string error;  // empty: the account below
    Account account;
  };
  // Only a JSON true counts for ok and is_admin; "true" and 1 do not. On a refusal, error and
  // detail are joined without a separator: "нет" and " такого" give "нет такого". An error that is
  // missing or not a string becomes "ошибка", so {"x":1} with detail "!" gives "ошибка!", while an
  // empty string stays empty.
  const std::vector<Case> cases = {
      {Reply::json({{"ok", true}}), "", {"kivoaccount", "typed", "", "", "", false}},
      {Reply::json({{"ok", true}, {"username", ""}, {"uuid", "u"}, {"token", "t"}, {"is_admin", true}}),
       "",
       {"kivoaccount", "", "u", "t", "", true}},
      {Reply::json({{"ok", true}, {"username", 1}, {"is_admin", "true"}}),
       "",
       {"kivoaccount", "typed", "", "", "", false}},
      {Reply::json({{"ok", true}, {"is_admin", 1}}), "", {"kivoaccount", "typed", "", "", "", false}},
      {Reply::json({{"ok", false}, {"error", "нет"}, {"detail", " такого"}}), "нет такого", {}},
      {Reply::json({{"ok", false}, {"error", ""}, {"detail", "d"}}), "d", {}},
      {Reply::json({{"ok", false}}), "ошибка", {}},
      {Reply::json({{"error", "e"}}), "e", {}},
      {Reply::json({{"ok", false}, {"error", {{"x", 1}}}, {"detail", "!"}}), "ошибка!", {}},
      {Reply::json({{"ok", false}, {"error", 3}, {"detail", 4}}), "ошибка", {}},
      {Reply::json({{"ok", "true"}, {"token", "t"}}), "ошибка", {}},
      {Reply::json({{"ok", 1}}), "ошибка", {}},
      {Reply::json(json::object()), "ошибка", {}},
      {Reply::json(json::array({{{"ok", true}}})), "ошибка", {}},
      {Reply::json("ok"), "ошибка", {}},
      {Reply::text("<html>"), "error decoding response body", {}},
      {Reply::json({{"ok", false}, {"error", "hidden"}}, 500),
       status_text(server.url("/api/login"), "HTTP status server error (500 Internal Server Error)"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body);
    server.on("POST", "/api/login", c.reply);
    // Both endpoints give the same reply, since login and registration must read it by the same
    // rules.
    server.on("POST", "/api/register", c.reply);
    ConfigState fresh;
    auto in = login_kivoaccount("typed", "pw", fresh);
    // Uses the state the login has just written to. The account is the same, so the list must
    // still hold one entry, even where the uuid is empty.
    auto reg = register_kivoaccount("typed", "pw", fresh);
    if (c.error.empty()) {
      ASSERT_TRUE(in) << in.error();
      ASSERT_TRUE(reg) << reg.error();
      EXPECT_EQ(in->accounts, std::vector<Account>{c.account});
      EXPECT_EQ(reg->accounts, std::vector<Account>{c.account});
    } else {
      ASSERT_FALSE(in);
      EXPECT_EQ(in.error(), c.error);
      ASSERT_FALSE(reg);
      // For an HTTP error the expected text contains the login address, which cannot match the
      // registration's, so there only the failure itself is checked.
      if (c.reply.status < 400) {
        EXPECT_EQ(reg.error(), c.error);
      }
      EXPECT_EQ(fresh.snapshot(), default_config());
    }
  }
}

TEST_F(PasswordSignIns, TheServiceAddressIsFollowedDirectlyByThePath) {
  // Base and path are joined as they stand: a base ending in /prefix and the path /api/login must
  // reach /prefix/api/login. The base therefore needs no slash at its end.
  scope.services.set("SERVICE_BASE_URL", server.url("/prefix"));
  server.on("POST", "/prefix/api/login", Reply::json({{"ok", true}, {"token", "t"}}));
  // Calls the request step directly, so just the parsed account is examined and nothing is stored.
  auto account = kivoaccount_request(ctx(), "/api/login", "a", "b");
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ(account->token, "t");
}

TEST_F(PasswordSignIns, AFailedSettingsWriteIsTheCommandsErrorAndNothingIsKept) {
  block_settings_writes();
  // The three commands run while the list is built, before the first pass of the loop. The block
  // on writes must therefore be in place beforehand.
  for (auto result : {login_elyby(ELY_USER.username, ELY_USER.password, state),
                      login_kivoaccount(KIVO_USER.username, KIVO_USER.password, state),
                      register_kivoaccount("fresh_name", "long-password", state)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), BLOCKED_WRITE_TEXT);
  }
  // Checked after the three failures together: an account kept in memory by one of them would show
  // up here.
  EXPECT_EQ(state.snapshot(), default_config());
}

}  // namespace
}  // namespace kivo
