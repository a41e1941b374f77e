// The chain from a Microsoft access token to the game: each hop alone against canned
// replies (what it sends, what it takes from the reply, its message), then the whole
// chain against the fake Microsoft world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/microsoft_auth.hpp"
#include "accounts_fixture.hpp"

namespace kivo {
namespace {

using nlohmann::json;
using test::Reply;

// Some tests call one hop with a hand-filled MsExchange, others run exchange_ms_token through all
// four. The replies set with server.on decide what each hop sees, and the recorded requests show
// what it sent.
class XboxExchange : public test::AccountsTest {
 protected:
  // The single request the hop sent to `path`.
  test::RecordedRequest sent(const std::string& path) {
    // Stays empty if nothing matched. The count check below is not fatal, so the caller's own
    // comparisons then fail as well.
    test::RecordedRequest found;
    int n = 0;
    for (const auto& r : server.requests()) {
      if (r.path == path) {
        found = r;
        ++n;
      }
    }
    EXPECT_EQ(n, 1) << path;
    return found;
  }
  // The text of a refused request, with the address in front and again at the end.
  std::string status_text(const std::string& path, const std::string& status) {
    return server.url(path) + ": " + status + " for url (" + server.url(path) + ")";
  }
};

// The ticket is the access token exactly as given, with no prefix and no escaping, which is why
// the sample holds "+", "/", "=" and a space. The body is compared as text, so the order of the
// keys counts; here they are sorted by name.
TEST_F(XboxExchange, TheUserTokenStepSendsTheTicketBare) {
  server.on("POST", "/user/authenticate", Reply::json({{"Token", "user-token"}, {"DisplayClaims", json::object()}}));
  MsExchange ex{.ms_access_token = "EwA+token/with=odd chars"};
  ASSERT_TRUE(ms_exchange::xbox_user(ctx(), ex));
  EXPECT_EQ(ex.user_token, "user-token");
  auto r = sent("/user/authenticate");
  EXPECT_EQ(
      r.body,
      R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"EwA+token/with=odd chars","SiteName":"user.auth.xboxlive.com"},)"
      R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(r.header("x-xbl-contract-version"), "1");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
}

// A value of the wrong type counts as missing: the number 12 as Token gives the same message as no
// Token at all. The status is judged before the body, so a refusal never shows what the body said,
// while a good status with a body that is not JSON gives the decoding error.
TEST_F(XboxExchange, EachHopNamesWhatIsMissing) {
  struct Case {
    std::string path;
    Reply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"/user/authenticate", Reply::json({{"Token", 12}}), std::string(XBL_NO_TOKEN_TEXT)},
      {"/user/authenticate", Reply::json(json::array({"Token"})), std::string(XBL_NO_TOKEN_TEXT)},
      {"/user/authenticate", Reply::status_only(400, "{\"detail\":\"secret\"}"),
       status_text("/user/authenticate", "HTTP status client error (400 Bad Request)")},
      {"/user/authenticate", Reply::text("not json"), "error decoding response body"},
      {"/xsts/authorize", Reply::json({{"DisplayClaims", {{"xui", json::array({{{"uhs", "1"}}})}}}}),
       std::string(XSTS_NO_TOKEN_TEXT)},
      // A refusal is a status, not a missing token: the subscription message is not shown.
      {"/xsts/authorize", Reply::json({{"XErr", 2148916233LL}}, 401),
       status_text("/xsts/authorize", "HTTP status client error (401 Unauthorized)")},
      {"/authentication/login_with_xbox", Reply::json({{"token", "t"}}), std::string(MC_NO_TOKEN_TEXT)},
      {"/authentication/login_with_xbox", Reply::json({{"access_token", nullptr}}), std::string(MC_NO_TOKEN_TEXT)},
      {"/minecraft/profile", Reply::json({{"error", "NOT_FOUND"}}, 404),
       status_text("/minecraft/profile", "HTTP status client error (404 Not Found)")},
      {"/minecraft/profile", Reply::status_only(503),
       status_text("/minecraft/profile", "HTTP status server error (503 Service Unavailable)")},
  };
  // The order in which the chain calls the hops. A path's place in this list tells how many
  // requests are expected before the chain stops.
  const std::vector<std::string> order = {"/user/authenticate", "/xsts/authorize", "/authentication/login_with_xbox",
                                          "/minecraft/profile"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.reply.body);
    // Every hop answers well but the one of the case.
    server.on("POST", "/user/authenticate", Reply::json({{"Token", "u"}}));
    // Has no DisplayClaims on purpose: a missing user hash does not stop the chain, so the later
    // hops are still reached.
    server.on("POST", "/xsts/authorize", Reply::json({{"Token", "x"}}));
    server.on("POST", "/authentication/login_with_xbox", Reply::json({{"access_token", "g"}}));
    server.on("GET", "/minecraft/profile", Reply::json({{"id", "i"}, {"name", "n"}}));
    // Set after the good replies so that it takes the place of one of them. The profile is the
    // only hop asked with GET.
    server.on(c.path == "/minecraft/profile" ? "GET" : "POST", c.path, c.reply);
    // The server's count runs on through all cases, so only the difference belongs to this one.
    const std::size_t before = server.request_count();
    auto session = exchange_ms_token(ctx(), "ms", "r");
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), c.error);
    // Nothing after the failing hop was asked.
    auto failing = std::find(order.begin(), order.end(), c.path) - order.begin();
    // The failing hop's own request counts too: "/authentication/login_with_xbox" has index 2, so
    // three requests are expected.
    EXPECT_EQ(server.request_count() - before, static_cast<std::size_t>(failing + 1));
  }
}

