// The Microsoft sign-in against the fake Microsoft world: the browser is a FakeBrowser
// that signs in on the fake authorisation page and requests the redirect on the loopback
// port as a real browser would, or sends what a test makes of it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "accounts/microsoft_auth.hpp"
#include "accounts/pkce.hpp"
#include "accounts_fixture.hpp"
#include "support/recording_opener.hpp"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using test::FakeBrowser;
using Visit = FakeBrowser::Visit;

// Browser answers are compared with this text byte for byte, so a changed header, header order or
// line ending fails the tests. The length is taken from the page itself, so editing the page needs
// no change here.
const std::string DONE_ANSWER = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                std::to_string(SIGN_IN_DONE_PAGE.size()) + "\r\nConnection: close\r\n\r\n" +
                                std::string(SIGN_IN_DONE_PAGE);

// The helpers read the shared fakes of the base fixture. State and counts therefore build up
// across several sign-ins in one test, and a test that loops has to compare against a value it
// took beforehand.
class MicrosoftSignIn : public test::AccountsTest {
 protected:
  std::string redirect_uri() const { return ms.redirect_uri(); }
  // The query of a redirect with the sign-in's own state after `pieces`.
  static std::string state_of(const std::string& url) { return test::query_value(url, "state").value_or(""); }
  std::size_t token_requests() const { return server.count("POST", "/oauth20_token.srf"); }
};

// The user signs in and the browser follows the page's redirect.
void signs_in(FakeBrowser& b, const std::string& url) {
  // sign_in() requests the authorisation page and returns the redirect address with its code and
  // state; deliver() then requests that address on the loopback port. Most of the special visits
  // below step in between these two calls.
  b.deliver(b.sign_in(url));
}

// Runs one successful sign-in, then checks it from three sides: the session returned, the page the
// browser was given, and the requests the fake server recorded.
TEST_F(MicrosoftSignIn, RunsTheWholeChainAndAnswersTheBrowser) {
  FakeBrowser browser(signs_in);
  auto session = microsoft_sign_in(ctx());
  // The sign-in can return while the browser is still reading its page, so the visit has to finish
  // before answers() is looked at.
  browser.wait();
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(*session, (MinecraftSession{"Steve", "0123456789abcdef0123456789abcdef", ms.last_game_token(),
                                        ms.last_refresh_token()}));
  ASSERT_EQ(browser.answers().size(), 1u);
  EXPECT_EQ(browser.answers()[0], DONE_ANSWER);

  // The page opened: our client, redirect address and scope, a state and the challenge.
  ASSERT_EQ(browser.opened().size(), 1u);
  const std::string url = browser.opened()[0];
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(url.rfind(server.url("/oauth20_authorize.srf?"), 0), 0u) << url;
  EXPECT_EQ(test::query_value(url, "client_id"), test::FakeMicrosoft::CLIENT_ID);
  EXPECT_EQ(test::query_value(url, "redirect_uri"), redirect_uri());
  EXPECT_EQ(test::query_value(url, "scope"), "XboxLive.signin offline_access");
  EXPECT_EQ(test::query_value(url, "response_type"), "code");
  EXPECT_EQ(test::query_value(url, "code_challenge_method"), "S256");
  EXPECT_EQ(state_of(url).size(), 43u);

  // The code exchange: the fields in their order; the fake checked the verifier.
  const auto requests = server.requests();
  // The iterator points into the local copy of the requests, so that copy must outlive the checks
  // on the token body.
  auto token = std::find_if(requests.begin(), requests.end(),
                            [](const test::RecordedRequest& r) { return r.path == "/oauth20_token.srf"; });
  ASSERT_NE(token, requests.end());
  auto fields = test::form_fields(token->body);
  // Fatal on a wrong count, because the checks below index up to fields[5].
  ASSERT_EQ(fields.size(), 6u);
  std::vector<std::string> names;
  for (auto& f : fields) names.push_back(f.first);
  EXPECT_EQ(names,
            (std::vector<std::string>{"grant_type", "client_id", "code", "redirect_uri", "code_verifier", "scope"}));
  EXPECT_EQ(fields[0].second, "authorization_code");
  EXPECT_EQ(fields[3].second, redirect_uri());
  // Ties the two halves of PKCE together: hashing the verifier sent with the code must give the
  // challenge that was in the page address.
  EXPECT_EQ(pkce_s256_challenge(fields[4].second), test::query_value(url, "code_challenge"));
  EXPECT_EQ(fields[5].second, "XboxLive.signin offline_access");

  // The order of the hops.
  std::vector<std::string> paths;
  // The first path is the browser's own visit to the authorisation page; the other five are hops
  // of the sign-in. Comparing the whole list also catches a repeated or additional request.
  for (const auto& r : requests) paths.push_back(r.path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/oauth20_authorize.srf", "/oauth20_token.srf", "/user/authenticate",
                                      "/xsts/authorize", "/authentication/login_with_xbox", "/minecraft/profile"}));
}

