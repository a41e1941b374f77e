// Which failed replies leave their connection open for the next request: the shared
// client reads a short error body to its end instead of cutting the transfer (which
// would close the connection), and still cuts a big, endless or stalled one short.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/net.hpp"
#include "support/net_fixture.hpp"
#include "support/poll.hpp"

namespace kivo::test {
namespace {

namespace net = kivo::net;

class NetReuse : public ::testing::Test {
 protected:
  NetScope scope;
};

std::string status_error(const std::string& url, const std::string& what) {
  return url + ": " + what + " for url (" + url + ")";
}

TEST_F(NetReuse, AFailedReplyWithAShortBodyKeepsItsConnection) {
  struct Case {
    const char* name;
    std::string method;
    Reply reply;
    std::string what;
  };
  const std::string page(3000, 'p');
  std::vector<Case> cases = {
      {"404 with a body", "GET", Reply::status_only(404, "no such file"), "HTTP status client error (404 Not Found)"},
      {"503 without a body", "GET", Reply::status_only(503), "HTTP status server error (503 Service Unavailable)"},
      {"chunked", "GET", Reply::status_only(404, page).use_chunked(), "HTTP status client error (404 Not Found)"},
      {"gzipped", "GET", Reply::status_only(410, page).gzipped(), "HTTP status client error (410 Gone)"},
      {"HEAD", "HEAD", Reply::status_only(404, page), "HTTP status client error (404 Not Found)"},
  };
  for (Case& c : cases) {
    FakeServer server;
    server.on(c.method, "/failed", c.reply);
    server.on("GET", "/ok", Reply::text("ok"));
    net::Request failed;
    failed.method = c.method;
    failed.url = server.url("/failed");
    auto r = net::fetch(failed);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), status_error(failed.url, c.what)) << c.name;
    auto ok = net::get_text(server.url("/ok"), 10);
    ASSERT_TRUE(ok) << c.name << ": " << ok.error();
    EXPECT_EQ(*ok, "ok");
    EXPECT_EQ(server.connections_accepted(), 1u) << c.name;
  }
}

// A raw server that answers every request of a connection by its path, so that a
// connection the client keeps takes the next request too.
constexpr std::size_t kEndlessCap = 64 << 20;

struct ErrorBodies {
  std::atomic<std::size_t> endless_written{0};
  enum Stall { pending, closed_by_client, given_up };
  std::atomic<Stall> stall{pending};

  void serve(RawConnection& c) {
    const std::string not_found = "HTTP/1.1 404 Not Found\r\n";
    while (auto head = c.read_head()) {
      const std::string line = head->substr(0, head->find("\r\n"));
      auto is = [&](const char* path) { return line.find(std::string(" ") + path + " ") != std::string::npos; };
      if (is("/ok")) {
        if (!c.write_all("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")) return;
      } else if (is("/short")) {
        if (!c.write_all(not_found + "Content-Length: 9\r\n\r\nnot found")) return;
      } else if (is("/chunked")) {
        if (!c.write_all(not_found + "Transfer-Encoding: chunked\r\n\r\n4\r\nnot \r\n5\r\nfound\r\n0\r\n\r\n")) return;
      } else if (is("/big")) {
        // Announced past what the client drains: it closes the connection instead.
        if (!c.write_all(not_found + "Content-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'b'))) return;
      } else if (is("/endless")) {
        // Chunks until the client goes away, at most kEndlessCap bytes, then waits.
        if (!c.write_all(not_found + "Transfer-Encoding: chunked\r\n\r\n")) return;
        const std::string chunk = "4000\r\n" + std::string(0x4000, 'e') + "\r\n";
        while (endless_written < kEndlessCap && c.write_all(chunk)) endless_written += 0x4000;
        (void)c.read_head();
        return;
      } else if (is("/stalled")) {
        // Ten bytes of a hundred, then nothing: the client must give up on its own.
        if (!c.write_all(not_found + "Content-Length: 100\r\n\r\nnot found.")) return;
        pollfd p{c.fd(), POLLIN, 0};
        stall = ::poll(&p, 1, 15000) == 1 ? closed_by_client : given_up;
        return;
      } else {
        return;
      }
    }
  }
};

TEST_F(NetReuse, ABigEndlessOrStalledErrorBodyIsCutShort) {
  struct Case {
    const char* path;
    bool kept;
  };
  for (const Case& c : {Case{"/short", true}, Case{"/chunked", true}, Case{"/big", false}, Case{"/endless", false},
                        Case{"/stalled", false}}) {
    ErrorBodies bodies;
    RawServer raw([&](RawConnection& conn) { bodies.serve(conn); });
    const std::string url = raw.base() + c.path;
    auto r = net::get_text(url, 30);  // far longer than any of these may take
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), status_error(url, "HTTP status client error (404 Not Found)")) << c.path;
    auto ok = net::get_text(raw.base() + "/ok", 10);
    ASSERT_TRUE(ok) << c.path << ": " << ok.error();
    EXPECT_EQ(raw.connections_accepted(), c.kept ? 1u : 2u) << c.path;
    if (std::string_view(c.path) == "/endless") {
      EXPECT_LT(bodies.endless_written.load(), kEndlessCap);
    }
    if (std::string_view(c.path) == "/stalled") {
      EXPECT_TRUE(eventually([&] { return bodies.stall != ErrorBodies::pending; }, std::chrono::seconds(20)));
      EXPECT_EQ(bodies.stall.load(), ErrorBodies::closed_by_client);
    }
  }
}

}  // namespace
}  // namespace kivo::test
