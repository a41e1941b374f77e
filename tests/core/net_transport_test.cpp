// TLS, proxies and cancellation of the shared HTTP client.
#include <gtest/gtest.h>

#include <thread>

#include "core/net.hpp"
#include "support/net_fixture.hpp"

namespace kivo::test {
namespace {

namespace net = kivo::net;
using nlohmann::json;

// GoogleTest builds a new fixture object for each test, so each one runs with a NetScope of its
// own.
class NetTransport : public ::testing::Test {
 protected:
  NetScope scope;
};

// One server is asked three times while only the configured CA changes: none set for it, its own,
// then a different one.
TEST_F(NetTransport, TlsWithTheTestCaAndRefusalWithoutIt) {
  TestCa ca;
  FakeServer tls(ca);
  tls.on("GET", "/v.json", Reply::json(json{{"version", "1.2"}}));
  std::string url = tls.url("/v.json");
  ASSERT_TRUE(url.starts_with("https://127.0.0.1:"));

  auto refused = net::get_json(url, 10);
  ASSERT_FALSE(refused);
  // The URL appears twice because the message puts it in front of a send error that already
  // contains it.
  EXPECT_EQ(refused.error(), url + ": error sending request for url (" + url + ")");

  // The new bundle must take effect on the next request, without restarting anything, even though
  // a request has already failed under the old setting.
  scope.services.set("HTTP_CA_BUNDLE", ca.ca_file().string());
  auto ok = net::get_json(url, 10);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)["version"], "1.2");

  // The name must match too: the certificate covers 127.0.0.1 and localhost only.
  TestCa other;
  // The server still presents the certificate signed by the first CA. With another CA in the
  // bundle it must be refused, even though the same URL was fetched successfully a moment ago.
  scope.services.set("HTTP_CA_BUNDLE", other.ca_file().string());
  EXPECT_FALSE(net::get_json(url, 10));
}

TEST_F(NetTransport, HttpProxyFromTheEnvironmentForwardsAbsoluteUris) {
  FakeServer server;
  server.on("GET", "/x", Reply::text("through"));
  FakeProxy proxy;
  ScopedEnv p("HTTP_PROXY", proxy.url());
  auto r = net::get_text(server.url("/x"), 10);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "through");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // For plain HTTP the proxy gets the full URL in the request line instead of just the path, as it
  // has to learn the target host from there.
  EXPECT_EQ(proxy.requests()[0], "GET " + server.url("/x") + " HTTP/1.1");
}

// For an https target the proxy is asked to open a tunnel and sees only host and port. The path
// "/x" travels inside the TLS session, which is still verified against the test CA.
TEST_F(NetTransport, HttpsProxyTunnelsWithConnect) {
  TestCa ca;
  FakeServer tls(ca);
  tls.on("GET", "/x", Reply::text("tunnelled"));
  scope.services.set("HTTP_CA_BUNDLE", ca.ca_file().string());
  FakeProxy proxy;
  ScopedEnv p("HTTPS_PROXY", proxy.url());
  auto r = net::get_text(tls.url("/x"), 10);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "tunnelled");
  ASSERT_GE(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0], "CONNECT 127.0.0.1:" + std::to_string(tls.port()) + " HTTP/1.1");
}

// The request count runs through both blocks. It reaches 1 through the lower-case variable and
// must still be 1 after the second request, which therefore went directly to the server.
TEST_F(NetTransport, LowerCaseNamesCountAndCgiIgnoresUpperCaseHttpProxy) {
  FakeServer server;
  server.on("GET", "/x", Reply::text("ok"));
  FakeProxy proxy;
  {
    ScopedEnv p("http_proxy", proxy.url());
    ASSERT_TRUE(net::get_text(server.url("/x"), 10));
    EXPECT_EQ(proxy.request_count(), 1u);
  }
  {
    ScopedEnv p("HTTP_PROXY", proxy.url());
    // REQUEST_METHOD marks a CGI process. There HTTP_PROXY may stem from a "Proxy" header sent by
    // the client, so the upper-case name is ignored.
    ScopedEnv cgi("REQUEST_METHOD", "GET");
    ASSERT_TRUE(net::get_text(server.url("/x"), 10));
    EXPECT_EQ(proxy.request_count(), 1u);
  }
}

