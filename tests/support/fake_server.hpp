#pragma once
// Fake web servers for tests, on 127.0.0.1 with an ephemeral port.
//
//   FakeServer   - HTTP/1.1 (or HTTPS with a TestCa) on cpp-httplib: routes by
//                  method and path to a handler or a canned Reply, records every
//                  request, and can misbehave (truncated or slow bodies, dropped
//                  connections after the head, gzip, redirects).
//   RawServer    - a bare TCP listener whose handler owns each connection: for
//                  replies no HTTP library would write (drop before the head,
//                  garbage, a stalled head).
//   FakeProxy    - an HTTP proxy (CONNECT tunnels and absolute-URI forwarding) that
//                  records what it was asked for.
//   TestCa       - a certificate authority made at test time, with a server
//                  certificate for 127.0.0.1 and localhost.
//
// Servers stop in their destructor; pooled client connections are closed first so
// that stopping is quick.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace kivo::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // the raw text after "?", empty when none
  HeaderList headers;
  std::string body;
  // The first header of that name, any letter case.
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "text/plain; charset=utf-8";
  HeaderList headers;
  // Faults and pacing.
  std::optional<std::size_t> cut_after;      // announce the whole length, send this many bytes, drop
  std::size_t chunk_size = 0;                // with chunk_delay: send the body in pieces
  std::chrono::milliseconds chunk_delay{0};  // pause before each piece
  std::chrono::milliseconds head_delay{0};   // pause before the reply head
  bool chunked = false;                      // Transfer-Encoding: chunked instead of Content-Length

  static Reply text(std::string body, std::string content_type = "text/plain; charset=utf-8", int status = 200);
  static Reply json(const nlohmann::json& value, int status = 200);
  static Reply bytes(std::string body, std::string content_type = "application/octet-stream");
  static Reply status_only(int status, std::string body = {});
  static Reply redirect(std::string location, int status = 302);

  Reply& with_header(std::string name, std::string value);
  Reply& with_status(int code);
  Reply& truncate_after(std::size_t bytes);
  Reply& slow(std::size_t piece, std::chrono::milliseconds delay);
  Reply& delay_head(std::chrono::milliseconds delay);
  Reply& use_chunked();
  // Compresses the body with gzip and sets Content-Encoding: gzip.
  Reply& gzipped();
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  // PEM files: the CA certificate (the bundle a client must trust) and the
  // server's certificate and key.
  const std::filesystem::path& ca_file() const { return ca_; }
  const std::filesystem::path& server_cert_file() const { return cert_; }
  const std::filesystem::path& server_key_file() const { return key_; }

 private:
  TempDir dir_;
  std::filesystem::path ca_, cert_, key_;
};

class FakeServer {
 public:
  FakeServer();                           // plain HTTP
  explicit FakeServer(const TestCa& ca);  // HTTPS with the CA's server certificate
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Exact path (query ignored). A later route for the same method and path wins.
  FakeServer& on(std::string method, std::string path, Handler handler);
  FakeServer& on(std::string method, std::string path, Reply canned);
  // Every path that begins with the prefix (the longest matching prefix wins over
  // shorter ones; exact routes win over prefixes).
  FakeServer& on_prefix(std::string method, std::string prefix, Handler handler);
  // Anything unrouted (default: 404 "not found").
  FakeServer& otherwise(Handler handler);

  int port() const { return port_; }
  std::string base() const;                      // "http://127.0.0.1:PORT" (https:// for TLS)
  std::string url(std::string_view path) const;  // base() + path

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  std::size_t count(std::string_view method, std::string_view path) const;
  std::size_t connections_accepted() const { return connections_.load(); }
  std::size_t max_in_flight() const { return max_in_flight_.load(); }
  std::size_t in_flight() const { return in_flight_.load(); }
  // Counts only the requests `which` accepts in in_flight() and max_in_flight() (default:
  // all). Set it before the first request.
  void count_in_flight_only(std::function<bool(const RecordedRequest&)> which) { counted_ = std::move(which); }
  // How long an idle kept-alive connection stays open (default 1 s, so that a stop
  // never waits long). Set it before the first request.
  void keep_idle_connections_for(std::chrono::seconds idle);

  void stop();

 private:
  struct Impl;
  void start();
  Reply route(const RecordedRequest& req);
  bool sleep_for(std::chrono::milliseconds d);  // false when stopping

  std::unique_ptr<Impl> impl_;
  bool tls_ = false;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> log_;
  struct Route {
    std::string method;
    std::string path;
    bool prefix;
    Handler handler;
  };
  std::vector<Route> routes_;
  Handler otherwise_;
  std::atomic<std::size_t> connections_{0};
  std::function<bool(const RecordedRequest&)> counted_;
  std::atomic<std::size_t> in_flight_{0};
  std::atomic<std::size_t> max_in_flight_{0};
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread thread_;
};

class RawConnection {
 public:
  explicit RawConnection(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  // Reads until the end of a request head (CRLF CRLF); what came after stays buffered.
  std::optional<std::string> read_head(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads exactly n bytes (the buffer first).
  std::optional<std::string> read_exact(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Bytes read past the head so far (taken out of the buffer).
  std::string take_buffered();
  bool write_all(std::string_view bytes);
  void close();

 private:
  int fd_;
  std::string buffer_;
};

// A socket listening on 127.0.0.1 at an ephemeral port (written to `port`); throws a
// text beginning with `what` when there is none.
int listen_on_loopback(int backlog, int& port, const std::string& what);

// A socket connected to 127.0.0.1:port (the caller closes it); throws a text beginning
// with "connect" when there is none.
int connect_to_loopback(int port);

class RawServer {
 public:
  using ConnectionHandler = std::function<void(RawConnection&)>;
  explicit RawServer(ConnectionHandler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string base() const;  // "http://127.0.0.1:PORT"
  std::size_t connections_accepted() const { return connections_.load(); }
  bool stopping() const { return stopping_.load(); }
  void stop();

 private:
  void accept_loop();
  ConnectionHandler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};
  std::mutex mutex_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A loopback port that refuses every connection: bound but never listening, so
// that no other server on the machine can take it while the test runs.
class ClosedPort {
 public:
  ClosedPort() : ClosedPort(false) {}
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }
  std::string base() const;  // "http://127.0.0.1:PORT"

 protected:
  explicit ClosedPort(bool allow_reuse);

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port kept for one test: bound with address reuse and never listening, so
// no other program takes it, while a listener that itself allows address reuse (the
// Microsoft sign-in's) can still listen on it.
class ReservedPort : public ClosedPort {
 public:
  ReservedPort() : ClosedPort(true) {}
};

class FakeProxy {
 public:
  FakeProxy();
  ~FakeProxy() = default;
  std::string url() const;  // "http://127.0.0.1:PORT"
  // Request lines seen: "CONNECT 127.0.0.1:443 HTTP/1.1", "GET http://h/p HTTP/1.1".
  std::vector<std::string> requests() const;
  std::size_t request_count() const;

 private:
  void serve(RawConnection& conn);
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
  RawServer server_;
};

}  // namespace kivo::test
