/*
 * Runs real HTTP, HTTPS, raw TCP and proxy servers on loopback inside the test process. In
 * FakeServer one catch-all httplib handler logs a request, picks a Reply through the route table
 * and streams its body with the cuts and delays it asks for. Routes and log share one mutex; a
 * second mutex and a condition variable carry the stop signal that wakes sleeping handlers.
 * RawServer runs an acceptor thread plus a worker thread per connection and owns the descriptors
 * until its stop has joined them. FakeProxy sits on a RawServer, reads one request head, dials a
 * loopback upstream and copies bytes both ways.
 */
#include "support/fake_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/net.hpp"

namespace kivo::test {

namespace {

// Shifts only A to Z, so the result does not depend on the locale: 'C' is 67 - 65 + 97 = 99, which
// is 'c'.
char lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

std::string gzip(std::string_view data) {
  z_stream zs{};
  // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of its
  // own format.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives the worst-case output size, so the single Z_FINISH call below can complete
  // without a loop that grows the buffer.
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // Released before rc is checked, so that the throw below does not leak zlib's state.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

}  // namespace

// ---- RecordedRequest and Reply -------------------------------------------------------

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

Reply Reply::text(std::string body, std::string content_type, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Reply Reply::json(const nlohmann::json& value, int status) {
  return text(value.dump(), "application/json", status);
}

Reply Reply::bytes(std::string body, std::string content_type) {
  return text(std::move(body), std::move(content_type));
}

Reply Reply::status_only(int status, std::string body) {
  return text(std::move(body), "text/plain", status);
}

Reply Reply::redirect(std::string location, int status) {
  // The body stays empty, so the server's handler sends a redirect without a content provider.
  Reply r = status_only(status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

Reply& Reply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::with_status(int code) {
  status = code;
  return *this;
}

// Leaves the body whole, since the announced length is taken from it; the cut is applied only
// while sending.
Reply& Reply::truncate_after(std::size_t n) {
  cut_after = n;
  return *this;
}

// The delay applies before each piece, the first included. A piece size of 0 sets no limit on the
// size of a piece.
Reply& Reply::slow(std::size_t piece, std::chrono::milliseconds delay) {
  chunk_size = piece;
  chunk_delay = delay;
  return *this;
}

Reply& Reply::delay_head(std::chrono::milliseconds delay) {
  head_delay = delay;
  return *this;
}

Reply& Reply::use_chunked() {
  chunked = true;
  return *this;
}

// Works on the body as it is now, so set the body first and call this once. A cut set with
// truncate_after then counts compressed bytes, whichever of the two was called first.
Reply& Reply::gzipped() {
  body = gzip(body);
  headers.emplace_back("Content-Encoding", "gzip");
  return *this;
}

// ---- FakeServer ------------------------------------------------------------------------

namespace {

// One request in flight on the server's count, until end() or its destruction.
class InFlight {
 public:
  explicit InFlight(std::atomic<std::size_t>* count) : count_(count) {}  // null: not counted
  ~InFlight() { end(); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  void end() {
    // The exchange lets the count drop only once, although end() is called explicitly near the
    // last write and again by the destructor.
    if (count_ != nullptr && !ended_.exchange(true)) --*count_;
  }

 private:
  std::atomic<std::size_t>* count_;
  std::atomic<bool> ended_{false};
};

// The server's worker pool, counting the connections it is handed.
class CountingQueue : public httplib::TaskQueue {
 public:
  CountingQueue(std::atomic<std::size_t>& counter, std::size_t threads) : counter_(counter), pool_(threads) {}
  void enqueue(std::function<void()> fn) override {
    // httplib queues one job per accepted connection and serves its keep-alive requests inside
    // that job, so two requests on one reused connection add 1 here.
    ++counter_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::atomic<std::size_t>& counter_;
  httplib::ThreadPool pool_;
};

}  // namespace

// Keeps httplib out of the header. The base pointer also holds the SSLServer of the TLS
// constructor.
struct FakeServer::Impl {
  std::unique_ptr<httplib::Server> server;
};

FakeServer::FakeServer() : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_unique<httplib::Server>();
  start();
}

FakeServer::FakeServer(const TestCa& ca) : impl_(std::make_unique<Impl>()), tls_(true) {
  auto server = std::make_unique<httplib::SSLServer>(ca.server_cert_file().c_str(), ca.server_key_file().c_str());
  // Checked before start(), while there is no listening thread yet that a throwing constructor
  // would leave behind.
  if (!server->is_valid()) throw std::runtime_error("TLS fake server: bad certificate");
  impl_->server = std::move(server);
  start();
}

FakeServer::~FakeServer() {
  stop();
}

// Configures the server, binds it, then starts the listening thread, and returns only once the
// server runs, so a test can connect as soon as the constructor is done.
void FakeServer::start() {
  httplib::Server& s = *impl_->server;
  // httplib takes ownership of the queue. A connection occupies one of the 64 workers for as long
  // as it is open, idle keep-alive time included.
  s.new_task_queue = [this] { return new CountingQueue(connections_, 64); };
  s.set_keep_alive_timeout(1);
  s.set_keep_alive_max_count(1000);
  // The library listens with a backlog of 5, which drops connections when many
  // clients connect at once (and they retry only a second later); remember the
  // socket so that its backlog can be raised once it listens.
  int listen_fd = -1;
  // The lambda refers to a local variable of start(), so it may run only while start() does;
  // bind_to_any_port below is what calls it.
  s.set_socket_options([&listen_fd](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd = sock;
  });
  s.set_tcp_nodelay(true);
  s.set_read_timeout(5);
  s.set_write_timeout(5);
  // Runs on the pool's workers, several at a time, so whatever it shares is either atomic or
  // locked.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    // The raw target still has the query, which req.path lacks: "/a?x=1" gives "x=1".
    if (size_t q = req.target.find('?'); q != std::string::npos) rec.query = req.target.substr(q + 1);
    for (const auto& [n, v] : req.headers) rec.headers.emplace_back(n, v);
    rec.body = req.body;
    {
      std::lock_guard lock(mutex_);
      // Logged before routing and before any delay, so requests() also shows a request whose reply
      // is still held back, cut or a 404.
      log_.push_back(rec);
    }
    const bool counted = !counted_ || counted_(rec);
    if (counted) {
      std::size_t now = ++in_flight_;
      // Raises the maximum without a lock. A failed exchange reloads prev: with now 3 and prev 2,
      // if another thread stores 4 first, prev becomes 4 and the loop ends without lowering it.
      std::size_t prev = max_in_flight_.load();
      while (now > prev && !max_in_flight_.compare_exchange_weak(prev, now)) {
      }
    }
    // The request counts until the client can have its whole reply: ended before the last
    // body bytes are written, or when the library drops the reply (an error, a cut, no
    // body). The library frees a reply only some time after its last bytes went out, when
    // the client may already be on its next request.
    auto token = std::make_shared<InFlight>(counted ? &in_flight_ : nullptr);

    // Shared, because the content providers below run after this handler has returned and still
    // need the body and the settings.
    auto reply = std::make_shared<Reply>(route(rec));
    // sleep_for returns false when the server is stopping; the quick 503 frees the worker so that
    // stop() can join.
    if (reply->head_delay.count() > 0 && !sleep_for(reply->head_delay)) {
      res.status = 503;
      return;
    }
    res.status = reply->status;
    for (const auto& [n, v] : reply->headers) res.set_header(n, v);
    // A plain empty body has nothing to stream; the token dies with this return, which ends the
    // count.
    if (reply->body.empty() && !reply->cut_after && !reply->chunked) {
      res.set_content("", reply->content_type);
      return;
    }
    // Sends one piece of the body starting at offset, for both kinds of provider. httplib calls
    // again with the advanced offset, and a false return makes it drop the connection.
    auto piece_of = [this, reply, token](size_t offset, size_t length, auto&& write) -> bool {
      size_t limit = reply->body.size();
      // With a 10-byte body, a cut at 4 and a piece size of 3, the calls send 3 bytes, then 1; the
      // third has offset 4, reaches the limit and returns false with 6 announced bytes unsent. A
      // cut beyond the body is lowered to its size.
      if (reply->cut_after) limit = std::min(limit, *reply->cut_after);
      if (offset >= limit) return false;  // the cut: drop the connection
      size_t n = std::min(length, limit - offset);
      if (reply->chunk_size > 0) n = std::min(n, reply->chunk_size);
      if (reply->chunk_delay.count() > 0 && !sleep_for(reply->chunk_delay)) return false;
      // True only for the piece that completes the body, so a shorter cut never gets here. A
      // chunked reply is not complete until its final chunk, so its count ends beside sink.done()
      // instead.
      if (!reply->chunked && offset + n == reply->body.size()) token->end();
      return write(reply->body.data() + offset, n);
    };
    if (reply->chunked) {
      res.set_chunked_content_provider(reply->content_type, [reply, piece_of, token](size_t offset,
                                                                                     httplib::DataSink& sink) {
        // With a cut set, even one at or past the end of the body, this is skipped and piece_of
        // returns false, so the client never gets the final chunk.
        if (offset >= reply->body.size() && !reply->cut_after) {
          token->end();
          sink.done();
          return true;
        }
        return piece_of(offset, reply->body.size() - offset, [&](const char* d, size_t n) { return sink.write(d, n); });
      });
    } else {
      res.set_content_provider(
          reply->body.size(), reply->content_type, [piece_of](size_t offset, size_t length, httplib::DataSink& sink) {
            return piece_of(offset, length, [&](const char* d, size_t n) { return sink.write(d, n); });
          });
    }
  };
  // httplib passes HEAD requests to the Get handlers as well, so HEAD needs no registration of its
  // own.
  s.Get(".*", handler);
  s.Post(".*", handler);
  s.Put(".*", handler);
  s.Delete(".*", handler);
  s.Patch(".*", handler);
  s.Options(".*", handler);
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake server: cannot bind");
  // The socket is already listening after the bind call; a second listen on it only changes the
  // backlog.
  if (listen_fd >= 0) ::listen(listen_fd, 512);
  // The thread uses the server owned by impl_, so stop() must join it before impl_ is destroyed.
  thread_ = std::thread([&s] { s.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeServer::keep_idle_connections_for(std::chrono::seconds idle) {
  impl_->server->set_keep_alive_timeout(static_cast<time_t>(idle.count()));
}

// The order matters: sleeping handlers are woken first, then idle client connections are closed,
// and only then is the server stopped and its thread joined, since the join waits for the workers.
void FakeServer::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    // Makes an explicit stop() followed by the destructor harmless: the second call returns at
    // once.
    if (stopping_) return;
    // Set under the lock that sleep_for holds while it tests the flag, so the notification cannot
    // fall between that test and the wait.
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // Pooled keep-alive connections would hold the server's workers until they time out.
  kivo::net::close_idle_connections();
  impl_->server->stop();
  if (thread_.joinable()) thread_.join();
}

bool FakeServer::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock lock(stop_mutex_);
  // wait_for returns the predicate's value: false after the full time, so this gives true, and
  // true once stopping, so this gives false, at once if the flag was already set.
  return !stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

std::string FakeServer::base() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string FakeServer::url(std::string_view path) const {
  return base() + std::string(path);
}

FakeServer& FakeServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Older routes stay in the list; route() searches from the back and so meets the newest first.
  // The lock lets tests add routes while requests are being served.
  routes_.push_back({std::move(method), std::move(path), false, std::move(handler)});
  return *this;
}

FakeServer& FakeServer::on(std::string method, std::string path, Reply canned) {
  // The reply is captured by value and copied for each request, so one canned reply serves any
  // number of them.
  return on(std::move(method), std::move(path), [canned](const RecordedRequest&) { return canned; });
}

FakeServer& FakeServer::on_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back({std::move(method), std::move(prefix), true, std::move(handler)});
  return *this;
}

FakeServer& FakeServer::otherwise(Handler handler) {
  std::lock_guard lock(mutex_);
  otherwise_ = std::move(handler);
  return *this;
}

Reply FakeServer::route(const RecordedRequest& original) {
  // HEAD is answered by the GET route, like a real server.
  RecordedRequest head_as_get;
  if (original.method == "HEAD") {
    head_as_get = original;
    // Only the copy handed to the handler says GET; the log keeps HEAD.
    head_as_get.method = "GET";
  }
  const RecordedRequest& req = original.method == "HEAD" ? head_as_get : original;
  // The handler is copied out under the lock and called after it is released, so it may itself
  // call on() or requests() without deadlock.
  Handler chosen;
  {
    std::lock_guard lock(mutex_);
    size_t best_prefix = 0;
    bool exact = false;
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if (it->method != req.method) continue;
      if (!it->prefix && it->path == req.path) {
        chosen = it->handler;
        exact = true;
        break;
      }
    }
    if (!exact) {
      for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        // For "/api/v1/x", the prefix "/api/v1" (7) beats "/api" (4) in either order of
        // registration. The strict comparison keeps the newest of two equal prefixes, and the test
        // of chosen lets an empty prefix match.
        if (it->method == req.method && it->prefix && req.path.starts_with(it->path) &&
            (!chosen || it->path.size() > best_prefix)) {
          chosen = it->handler;
          best_prefix = it->path.size();
        }
      }
    }
    if (!chosen) chosen = otherwise_;
  }
  if (!chosen) return Reply::status_only(404, "not found");
  return chosen(req);
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, because workers may append to the log as soon as the lock is released.
  return log_;
}

std::size_t FakeServer::request_count() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

// Compares the logged method exactly, so a HEAD request is not counted under GET. The path must be
// given without its query.
std::size_t FakeServer::count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      log_.begin(), log_.end(), [&](const RecordedRequest& r) { return r.method == method && r.path == path; }));
}