// Runs a complete sign-in for each row. A row with an empty error must succeed; the others must
// give exactly their text. The exchanges flag separates redirects refused locally from those whose
// code went on to the token endpoint.
TEST_F(MicrosoftSignIn, EachRedirectGetsThePageAndItsOwnOutcome) {
  struct Case {
    std::string name;
    Visit visit;
    std::string error;  // empty: the sign-in succeeds
    bool exchanges;     // whether a code reached the token endpoint
  };
  const std::string base = redirect_uri();
  const int port = redirect.port();
  const std::vector<Case> cases = {
      {"wrong state",
       [](FakeBrowser& b, const std::string& url) { b.deliver(test::with_query_value(b.sign_in(url), "state", "x")); },
       std::string(SIGN_IN_STATE_TEXT), false},
      {"no state",
       [base](FakeBrowser& b, const std::string& url) {
         // The code is genuine and just the state is missing, so the state error is expected. When
         // both are missing, as in a later row, the missing code is what gets reported.
         b.deliver(base + "/?code=" + test::query_value(b.sign_in(url), "code").value_or(""));
       },
       std::string(SIGN_IN_STATE_TEXT), false},
      {"denied, with a description written with plus signs",
       [base](FakeBrowser& b, const std::string& url) {
         // Plus signs and %20 must both decode to a space: "The+user+has+denied%20access." becomes
         // "The user has denied access." The state is the right one, so the service's description
         // is what the user sees.
         b.deliver(base +
                   "/?error=access_denied&error_description=The+user+has+denied%20access.&state=" + state_of(url));
       },
       "вход не удался: The user has denied access.", false},
      {"an empty description",
       [base](FakeBrowser& b, const std::string& url) {
         // A description that is present but empty is still used, so the message ends after the
         // colon and does not fall back to the error value x.
         b.deliver(base + "/?error=x&error_description=&state=" + state_of(url));
       },
       "вход не удался: ", false},
      {"no code", [base](FakeBrowser& b, const std::string& url) { b.deliver(base + "/?state=" + state_of(url)); },
       "вход не удался: нет кода", false},
      {"an empty code",
       [base](FakeBrowser& b, const std::string& url) { b.deliver(base + "/?code=&state=" + state_of(url)); },
       "вход не удался: нет кода", false},
      {"neither code nor state", [base](FakeBrowser& b, const std::string&) { b.deliver(base + "/"); },
       "вход не удался: нет кода", false},
      {"a stray connection comes first",
       [port](FakeBrowser& b, const std::string& url) {
         std::string location = b.sign_in(url);
         // The listener serves a single connection. This empty one uses it up, so the sign-in
         // fails for want of a code although a valid redirect follows.
         b.send_raw(port, "", false);
         b.deliver(location);  // refused: the one connection has been served
       },
       "вход не удался: нет кода", false},
      {"another method",
       [port](FakeBrowser& b, const std::string& url) {
         std::string location = b.sign_in(url);
         // Cutting from "/?" drops the scheme and host and leaves a request target such as
         // /?code=c&state=s. Code and state are valid here, so the method alone causes the
         // refusal.
         b.send_raw(port, "POST " + location.substr(location.find("/?")) + " HTTP/1.1\r\n\r\n");
       },
       "вход не удался: нет кода", false},
      {"a lower-case method",
       [port](FakeBrowser& b, const std::string& url) {
         std::string location = b.sign_in(url);
         // HTTP methods are case-sensitive, so "get" must be refused just as POST is.
         b.send_raw(port, "get " + location.substr(location.find("/?")) + " HTTP/1.1\r\n\r\n");
       },
       "вход не удался: нет кода", false},
      {"the code twice: the later one counts",
       [base](FakeBrowser& b, const std::string& url) {
         std::string location = b.sign_in(url);
         // Puts a stale code in front of the genuine query, giving code=stale&… with the real code
         // after it. Success proves that the last value of a repeated key wins.
         b.deliver(base + "/?code=stale&" + location.substr(location.find("?") + 1));
       },
       "", true},
      {"pieces without a value and every byte of the code escaped",
       [base](FakeBrowser& b, const std::string& url) {
         std::string code = test::query_value(b.sign_in(url), "code").value_or("");
         std::string escaped;
         // The unsigned type matters for bytes from 0x80 up, which a signed char would format as
         // negative numbers. An 'A' becomes %41.
         for (unsigned char c : code) escaped += fmt::format("%{:02X}", c);
         // "junk" has no equals sign and "&&" encloses an empty piece; the query reader must pass
         // over both and still find the code and state around them.
         b.deliver(base + "/?junk&code=" + escaped + "&&state=" + state_of(url));
       },
       "", true},
      {"a request head longer than the bound",
       [port](FakeBrowser& b, const std::string& url) {
         std::string location = b.sign_in(url);
         // The head has no closing blank line and runs past the bound, so the listener has to stop
         // reading by itself. The request line comes first and lies within what was read, which is
         // enough for the sign-in to succeed.
         b.send_raw(port, "GET " + location.substr(location.find("/?")) +
                              " HTTP/1.1\r\nX: " + std::string(REDIRECT_READ_LIMIT + 4000, 'a'));
       },
       "", true},
      {"a code the token endpoint does not know",
       [base](FakeBrowser& b, const std::string& url) { b.deliver(base + "/?code=forged&state=" + state_of(url)); },
       server.url("/oauth20_token.srf") + ": HTTP status client error (400 Bad Request) for url (" +
           server.url("/oauth20_token.srf") + ")",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's count keeps growing over the rows, so a row is judged by whether it grew, not
    // by its value.
    const std::size_t before = token_requests();
    // Created before the sign-in, which opens the page through it, and anew for each row so that
    // answers() holds this row's answers only.
    FakeBrowser browser(c.visit);
    auto session = microsoft_sign_in(ctx());
    browser.wait();
    if (c.error.empty()) {
      ASSERT_TRUE(session) << session.error();
      EXPECT_EQ(session->token, ms.last_game_token());
    } else {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error(), c.error);
    }
    // For a redirect refused locally the count must stay put: the code must not leave the program
    // when the state or the request is wrong.
    EXPECT_EQ(token_requests() > before, c.exchanges);
    // Every request that was read whole got the page (a stray connection goes away
    // unanswered; a head cut off at the bound may be reset before the page is read).
    if (c.name.find("stray") == std::string::npos && c.name.find("longer than") == std::string::npos) {
      // The two rows left out are recognised by the words "stray" and "longer than" in their
      // names, so renaming those rows would switch this check on for them.
      ASSERT_EQ(browser.answers().size(), 1u);
      EXPECT_EQ(browser.answers().front(), DONE_ANSWER);
    }
  }
}