TEST_F(NetTransport, NoProxyBypassesTheProxy) {
  FakeServer server;
  server.on("GET", "/x", Reply::text("direct"));
  FakeProxy proxy;
  ScopedEnv p("HTTP_PROXY", proxy.url());
  // The three values cover a single host, a match later in a comma-separated list, and the
  // wildcard.
  for (const char* list : {"127.0.0.1", "localhost,127.0.0.1", "*"}) {
    ScopedEnv n("NO_PROXY", list);
    auto r = net::get_text(server.url("/x"), 10);
    ASSERT_TRUE(r) << list << ": " << r.error();
    EXPECT_EQ(*r, "direct");
  }
  EXPECT_EQ(proxy.request_count(), 0u);
}

// The target server is up, so a silent fallback to a direct connection would get a reply and fail
// the first assertion. The error names the requested URL, not the proxy.
TEST_F(NetTransport, ABrokenProxyIsASendError) {
  // The port stays held (and refusing) for the whole test: a freed one could be
  // taken by another test's server meanwhile.
  ClosedPort gone;
  ScopedEnv p("HTTP_PROXY", gone.base());
  FakeServer server;
  std::string url = server.url("/x");
  auto r = net::get_text(url, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), url + ": error sending request for url (" + url + ")");
}

TEST_F(NetTransport, AStopRequestCancelsATransfer) {
  FakeServer server;
  server.on("GET", "/slow", Reply::bytes(std::string(1000, 'x')).slow(10, std::chrono::milliseconds(50)));
  std::stop_source stop;
  TempDir dir;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto r = net::download_file(server.url("/slow"), dir / "f", 30, {.stop = stop.get_token()});
  // Join before the assertions: ASSERT_FALSE returns from the test on failure, and destroying a
  // thread that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(r);
  // The stop comes after about 200 ms, so 4 seconds leave ample room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  // A cancelled download must leave nothing under the final name, or a later run could take a
  // partial file for a complete one.
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
}

// An error from either callback ends the transfer and reaches the caller word for word, without
// the URL prefix that send errors carry.
TEST_F(NetTransport, SinkAndHeadHandlerErrorsStopTheTransfer) {
  FakeServer server;
  server.on("GET", "/x", Reply::bytes(std::string(100000, 'x')));
  net::Request req;
  req.url = server.url("/x");
  size_t seen = 0;
  auto r = net::send(req, {}, [&](std::string_view chunk) -> Status {
    seen += chunk.size();
    return fail("disk full");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "disk full");
  // This shows that the sink really ran and that the error did not arise before any data came in.
  EXPECT_GT(seen, 0u);
  auto h = net::send(
      req, [](const net::ResponseHead& head) -> Status { return fail("no: " + std::to_string(head.status)); }, {});
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error(), "no: 200");
}

}  // namespace
}  // namespace kivo::test

namespace kivo::test {
namespace {

TEST_F(NetTransport, OtherMethodsAndHeadRequests) {
  FakeServer server;
  server.on("PUT", "/x", [](const RecordedRequest& r) { return Reply::text("put:" + r.body); });
  // Only GET is registered for this path, yet the HEAD request below is answered with 200. A
  // client that waited for the announced body would run into the 5 second timeout.
  server.on("GET", "/x", Reply::text("a body HEAD must not wait for"));
  net::Request put;
  put.method = "PUT";
  put.url = server.url("/x");
  put.body = "data";
  put.headers = {{"Content-Type", "text/plain"}};
  auto r = net::fetch(put);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "put:data");
  net::Request head;
  head.method = "HEAD";
  head.url = server.url("/x");
  head.timeout = std::chrono::seconds(5);
  auto h = net::fetch(head);
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(h->head.status, 200);
  EXPECT_EQ(h->body, "");
}

}  // namespace
}  // namespace kivo::test

namespace kivo::test {
namespace {

TEST_F(NetTransport, ManyThreadsShareTheClientSafely) {
  FakeServer a;
  FakeServer b;
  // Each reply carries the server's letter and the requested path, so a reply handed to the wrong
  // thread or taken from the wrong connection shows up as a mismatch.
  a.on_prefix("GET", "/", [](const RecordedRequest& r) { return Reply::text("a" + r.path); });
  b.on_prefix("GET", "/", [](const RecordedRequest& r) { return Reply::text("b" + r.path); });
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        FakeServer& s = (t + i) % 2 ? a : b;
        std::string path = "/" + std::to_string(t) + "/" + std::to_string(i);
        auto r = net::get_text(s.url(path), 20);
        // The comparison adds 1 or 0 to the atomic counter. A failed result is tested first and is
        // never dereferenced.
        good += r && *r == std::string((t + i) % 2 ? "a" : "b") + path;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 16 * 25);
  // Connections were reused: far fewer than one per request.
  EXPECT_LE(a.connections_accepted() + b.connections_accepted(), 64u);
}

}  // namespace
}  // namespace kivo::test
