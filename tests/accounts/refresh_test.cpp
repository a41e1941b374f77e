// The renewal of a Microsoft account before a launch, against the fake Microsoft world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/microsoft_auth.hpp"
#include "accounts_fixture.hpp"

namespace kivo {
namespace {

// Each test works on two copies of the account: the one handed to refresh_ms_account, which is
// changed in place, and the one kept in `state`. Most checks compare the two after the call.
class MicrosoftRefresh : public test::AccountsTest {
 protected:
  // A stored Microsoft account whose refresh token the fake knows, selected after an
  // offline one.
  Account stored_account() {
    // Only the refresh token is used. It has to come from the fake, which would not know an
    // invented one, while "old-game-token" is a plain marker that a renewal must replace.
    auto [access, refresh] = ms.grant_tokens();
    Account a{"microsoft", "Steve", "0123456789abcdef0123456789abcdef", "old-game-token", refresh, false};
    AppConfig c = default_config();
    c.accounts = {offline_account("Offline"), a};
    // The selection starts on the offline account at index 0, so a store that selects the renewed
    // account shows as a change to 1.
    c.selected_account = 0;
    state.replace(c);
    return a;
  }
  std::size_t token_requests() const { return server.count("POST", "/oauth20_token.srf"); }
};

TEST_F(MicrosoftRefresh, RenewsTheTokensAndStoresTheAccount) {
  Account account = stored_account();
  // Copied first, because the call overwrites the token in `account`.
  const std::string old_refresh = account.refresh_token;
  ASSERT_TRUE(refresh_ms_account(ctx(), account));
  EXPECT_EQ(account, (Account{"microsoft", "Steve", "0123456789abcdef0123456789abcdef", ms.last_game_token(),
                              ms.last_refresh_token(), false}));
  EXPECT_NE(account.refresh_token, old_refresh);
  // The renewed account must be both in the settings held in memory and in the file on disk, so
  // each is read separately.
  AppConfig held = state.snapshot();
  ASSERT_EQ(held.accounts.size(), 2u);
  EXPECT_EQ(held.accounts[1], account);
  EXPECT_EQ(held.selected_account, 1);
  auto file = read_config_file();
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->accounts[1], account);

  // The grant: these fields in this order.
  auto requests = server.requests();
  // Searched from the end, to find the latest token request.
  auto grant = std::find_if(requests.rbegin(), requests.rend(),
                            [](const test::RecordedRequest& r) { return r.path == "/oauth20_token.srf"; });
  ASSERT_NE(grant, requests.rend());
  EXPECT_EQ(test::form_fields(grant->body),
            (std::vector<std::pair<std::string, std::string>>{{"grant_type", "refresh_token"},
                                                              {"client_id", test::FakeMicrosoft::CLIENT_ID},
                                                              {"refresh_token", old_refresh},
                                                              {"scope", "XboxLive.signin offline_access"}}));
}

// Losing the old token here would leave an empty one, and an account with an empty refresh token
// is passed over by later renewals.
TEST_F(MicrosoftRefresh, AReplyWithoutARefreshTokenKeepsTheOldOne) {
  Account account = stored_account();
  const std::string old_refresh = account.refresh_token;
  ms.omit_refresh_token();
  ASSERT_TRUE(refresh_ms_account(ctx(), account));
  EXPECT_EQ(account.refresh_token, old_refresh);
  EXPECT_EQ(account.token, ms.last_game_token());
  EXPECT_EQ(state.snapshot().accounts[1], account);
}

// Being passed over counts as success, so the caller goes on with the account as it is. The three
// cases are a Microsoft account without a refresh token, another type that has one, and an offline
// account. No request is sent and nothing is stored.
TEST_F(MicrosoftRefresh, OnlyAMicrosoftAccountWithARefreshTokenIsRenewed) {
  for (Account a : {Account{"microsoft", "Steve", "u", "t", "", false}, Account{"elyby", "Steve", "u", "t", "r", false},
                    offline_account("Steve")}) {
    const Account before = a;
    ASSERT_TRUE(refresh_ms_account(ctx(), a));
    EXPECT_EQ(a, before);
  }
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(state.snapshot(), default_config());
}

TEST_F(MicrosoftRefresh, AFailureLeavesTheAccountAndTheSettingsAlone) {
  // The address stands twice in the expected message, once in front and once in the "for url"
  // part.
  const std::string token_url = server.url("/oauth20_token.srf");
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
  };
  // In this order: each case's change stays, and the later ones fail before it matters.
  const std::vector<Case> cases = {
      {"the game refused", [&] { ms.refuse_xsts(); },
       server.url("/xsts/authorize") + ": HTTP status client error (401 Unauthorized) for url (" +
           server.url("/xsts/authorize") + ")"},
      {"an unknown refresh token",
       [&] {
         // The reply's "invalid_grant" does not reach the message, which is built from the status
         // and the address alone.
         server.on("POST", "/oauth20_token.srf", test::Reply::json({{"error", "invalid_grant"}}, 400));
       },
       token_url + ": HTTP status client error (400 Bad Request) for url (" + token_url + ")"},
      {"no access token",
       [&] {
         // The status is a success here, so only the missing field can make the step fail.
         server.on("POST", "/oauth20_token.srf", test::Reply::json({{"token_type", "bearer"}}));
       },
       std::string(MS_REFRESH_NO_ACCESS_TOKEN_TEXT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts fresh settings and a newly granted refresh token in place for each case, so only the
    // arranged replies carry over.
    Account account = stored_account();
    const Account before = account;
    const AppConfig held = state.snapshot();
    c.arrange();
    auto done = refresh_ms_account(ctx(), account);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    // In the first case the token endpoint has already answered well when the game side refuses.
    // The account must still be unchanged, so new tokens may be written into it only after the
    // whole chain has succeeded.
    EXPECT_EQ(account, before);
    EXPECT_EQ(state.snapshot(), held);
  }
}

TEST_F(MicrosoftRefresh, AFailedStoreIsIgnored) {
  Account account = stored_account();
  const AppConfig held = state.snapshot();
  // Blocked only after stored_account has set up the settings, so the write that fails is the one
  // made by the renewal.
  block_settings_writes();
  ASSERT_TRUE(refresh_ms_account(ctx(), account));
  EXPECT_EQ(account.token, ms.last_game_token());
  // A failed write leaves the settings in memory as they were too, so memory does not run ahead of
  // the file. Only the working account has the new token.
  EXPECT_EQ(state.snapshot(), held);
  EXPECT_EQ(trace.lines().back(), std::string("microsoft refresh: step store failed, going on: ") + BLOCKED_WRITE_TEXT);

  // Without settings to store into, only the working account changes.
  WorkContext bare = ctx();
  bare.state = nullptr;
  // A second renewal in a row: it uses the refresh token that the first one put into `account`.
  ASSERT_TRUE(refresh_ms_account(bare, account));
  EXPECT_EQ(account.token, ms.last_game_token());
}

}  // namespace
}  // namespace kivo
