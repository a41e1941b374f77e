// The loopback end of the Microsoft sign-in on its own: the reading of the redirect's
// request line and query, the PKCE values, and one listener serving one connection.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "accounts/loopback_redirect.hpp"
#include "accounts/pkce.hpp"
#include "support/fake_browser.hpp"
#include "support/fake_server.hpp"

namespace kivo {
namespace {

using namespace std::chrono_literals;

// The whole answer is compared byte for byte, so the header order and the blank line count as much
// as the page. Content-Length is computed from SIGN_IN_DONE_PAGE, so a changed page text needs no
// change here.
const std::string DONE_ANSWER = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                std::to_string(SIGN_IN_DONE_PAGE.size()) + "\r\nConnection: close\r\n\r\n" +
                                std::string(SIGN_IN_DONE_PAGE);

// The line must begin with "GET " exactly, upper case and one space; the target then runs to the
// next space or to the end of the line. With two spaces the target ends before it starts and comes
// back empty. A line without that beginning gives "/", which carries no query.
TEST(RedirectRequest, TheTargetIsTakenOnlyFromAGetLine) {
  struct Case {
    std::string line, target;
  };
  for (const Case& c : std::vector<Case>{
           {"GET /?code=a&state=b HTTP/1.1", "/?code=a&state=b"},
           {"GET /?code=a", "/?code=a"},
           {"GET  /x HTTP/1.1", ""},
           {"POST /?code=a&state=b HTTP/1.1", "/"},
           {"get /?code=a&state=b HTTP/1.1", "/"},
           {"GET", "/"},
           {"", "/"},
       }) {
    EXPECT_EQ(request_target(c.line), c.target) << c.line;
  }
}

// Pairs are cut at "&" and then at the first "=", so "k=v=w?z" keeps "v=w?z", and a part without
// "=" is left out. A "+" is turned into a space before the percent codes are decoded: "a%2Bb+c"
// becomes "a+b c", where the other order would lose the encoded plus.
TEST(RedirectRequest, TheQueryIsSplitDecodedAndLaterKeysWin) {
  RedirectParams p = redirect_params("/cb?code=one&junk&code=two&state=a%2Bb+c&error=x&=empty&k=v=w?z");
  EXPECT_EQ(p, (RedirectParams{{"code", "two"}, {"state", "a+b c"}, {"error", "x"}, {"", "empty"}, {"k", "v=w?z"}}));
  EXPECT_TRUE(redirect_params("/").empty());
  EXPECT_TRUE(redirect_params("/?").empty());
  // E2 82 is the beginning of a three-byte UTF-8 character that never ends. The two bytes together
  // become one U+FFFD, so the value stays valid text.
  EXPECT_EQ(redirect_params("/?code=%E2%82"), (RedirectParams{{"code", "\xEF\xBF\xBD"}}));
}

// A missing, non-numeric or out-of-range port falls back to 80 instead of failing: 99999 does not
// fit in 16 bits. The colons inside the brackets of "[::1]" must not be taken for the start of a
// port.
TEST(RedirectRequest, ThePortComesFromTheRedirectAddress) {
  EXPECT_EQ(redirect_port("http://localhost:25585"), 25585);
  EXPECT_EQ(redirect_port("http://localhost:8080/cb?x=1"), 8080);
  EXPECT_EQ(redirect_port("http://127.0.0.1"), 80);
  EXPECT_EQ(redirect_port("http://[::1]"), 80);
  EXPECT_EQ(redirect_port("http://localhost:99999"), 80);
  EXPECT_EQ(redirect_port("http://localhost:x"), 80);
}

TEST(Pkce, TheChallengeIsTheS256OfTheVerifier) {
  // RFC 7636, appendix B.
  EXPECT_EQ(pkce_s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // These bytes give "+//+" in plain base64, so both letters that the URL alphabet replaces are
  // covered: "+" becomes "-" and "/" becomes "_".
  EXPECT_EQ(base64url(std::string("\xfb\xff\xfe", 3)), "-__-");
  // One byte would be "YQ==" in padded base64; the padding is left off.
  EXPECT_EQ(base64url("a"), "YQ");
}

TEST(Pkce, RandomTokensAreNewEachTimeAndUrlSafe) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto token = random_url_token(32);
    ASSERT_TRUE(token) << token.error();
    // 32 bytes are 256 bits; at six bits a character that takes 43 characters without padding.
    EXPECT_EQ(token->size(), 43u);
    EXPECT_EQ(token->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    seen.insert(*token);
  }
  // The set drops repeats, so a size of 50 means that no two tokens were equal.
  EXPECT_EQ(seen.size(), 50u);
}

// One listener on a reserved port; `client` runs against it while serve_one waits.
struct Served {
  // What serve_one returned: the request's first line, or the error text.
  Result<std::string> line;
  // What the client function returned, for most callers the bytes it read back.
  std::string answer;
};

// The port is opened before the client starts, so the client cannot arrive too early and be
// refused. serve_one then holds the calling thread while the client runs on its own, and the
// listener lives until the client's result has been collected.
Served serve_with(const std::function<std::string(int port)>& client, std::chrono::milliseconds wait = 10s) {
  test::ReservedPort port;
  auto listener = RedirectListener::open(static_cast<std::uint16_t>(port.port()));
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(listener) << listener.error();
  // The launch policy matters: a deferred task would run only at get(), after serve_one had
  // already waited for a client that never came.
  auto answer = std::async(std::launch::async, [&] { return client(port.port()); });
  Served out{(*listener)->serve_one(wait, {}, "stopped"), {}};
  out.answer = answer.get();
  return out;
}

// The browser's page handler does nothing, since only its raw socket call is used here.
std::string send(int port, std::string_view bytes, bool read = true) {
  test::FakeBrowser browser([](test::FakeBrowser&, const std::string&) {});
  return browser.send_raw(port, bytes, read);
}

TEST(RedirectListener, AnswersTheDonePageAndGivesTheFirstLine) {
  struct Case {
    std::string request, line;
  };
  // Longer than the read bound by itself, so reading has to stop at the bound and not at the end
  // of the request.
  const std::string big(REDIRECT_READ_LIMIT + 5000, 'a');
  for (const Case& c : std::vector<Case>{
           {"GET /?code=abc&state=s HTTP/1.1\r\nHost: localhost\r\n\r\n", "GET /?code=abc&state=s HTTP/1.1"},
           // Without an empty line: read until the peer's end of sending, or past the bound.
           {"GET /x HTTP/1.1\nHost: y\n", "GET /x HTTP/1.1"},
           {"GET /?code=big HTTP/1.1\r\n" + big, "GET /?code=big HTTP/1.1"},
           {"GET /\xff\xfe HTTP/1.1\r\n\r\n", "GET /\xEF\xBF\xBD\xEF\xBF\xBD HTTP/1.1"},
           {"GET /a\rb HTTP/1.1\r\n\r\n", "GET /a\rb HTTP/1.1"},
           {"no line feed at all", "no line feed at all"},
       }) {
    // True for a short request without an empty line. The listener would go on waiting for the
    // rest of it, so the client has to end its sending side to let serve_one finish.
    const bool closes = c.request.find("\r\n\r\n") == std::string::npos && c.request.size() < REDIRECT_READ_LIMIT;
    Served s = serve_with([&](int port) {
      test::FakeBrowser browser([](test::FakeBrowser&, const std::string&) {});
      if (!closes) return browser.send_raw(port, c.request);
      // A peer that ends its sending and then reads the answer.
      return browser.send_half_closed(port, c.request);
    });
    ASSERT_TRUE(s.line) << s.line.error();
    // The line ends at the first line feed and loses one carriage return before it. A carriage
    // return elsewhere stays, as in "GET /a\rb", and without a line feed the whole text is the
    // line.
    EXPECT_EQ(*s.line, c.line);
    // A request cut off at the bound leaves unread bytes behind, so the close may reset
    // the connection before the peer has read the page.
    if (c.request.size() < REDIRECT_READ_LIMIT) {
      EXPECT_EQ(s.answer, DONE_ANSWER) << c.line;
    }
  }
}

// A peer that sends nothing is still a served connection: serve_one succeeds with an empty line,
// which request_target reads as "/".
TEST(RedirectListener, AnEmptyConnectionStillGetsThePage) {
  Served s = serve_with([](int port) { return send(port, "", false); });
  ASSERT_TRUE(s.line) << s.line.error();
  EXPECT_EQ(*s.line, "");
}

TEST(RedirectListener, ServesExactlyOneConnection) {
  test::ReservedPort port;
  auto listener = RedirectListener::open(static_cast<std::uint16_t>(port.port()));
  ASSERT_TRUE(listener);
  auto first = std::async(std::launch::async, [&] { return send(port.port(), "GET /one HTTP/1.1\r\n\r\n"); });
  // The port has been listening since open, so it does not matter whether the client connects
  // before or after this call.
  auto line = (*listener)->serve_one(10s, {}, "stopped");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "GET /one HTTP/1.1");
  EXPECT_EQ(first.get(), DONE_ANSWER);
  (*listener)->close();
  EXPECT_EQ(send(port.port(), "GET /two HTTP/1.1\r\n\r\n"), "");  // refused: nobody listens
}

TEST(RedirectListener, TimesOutAndStops) {
  test::ReservedPort port;
  auto listener = RedirectListener::open(static_cast<std::uint16_t>(port.port()));
  ASSERT_TRUE(listener);
  // Nobody connects, so the wait itself runs out. The error is the timeout text and not the
  // "stopped" passed in, which is kept for a stop request.
  auto waited = (*listener)->serve_one(200ms, {}, "stopped");
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), SIGN_IN_TIMEOUT_TEXT);
  (*listener)->close();

  // A connection that is still being read when the time is up is dropped.
  auto listener2 = RedirectListener::open(static_cast<std::uint16_t>(port.port()));
  // The same port is opened again, which works only if close() has really given it up.
  ASSERT_TRUE(listener2) << listener2.error();
  // The first line is complete but the empty line is not sent, so the listener keeps reading until
  // its 300 ms are over. The limit covers the reading too, not just the wait for a connection.
  auto slow = std::async(std::launch::async, [&] { return send(port.port(), "GET /?code=a HTTP/1.1\r\n"); });
  auto dropped = (*listener2)->serve_one(300ms, {}, "stopped");
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error(), SIGN_IN_TIMEOUT_TEXT);
  EXPECT_EQ(slow.get(), "");
  (*listener2)->close();

  auto listener3 = RedirectListener::open(static_cast<std::uint16_t>(port.port()));
  ASSERT_TRUE(listener3) << listener3.error();
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  auto stopped = (*listener3)->serve_one(10s, stop.get_token(), "stopped");
  // Joined before the assertions: a failing ASSERT leaves the function, and destroying a thread
  // that is still joinable ends the whole program.
  stopper.join();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "stopped");
}

// Error 98 is Linux's EADDRINUSE, so the expected text is tied to that system. The port is tried
// once while held by something else and once while held by another listener.
TEST(RedirectListener, APortInUseIsNamedWithTheSystemsText) {
  test::ClosedPort taken;
  auto listener = RedirectListener::open(static_cast<std::uint16_t>(taken.port()));
  ASSERT_FALSE(listener);
  EXPECT_EQ(listener.error(),
            "не удалось занять порт " + std::to_string(taken.port()) + ": Address already in use (os error 98)");

  test::ReservedPort port;
  auto first = RedirectListener::open(static_cast<std::uint16_t>(port.port()));
  ASSERT_TRUE(first);
  // `first` is still in scope and holds the port, so a second listener must fail and not share it.
  auto second = RedirectListener::open(static_cast<std::uint16_t>(port.port()));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            "не удалось занять порт " + std::to_string(port.port()) + ": Address already in use (os error 98)");
}

}  // namespace
}  // namespace kivo
