// The lean file server of the benchmarks and cross-checks (support/static_server.hpp):
// bodies byte for byte, the status codes it answers, byte ranges, HEAD and kept-alive
// connections, seen through the shared client and through a bare socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/net.hpp"
#include "support/net_fixture.hpp"
#include "support/poll.hpp"
#include "support/static_server.hpp"

namespace kivo::test {
namespace {

namespace net = kivo::net;

std::string every_byte() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

// Bigger than the socket buffers, so that one reply takes several sends.
std::string random_bytes(std::size_t n) {
  std::mt19937_64 rng(18);
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t word = rng();
    std::memcpy(s.data() + i, &word, std::min<std::size_t>(8, n - i));
  }
  return s;
}

class StaticServing : public ::testing::Test {
 protected:
  NetScope scope;
  const std::map<std::string, std::string> files{
      {"/empty", ""},
      {"/bytes.bin", every_byte()},
      {"/index.json", R"({"objects": {}})"},
      {"/big.jar", random_bytes(12 << 20)},
  };
  StaticServer server{[this](std::string_view path) -> const std::string* {
    auto it = files.find(std::string(path));
    return it == files.end() ? nullptr : &it->second;
  }};

  Result<net::Response> get(std::string path, net::Pairs headers = {}, std::string method = "GET") {
    net::Request r;
    r.method = std::move(method);
    r.url = server.base() + path;
    r.headers = std::move(headers);
    r.timeout = std::chrono::seconds(30);
    return net::fetch(r);
  }
};

TEST_F(StaticServing, BodiesComeByteForByteOverOneConnection) {
  std::uint64_t body_bytes = 0;
  for (int round = 0; round < 2; ++round) {
    for (const auto& [path, body] : files) {
      auto r = get(path);
      ASSERT_TRUE(r) << path << ": " << r.error();
      EXPECT_EQ(r->head.status, 200) << path;
      EXPECT_TRUE(r->body == body) << path << ": " << r->body.size() << " bytes of " << body.size();
      EXPECT_EQ(r->head.header("Content-Length"), std::to_string(body.size())) << path;
      EXPECT_EQ(r->head.header("Content-Type"),
                path.ends_with(".json") ? "application/json" : "application/octet-stream");
      EXPECT_EQ(r->head.header("Keep-Alive"), "timeout=30");
      body_bytes += body.size();
    }
  }
  // The query is not part of the path.
  auto q = get("/index.json?v=2");
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->body, files.at("/index.json"));
  body_bytes += q->body.size();

  // The server counts a body's bytes once it has sent them all, which may be just after
  // the client has read them.
  EXPECT_TRUE(eventually([&] { return server.stats().bytes == body_bytes; }))
      << server.stats().bytes << " bytes counted of " << body_bytes;
  const StaticServer::Stats stats = server.stats();
  EXPECT_EQ(stats.requests, 2 * files.size() + 1);
  EXPECT_EQ(stats.connections, 1u);
  EXPECT_EQ(stats.max_in_flight, 1u);
}

TEST_F(StaticServing, UnknownPathsAndOtherMethodsAreRefused) {
  auto missing = get("/nothing.jar");
  ASSERT_FALSE(missing);
  const std::string url = server.base() + "/nothing.jar";
  EXPECT_EQ(missing.error(), url + ": HTTP status client error (404 Not Found) for url (" + url + ")");
  auto head = get("/nothing.jar", {}, "HEAD");
  ASSERT_FALSE(head);
  EXPECT_NE(head.error().find("(404 Not Found)"), std::string::npos) << head.error();
  // A 404 keeps its connection; a refused method closes it (its body was not read).
  EXPECT_EQ(server.stats().connections, 1u);
  for (const char* method : {"DELETE", "OPTIONS", "PATCH"}) {
    net::Request r;
    r.method = method;
    r.url = server.base() + "/bytes.bin";
    auto refused = net::fetch(r);
    ASSERT_FALSE(refused) << method;
    EXPECT_NE(refused.error().find("(405 Method Not Allowed)"), std::string::npos) << refused.error();
  }
  EXPECT_EQ(server.stats().connections, 3u);
  EXPECT_EQ(server.stats().bytes, 0u);  // error texts are not counted as body bytes
}

TEST_F(StaticServing, OneByteRangeIsAPartialReply) {
  const std::string& body = files.at("/bytes.bin");
  struct Case {
    std::string range;
    std::size_t first, last;
  };
  for (const Case& c : {Case{"bytes=2-5", 2, 5}, Case{"bytes=250-", 250, 255}, Case{"bytes=-3", 253, 255},
                        Case{"bytes=0-0", 0, 0}, Case{"bytes=200-9999", 200, 255}, Case{"bytes=-999", 0, 255}}) {
    auto r = get("/bytes.bin", {{"Range", c.range}});
    ASSERT_TRUE(r) << c.range << ": " << r.error();
    EXPECT_EQ(r->head.status, 206) << c.range;
    EXPECT_EQ(r->body, body.substr(c.first, c.last - c.first + 1)) << c.range;
    EXPECT_EQ(r->head.header("Content-Range"),
              "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/256")
        << c.range;
  }
  for (const char* range : {"bytes=256-", "bytes=5-2", "bytes=0-1,4-5", "bytes=-0", "items=0-1", "bytes=x-"}) {
    auto r = get("/bytes.bin", {{"Range", range}});
    ASSERT_FALSE(r) << range;
    EXPECT_NE(r.error().find("(416 Range Not Satisfiable)"), std::string::npos) << range << ": " << r.error();
  }
  auto empty = get("/empty", {{"Range", "bytes=0-"}});
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().find("(416 Range Not Satisfiable)"), std::string::npos) << empty.error();
  EXPECT_EQ(server.stats().connections, 1u);
}