TEST_F(MicrosoftSignIn, GivesUpWhenTheBrowserNeverComesBack) {
  // Replaces the fixture's wait of 20 so that the timeout path ends quickly. It must be set before
  // the sign-in starts.
  scope.services.set("MS_SIGN_IN_WAIT", 0.3);
  // The page is opened but no redirect is delivered, so only the wait running out can end the
  // sign-in.
  FakeBrowser browser([](FakeBrowser&, const std::string&) {});
  auto session = microsoft_sign_in(ctx());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), SIGN_IN_TIMEOUT_TEXT);
  // The port is free again.
  EXPECT_TRUE(RedirectListener::open(static_cast<std::uint16_t>(redirect.port())));
}

TEST_F(MicrosoftSignIn, WithoutAConfiguredClientNothingHappens) {
  // The placeholder counts as no client at all. The checks below show that this is decided before
  // a browser is opened or a request is sent.
  scope.services.set("MS_CLIENT_ID", std::string(constants::MS_CLIENT_ID_PLACEHOLDER));
  test::RecordingOpener opener;
  auto session = microsoft_sign_in(ctx());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "MS_CLIENT_ID не настроен. Зарегистрируйте приложение в Azure (Entra) с redirect " +
                                 redirect_uri() + " и впишите ID в constants");
  EXPECT_TRUE(opener.targets().empty());
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(RedirectListener::open(static_cast<std::uint16_t>(redirect.port())));
}