// The hash is read from the first entry of the "xui" array, and only if it is a string. With "42"
// and "43" present, "42" is taken. The number 42, an object in place of the array, or claims that
// are themselves an array give an empty hash, and the hop still succeeds.
TEST_F(XboxExchange, TheUserHashIsTakenOnlyWhereItShouldBe) {
  struct Case {
    json claims;
    std::string identity;
  };
  const std::vector<Case> cases = {
      {{{"xui", json::array({{{"uhs", "42"}}, {{"uhs", "43"}}})}}, "XBL3.0 x=42;xsts"},
      {nullptr, "XBL3.0 x=;xsts"},
      {{{"xui", json::array()}}, "XBL3.0 x=;xsts"},
      {{{"xui", json::array({{{"uhs", 42}}})}}, "XBL3.0 x=;xsts"},
      {{{"xui", {{"uhs", "42"}}}}, "XBL3.0 x=;xsts"},
      {json::array({{{"xui", json::array({{{"uhs", "42"}}})}}}), "XBL3.0 x=;xsts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.claims.dump());
    json reply = {{"Token", "xsts"}};
    // A null in the table means that the key is left out of the reply, not that it is sent as
    // null.
    if (!c.claims.is_null()) reply["DisplayClaims"] = c.claims;
    server.on("POST", "/xsts/authorize", Reply::json(reply));
    // Hands the identity token it received back as the access token, so ex.game_token shows what
    // the hop sent: hash "42" and token "xsts" come back as "XBL3.0 x=42;xsts".
    server.on("POST", "/authentication/login_with_xbox", [](const test::RecordedRequest& r) {
      return Reply::json({{"access_token", json::parse(r.body).at("identityToken")}});
    });
    // Only the user token is filled in, as the hop before would have left it; xsts then prepares
    // `ex` for game_token.
    MsExchange ex{.user_token = "user-token"};
    ASSERT_TRUE(ms_exchange::xsts(ctx(), ex));
    ASSERT_TRUE(ms_exchange::game_token(ctx(), ex));
    EXPECT_EQ(ex.game_token, c.identity);
  }
  auto xsts_body = server.requests().front().body;
  EXPECT_EQ(
      xsts_body,
      R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["user-token"]},"RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  // Each pass sends the xsts request and then the login, so index 1 is the login of the first
  // case, the one with hash 42.
  auto login = server.requests()[1];
  EXPECT_EQ(login.body, R"({"identityToken":"XBL3.0 x=42;xsts"})");
  EXPECT_FALSE(login.header("x-xbl-contract-version"));
}

// A name or id that is absent or not a string becomes empty text, and the hop still succeeds. Only
// the status or an unreadable body makes it fail, as EachHopNamesWhatIsMissing shows.
TEST_F(XboxExchange, TheProfileIsAskedWithTheGameTokenAndReadByType) {
  struct Case {
    json profile;
    std::string name, id;
  };
  for (const Case& c : std::vector<Case>{{{{"id", "abc"}, {"name", "Notch"}}, "Notch", "abc"},
                                         {json::object(), "", ""},
                                         {{{"id", 5}, {"name", nullptr}}, "", ""},
                                         {json::array({"x"}), "", ""}}) {
    server.on("GET", "/minecraft/profile", Reply::json(c.profile));
    MsExchange ex{.refresh_token = "", .game_token = "game-token"};
    ASSERT_TRUE(ms_exchange::profile(ctx(), ex));
    // The name comes before the id here, the other way round from the reply. The game token and
    // the refresh token are carried over from `ex`.
    EXPECT_EQ(ex.session, (MinecraftSession{c.name, c.id, "game-token", ""}));
  }
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer game-token");
}

TEST_F(XboxExchange, TheWholeChainReachesTheGame) {
  auto [access, refresh] = ms.grant_tokens();
  // The exchange does not use the refresh token, it only passes it on into the session, so any
  // text will do.
  auto session = exchange_ms_token(ctx(), access, "carried as it is");
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(*session,
            (MinecraftSession{"Steve", "0123456789abcdef0123456789abcdef", ms.last_game_token(), "carried as it is"}));
  // Checked before the second exchange, which sends the same access token as a ticket again.
  EXPECT_EQ(ms.rps_tickets(), std::vector<std::string>{access});
  auto empty = exchange_ms_token(ctx(), access, "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->refresh_token, "");

  ms.refuse_xsts();
  auto refused = exchange_ms_token(ctx(), access, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), status_text("/xsts/authorize", "HTTP status client error (401 Unauthorized)"));
  // The returned error does not name the step; the trace line does, followed by the same text.
  EXPECT_EQ(trace.lines().back(), "microsoft exchange: step xsts failed: " + refused.error());
}

}  // namespace
}  // namespace kivo