// ---- RawServer ---------------------------------------------------------------------------

namespace {

bool wait_readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  // poll also reports a hangup or an error, so true means that recv will not block, not that there
  // is data. A timeout and a failed poll both give false.
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace

std::optional<std::string> RawConnection::read_head(std::chrono::milliseconds timeout) {
  // One deadline covers the whole head, so a peer that trickles bytes cannot extend the wait with
  // each of them.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Searches the whole buffer each time, so an end mark split between two reads is still found.
    // The returned head includes the mark.
    if (size_t end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
      std::string head = buffer_.substr(0, end + 4);
      buffer_.erase(0, end + 4);
      return head;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !wait_readable(fd_, left)) return std::nullopt;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

// Nothing is taken from the buffer until n bytes are there, so after a timeout or a close the
// partial data can still be had from take_buffered(). Surplus bytes stay for the next read.
std::optional<std::string> RawConnection::read_exact(std::size_t n, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (buffer_.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !wait_readable(fd_, left)) return std::nullopt;
    char buf[4096];
    ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    if (got <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<size_t>(got));
  }
  std::string out = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return out;
}

std::string RawConnection::take_buffered() {
  return std::exchange(buffer_, std::string());
}

bool RawConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the test process. send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Only shuts the connection down. The descriptor stays open because RawServer::stop() closes it,
// and closing it twice could hit a number that has been reused.
void RawConnection::close() {
  ::shutdown(fd_, SHUT_RDWR);
}

int listen_on_loopback(int backlog, int& port, const std::string& what) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(what + ": socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one, in network
  // byte order.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error(what + ": bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

namespace {

// A socket connected to 127.0.0.1:port, or -1 (errno says why).
int connected_to_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // close may overwrite errno, which connect_to_loopback reads to choose its message.
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

int connect_to_loopback(int port) {
  int fd = connected_to_loopback(port);
  if (fd < 0) {
    // Tells a shortage of descriptors or memory on this machine from a failed connect; other
    // errors get the "refused" text.
    bool no_socket = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
    throw std::runtime_error(no_socket ? "connect: socket" : "connect: refused");
  }
  return fd;
}

RawServer::RawServer(ConnectionHandler handler) : handler_(std::move(handler)) {
  listen_fd_ = listen_on_loopback(64, port_, "raw server");
  // Started last, as the thread reads listen_fd_ at once. The handler runs on one thread per
  // connection, so it must allow concurrent calls.
  acceptor_ = std::thread([this] { accept_loop(); });
}

ClosedPort::ClosedPort(bool allow_reuse) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("closed port: socket");
  int on = 1;
  // Must come before bind, which is where address reuse is decided.
  if (allow_reuse) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // The destructor does not run when this constructor throws, so the descriptor is closed by hand.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd_);
    throw std::runtime_error("closed port: bind");
  }
  port_ = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() {
  ::close(fd_);
}

std::string ClosedPort::base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

RawServer::~RawServer() {
  stop();
}

std::string RawServer::base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void RawServer::accept_loop() {
  while (!stopping_) {
    // The short wait bounds how long stop() waits for this thread: the flag is looked at again at
    // least about every 20 ms.
    if (!wait_readable(listen_fd_, std::chrono::milliseconds(20))) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard lock(mutex_);
    // A connection accepted while stop() is under way is closed without a worker, though it has
    // already been counted.
    if (stopping_) {
      ::close(fd);
      break;
    }
    // The worker only shuts its socket down; the number stays reserved until stop() closes it, so
    // stop() cannot shut down an unrelated descriptor that reused it.
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] {
      RawConnection conn(fd);
      // An exception that left the thread function would terminate the whole test process.
      try {
        handler_(conn);
      } catch (...) {
      }
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

void RawServer::stop() {
  if (stopping_.exchange(true)) return;
  kivo::net::close_idle_connections();
  // Joined first, so that no descriptor or worker can be added after the lists are handled below.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Wakes workers blocked in recv or poll on their connection, which the joins below depend on.
    // A handler that blocks on something else must end by itself.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  // Closed only after the joins, when no worker can still use the descriptors.
  for (int fd : open_fds_) ::close(fd);
  open_fds_.clear();
  ::close(listen_fd_);
}

// ---- FakeProxy ----------------------------------------------------------------------------

namespace {

int connect_loopback(const std::string& host, int port) {
  if (host != "127.0.0.1" && host != "localhost") return -1;  // tests never leave the machine
  return connected_to_loopback(port);
}

// Copies bytes both ways until either side closes or the server stops.
void pump(int a, int b, const RawServer& server) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buf[16384];
  while (!server.stopping()) {
    // On a timeout both revents are 0 and the loop goes round, so a quiet tunnel notices a
    // stopping server within about 50 ms.
    int r = ::poll(fds, 2, 50);
    if (r < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      int other = fds[1 - i].fd;
      // send may accept fewer bytes than asked, so the rest is sent before buf is filled again.
      for (ssize_t off = 0; off < n;) {
        ssize_t w = ::send(other, buf + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
        if (w <= 0) return;
        off += w;
      }
    }
  }
}

bool split_host_port(std::string_view hp, std::string& host, int& port, int default_port) {
  size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos) {
    host = std::string(hp);
    port = default_port;
    return !host.empty();
  }
  host = std::string(hp.substr(0, colon));
  try {
    port = std::stoi(std::string(hp.substr(colon + 1)));
  } catch (...) {
    return false;
  }
  return !host.empty();
}

}  // namespace

// server_ is the last member, so it is built after mutex_ and seen_ and destroyed, with its
// workers joined, before them. Keep that order: serve() uses both from the workers.
FakeProxy::FakeProxy() : server_([this](RawConnection& c) { serve(c); }) {}

std::string FakeProxy::url() const {
  return server_.base();
}

std::vector<std::string> FakeProxy::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::size_t FakeProxy::request_count() const {
  std::lock_guard lock(mutex_);
  return seen_.size();
}

// Runs on a RawServer worker; returning from here ends the client's connection, because the worker
// then shuts the socket down.
void FakeProxy::serve(RawConnection& conn) {
  auto head = conn.read_head();
  if (!head) return;
  std::string line = head->substr(0, head->find("\r\n"));
  {
    std::lock_guard lock(mutex_);
    // Recorded before it is parsed, so malformed and refused requests show up too.
    seen_.push_back(line);
  }
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return;
  std::string method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string version = line.substr(sp2 + 1);
  std::string host;
  int port = 0;

  if (method == "CONNECT") {
    int up = split_host_port(target, host, port, 443) ? connect_loopback(host, port) : -1;
    if (up < 0) {
      conn.write_all("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    conn.write_all("HTTP/1.1 200 Connection Established\r\n\r\n");
    // Bytes the client sent right behind the CONNECT head were already read into the buffer, and
    // pump reads only the socket, so they must go upstream first.
    std::string early = conn.take_buffered();
    if (!early.empty()) ::send(up, early.data(), early.size(), MSG_NOSIGNAL);
    pump(conn.fd(), up, server_);
    ::close(up);
    return;
  }

  // Absolute-URI form: http://host:port/path
  if (!target.starts_with("http://")) {
    conn.write_all("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  std::string rest = target.substr(7);
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  int up = split_host_port(authority, host, port, 80) ? connect_loopback(host, port) : -1;
  if (up < 0) {
    conn.write_all("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  // One request per connection: the upstream closes after its reply.
  std::string forwarded = method + " " + path + " " + version + "\r\n";
  // Starts after the request line, which was rewritten above. The head ends with an empty line, so
  // each search finds a line end and the loop stops there.
  size_t pos = head->find("\r\n") + 2;
  while (pos < head->size()) {
    size_t eol = head->find("\r\n", pos);
    std::string h = head->substr(pos, eol - pos);
    pos = eol + 2;
    if (h.empty()) break;
    std::string name = h.substr(0, h.find(':'));
    // These fields concern only the client's connection to the proxy. The "Connection: close"
    // added below replaces them, and the upstream's close is what ends pump.
    if (iequals(name, "connection") || iequals(name, "proxy-connection") || iequals(name, "keep-alive")) continue;
    forwarded += h + "\r\n";
  }
  forwarded += "Connection: close\r\n\r\n";
  // The part of the request body that was read along with the head; pump carries the rest.
  forwarded += conn.take_buffered();
  ::send(up, forwarded.data(), forwarded.size(), MSG_NOSIGNAL);
  pump(conn.fd(), up, server_);
  ::close(up);
}

}  // namespace kivo::test