TEST_F(MicrosoftSignIn, ATakenPortAndAFailedBrowserEndItEarly) {
  {
    // Keeps a port occupied until the end of this block, so the listener cannot bind to it.
    test::ClosedPort taken;
    // The port to listen on comes from this address, as the error text naming the taken port
    // confirms.
    scope.services.set("MS_REDIRECT_URI", "http://localhost:" + std::to_string(taken.port()));
    test::RecordingOpener opener;
    auto session = microsoft_sign_in(ctx());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(),
              "не удалось занять порт " + std::to_string(taken.port()) + ": Address already in use (os error 98)");
    // The port is claimed before the page is opened; otherwise the user could sign in with nothing
    // there to receive the redirect.
    EXPECT_TRUE(opener.targets().empty());
  }
  // Back to the fixture's free port, so that the second half fails because of the browser and not
  // the port.
  scope.services.set("MS_REDIRECT_URI", redirect_uri());
  test::RecordingOpener opener;
  opener.fail_with("Operation not supported (os error 95)");
  auto session = microsoft_sign_in(ctx());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "Operation not supported (os error 95)");
  // The opener was tried exactly once, and its error text came through unchanged. The next check
  // shows that the port was given back on this path too.
  EXPECT_EQ(opener.targets().size(), 1u);
  EXPECT_TRUE(RedirectListener::open(static_cast<std::uint16_t>(redirect.port())));
}

TEST_F(MicrosoftSignIn, ASecondSignInWhileOneWaitsFindsThePortTaken) {
  std::promise<void> opened;
  // A promise may be set only once, and a second set_value() throws. The flag keeps the visit
  // harmless should a page be opened again.
  auto opened_once = std::make_shared<std::once_flag>();
  std::promise<void> release;
  auto released = release.get_future().share();
  FakeBrowser browser([&](FakeBrowser& b, const std::string& url) {
    std::call_once(*opened_once, [&] { opened.set_value(); });
    released.wait();
    signs_in(b, url);
  });
  // The first sign-in blocks until its redirect comes, so it needs a thread of its own.
  auto first = std::async(std::launch::async, [&] { return microsoft_sign_in(ctx()); });
  // An opened page means that the first sign-in already holds the port, so the second one cannot
  // win a race for it.
  opened.get_future().wait();
  auto second = microsoft_sign_in(ctx());
  // Released before the assertions: a fatal one returns from the test, and the destructor of
  // `first` would then block on a sign-in whose browser is still held.
  release.set_value();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            "не удалось занять порт " + std::to_string(redirect.port()) + ": Address already in use (os error 98)");
  auto done = first.get();
  EXPECT_TRUE(done) << done.error();
  // One page in total: the refused sign-in did not open a second one, and the waiting one finished
  // undisturbed.
  EXPECT_EQ(browser.opened().size(), 1u);
}

// The served connection is closed by us and lingers in the kernel for a while; the next
// sign-in must not find the port taken by it.
TEST_F(MicrosoftSignIn, SignInsOneAfterAnotherEachGetThePort) {
  // One browser serves the three sign-ins, so opened() collects their addresses for the comparison
  // at the end.
  FakeBrowser browser(signs_in);
  for (int i = 0; i < 3; ++i) {
    auto session = microsoft_sign_in(ctx());
    ASSERT_TRUE(session) << i << ": " << session.error();
  }
  browser.wait();
  ASSERT_EQ(browser.opened().size(), 3u);
  // State and challenge must be made afresh for a new sign-in; reusing them would let an old
  // redirect match a later attempt.
  EXPECT_NE(state_of(browser.opened()[0]), state_of(browser.opened()[1]));
  EXPECT_NE(test::query_value(browser.opened()[0], "code_challenge"),
            test::query_value(browser.opened()[1], "code_challenge"));
}