// A bare socket on the server's port.
class Socket {
 public:
  explicit Socket(int port) : conn_(connect_to_loopback(port)) {}
  ~Socket() { ::close(conn_.fd()); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  RawConnection& operator*() { return conn_; }
  RawConnection* operator->() { return &conn_; }
  // True when the server closed the connection (within the deadline) with nothing more
  // to read: an end of stream, or a reset when it closed before reading what was sent.
  bool closed_by_server(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    std::string rest = conn_.take_buffered();
    pollfd p{conn_.fd(), POLLIN, 0};
    if (!rest.empty() || ::poll(&p, 1, static_cast<int>(deadline.count())) != 1) return false;
    char c;
    const ssize_t n = ::recv(conn_.fd(), &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  RawConnection conn_;
};

std::string header_of(const std::string& head, const std::string& name) {
  const std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 4;
  return head.substr(from, head.find("\r\n", from) - from);
}

TEST_F(StaticServing, HeadAndPipelinedRequestsKeepTheirFraming) {
  Socket s(server.port());
  // Three requests in one write: a HEAD (a head alone), a GET and a 404, answered in order.
  ASSERT_TRUE(
      s->write_all("HEAD /bytes.bin HTTP/1.1\r\nHost: x\r\n\r\n"
                   "GET /index.json HTTP/1.1\r\nHost: x\r\n\r\n"
                   "GET /gone HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto head = s->read_head();
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->starts_with("HTTP/1.1 200 OK\r\n")) << *head;
  EXPECT_EQ(header_of(*head, "Content-Length"), "256");
  auto get = s->read_head();
  ASSERT_TRUE(get);
  EXPECT_TRUE(get->starts_with("HTTP/1.1 200 OK\r\n")) << *get;
  const std::string& index = files.at("/index.json");
  ASSERT_EQ(header_of(*get, "Content-Length"), std::to_string(index.size()));
  EXPECT_EQ(s->read_exact(index.size()), index);
  auto gone = s->read_head();
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->starts_with("HTTP/1.1 404 Not Found\r\n")) << *gone;
  EXPECT_EQ(s->read_exact(std::stoul(header_of(*gone, "Content-Length"))), "not found");
  EXPECT_EQ(header_of(*gone, "Keep-Alive"), "timeout=30");
  EXPECT_EQ(s->take_buffered(), "");
  EXPECT_EQ(server.stats().requests, 3u);
}

TEST_F(StaticServing, ConnectionsEndWhenTheClientAsksOrStaysIdle) {
  for (const char* request :
       {"GET /index.json HTTP/1.1\r\nConnection: close\r\n\r\n", "GET /index.json HTTP/1.0\r\n\r\n",
        "POST /index.json HTTP/1.1\r\nContent-Length: 1\r\n\r\nx"}) {
    Socket s(server.port());
    ASSERT_TRUE(s->write_all(request));
    auto head = s->read_head();
    ASSERT_TRUE(head) << request;
    EXPECT_EQ(header_of(*head, "Connection"), "close") << request;
    (void)s->read_exact(std::stoul(header_of(*head, "Content-Length")));
    EXPECT_TRUE(s.closed_by_server()) << request;
  }
  // The idle time-out that Keep-Alive announces.
  StaticServer brief([](std::string_view) { return nullptr; }, std::chrono::seconds(1));
  Socket idle(brief.port());
  ASSERT_TRUE(idle->write_all("GET /x HTTP/1.1\r\n\r\n"));
  auto head = idle->read_head();
  ASSERT_TRUE(head);
  EXPECT_EQ(header_of(*head, "Keep-Alive"), "timeout=1");
  (void)idle->read_exact(std::stoul(header_of(*head, "Content-Length")));
  EXPECT_TRUE(idle.closed_by_server());
}

TEST_F(StaticServing, StopEndsOpenConnections) {
  Socket quiet(server.port());
  Socket halfway(server.port());
  ASSERT_TRUE(halfway->write_all("GET /big.jar HTTP/1.1\r\n"));  // a head never finished
  // Both are accepted before the stop.
  ASSERT_TRUE(eventually([&] { return server.stats().connections == 2; }));
  server.stop();
  EXPECT_TRUE(quiet.closed_by_server());
  EXPECT_TRUE(halfway.closed_by_server());
}

}  // namespace
}  // namespace kivo::test