TEST_F(MicrosoftSignIn, TokenRepliesAreReadByType) {
  struct Case {
    nlohmann::json reply;
    std::string error;          // empty: success
    std::string refresh_token;  // of the session
  };
  // A value of the wrong JSON type counts as missing. An access token of 5 therefore fails the
  // sign-in, while a refresh token of 7 merely leaves the session's refresh token empty. "@" marks
  // where a working token is filled in.
  const std::vector<Case> cases = {
      {{{"access_token", 5}}, std::string(MS_NO_ACCESS_TOKEN_TEXT), ""},
      {nlohmann::json::array(), std::string(MS_NO_ACCESS_TOKEN_TEXT), ""},
      {{{"refresh_token", "r"}}, std::string(MS_NO_ACCESS_TOKEN_TEXT), ""},
      {{{"access_token", "@"}, {"refresh_token", 7}}, "", ""},
      {{{"access_token", "@"}}, "", ""},
      {{{"access_token", "@"}, {"refresh_token", "r-77"}}, "", "r-77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    // The reply's access token is one the fake's Xbox Live knows.
    auto [access, refresh] = ms.grant_tokens();
    nlohmann::json reply = c.reply;
    // The object test comes first because value() throws on an array, and one of the rows is an
    // array.
    if (reply.is_object() && reply.value("access_token", nlohmann::json()) == "@") reply["access_token"] = access;
    server.on("POST", "/oauth20_token.srf", test::Reply::json(reply));
    FakeBrowser browser(signs_in);
    auto session = microsoft_sign_in(ctx());
    if (c.error.empty()) {
      ASSERT_TRUE(session) << session.error();
      EXPECT_EQ(session->refresh_token, c.refresh_token);
    } else {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error(), c.error);
    }
  }
  // A body that is not JSON.
  server.on("POST", "/oauth20_token.srf", test::Reply::text("<html>busy</html>", "text/html"));
  FakeBrowser browser(signs_in);
  auto session = microsoft_sign_in(ctx());
  ASSERT_FALSE(session);
  // A body that cannot be parsed gives the decoding error, not the text for a missing access
  // token.
  EXPECT_EQ(session.error(), "error decoding response body");
}

TEST_F(MicrosoftSignIn, TheCommandStoresTheAccountAndReplacesItNextTime) {
  AppConfig start = default_config();
  // The offline "Steve" has the same name as the Microsoft profile. The sign-in must still add a
  // third entry, so a name alone does not make two accounts the same.
  start.accounts = {offline_account("Steve"), offline_account("Other")};
  state.replace(start);
  FakeBrowser browser(signs_in);
  auto first = login_microsoft(state);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->accounts.size(), 3u);
  EXPECT_EQ(first->accounts[2], (Account{"microsoft", "Steve", "0123456789abcdef0123456789abcdef", ms.last_game_token(),
                                         ms.last_refresh_token(), false}));
  // Indexes count from zero, so 2 is the entry just added: signing in also selects the account.
  EXPECT_EQ(first->selected_account, 2);
  EXPECT_EQ(state.snapshot(), *first);

  // The next token reply has no refresh token. The stored one must become empty, because the entry
  // is replaced as a whole and the old value is not carried over.
  ms.omit_refresh_token();
  auto second = login_microsoft(state);
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second->accounts.size(), 3u);
  EXPECT_EQ(second->accounts[2].token, ms.last_game_token());
  EXPECT_EQ(second->accounts[2].refresh_token, "");
  auto file = read_config_file();
  ASSERT_TRUE(file) << file.error();
  // Memory, return value and file must agree, so the settings are read back from disk and compared
  // with what the command returned.
  EXPECT_EQ(*file, *second);
}

TEST_F(MicrosoftSignIn, AFailedSettingsWriteIsTheCommandsError) {
  block_settings_writes();
  FakeBrowser browser(signs_in);
  auto stored = login_microsoft(state);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), BLOCKED_WRITE_TEXT);
  // The sign-in itself went through, but an account that could not be written must not stay in
  // memory either.
  EXPECT_EQ(state.snapshot(), default_config());
}

}  // namespace
}  // namespace kivo
