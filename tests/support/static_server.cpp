/*
 * Serves byte strings over HTTP/1.1 from a loopback socket. One thread accepts connections and
 * gives each a detached thread, which reads request heads in a loop, asks the lookup for the body,
 * cuts out a requested range and sends the reply. Detached threads cannot be joined, so the list
 * of open sockets, guarded by the mutex, is how stop() wakes them and waits for them to end. The
 * counters are atomics that the threads share without the lock.
 */
#include "support/static_server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include "support/fake_server.hpp"

namespace kivo::test {

namespace {

// Checked before each read, so the buffer can pass this by up to one 16 KiB read.
constexpr std::size_t kMaxHead = 64 * 1024;

bool iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// One range of "bytes=FIRST-[LAST]" or "bytes=-SUFFIX" within a body of `size` bytes, as
// first and last offsets; none for anything else (several ranges included).
std::optional<std::pair<std::size_t, std::size_t>> byte_range(std::string_view value, std::size_t size) {
  // An empty body has no last offset: size - 1 below would wrap around.
  if (!value.starts_with("bytes=") || size == 0) return std::nullopt;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos || value.find(',') != std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view text) -> std::optional<std::size_t> {
    std::size_t n = 0;
    // For an unsigned type from_chars takes no sign or leading space and reports overflow; the end
    // check refuses leftovers, so "5x" gives none.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
  };
  const std::string_view a = value.substr(0, dash), b = value.substr(dash + 1);
  if (a.empty()) {
    auto suffix = number(b);
    if (!suffix || *suffix == 0) return std::nullopt;
    // A suffix longer than the body means all of it: with size 10, "-3" gives 7 to 9 and "-20"
    // gives 0 to 9.
    return std::pair{size - std::min(*suffix, size), size - 1};
  }
  auto first = number(a);
  if (!first || *first >= size) return std::nullopt;
  if (b.empty()) return std::pair{*first, size - 1};
  auto last = number(b);
  if (!last || *last < *first) return std::nullopt;
  // A last offset beyond the end is cut: with size 10, "4-99" gives 4 to 9.
  return std::pair{*first, std::min(*last, size - 1)};
}

// Sends the head and then the body, however the kernel splits them.
bool send_all(int fd, std::string_view head, std::string_view body) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body.data()), body.size()}};
  iovec* at = parts;
  int count = body.empty() ? 1 : 2;
  while (count > 0) {
    msghdr msg{};
    msg.msg_iov = at;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto sent = static_cast<std::size_t>(n);
    // Skips the parts that went out whole, then moves into the next one: with a 100-byte head and
    // a 50-byte body, 120 bytes sent leave 30, from body offset 20.
    while (count > 0 && sent >= at->iov_len) {
      sent -= at->iov_len;
      ++at;
      --count;
    }
    if (count > 0) {
      at->iov_base = static_cast<char*>(at->iov_base) + sent;
      at->iov_len -= sent;
    }
  }
  return true;
}

}  // namespace

StaticServer::StaticServer(Lookup lookup, std::chrono::seconds idle) : lookup_(std::move(lookup)), idle_(idle) {
  listen_fd_ = listen_on_loopback(1024, port_, "static server");
  acceptor_ = std::thread([this] { accept_loop(); });
}

StaticServer::~StaticServer() {
  stop();
}

std::string StaticServer::base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

StaticServer::Stats StaticServer::stats() const {
  return {requests_.load(), bytes_.load(), connections_.load(), max_in_flight_.load()};
}

void StaticServer::stop() {
  if (stopping_.exchange(true)) return;
  // The acceptor ends before the listening socket is closed and the list is walked, so no new
  // connection can join the list after the shutdown loop.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  std::unique_lock lock(mutex_);
  // Shutdown makes a thread blocked in poll() or recv() return. The wait below then releases the
  // mutex, which those threads need to take their sockets out.
  for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  ended_.wait(lock, [this] { return open_fds_.empty(); });
}

void StaticServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The short timeout bounds how long a set stopping_ goes unnoticed, since nothing else wakes
    // this thread.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard lock(mutex_);
      // Listed before its thread starts, so stop() sees the connection and the thread finds its
      // own entry to erase.
      open_fds_.push_back(fd);
    }
    // A connection's thread ends by taking its socket out of the list (stop() waits
    // until the list is empty); the socket is closed under the lock, so stop() never
    // shuts down a number that a new socket has taken.
    std::thread([this, fd] {
      serve(fd);
      std::lock_guard lock(mutex_);
      std::erase(open_fds_, fd);
      ::close(fd);
      ended_.notify_all();
    }).detach();
  }
}

void StaticServer::serve(int fd) {
  const std::string keep_alive = "Keep-Alive: timeout=" + std::to_string(idle_.count()) + "\r\n";
  const int idle_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(idle_).count());
  std::string in;
  char buf[16384];
  for (;;) {
    // The buffer is searched before reading, because an earlier read may already have brought in
    // the next pipelined request.
    std::size_t end = in.find("\r\n\r\n");
    while (end == std::string::npos) {
      if (in.size() > kMaxHead || stopping_) return;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, idle_ms) <= 0) return;  // idle for too long
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
      end = in.find("\r\n\r\n");
    }
    // The head keeps the CRLF of its last line, so the searches for line ends below always
    // succeed. This view and those cut from it point into `in`, which must not change until the
    // reply is sent.
    const std::string_view head(in.data(), end + 2);
    const std::size_t line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    // Refuses a request line with fewer than two spaces, where the target could not be told from
    // the version.
    if (sp1 == std::string_view::npos || sp2 == sp1) return;
    const std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    target = target.substr(0, target.find('?'));
    bool close = line.substr(sp2 + 1) != "HTTP/1.1";
    bool has_body = false;
    std::string_view range;  // the Range header's value, when there is one
    for (std::size_t at = line_end + 2; at < head.size();) {
      const std::size_t eol = head.find("\r\n", at);
      const std::string_view h = head.substr(at, eol - at);
      at = eol + 2;
      const std::size_t colon = h.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view name = h.substr(0, colon), value = h.substr(colon + 1);
      // For a blank value the search gives npos, and the min then removes all of it.
      value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
      if (iequals(name, "connection")) close = close || iequals(value, "close");
      if (iequals(name, "range")) range = value;
      if ((iequals(name, "content-length") && value != "0") || iequals(name, "transfer-encoding")) has_body = true;
    }

    ++requests_;
    const std::uint64_t now = ++in_flight_;
    // A failed exchange reloads prev, so the loop ends once this thread has stored its count or
    // another has stored one at least as high.
    for (std::uint64_t prev = max_in_flight_.load(); now > prev && !max_in_flight_.compare_exchange_weak(prev, now);) {
    }
    const bool get = method == "GET", head_only = method == "HEAD";
    const std::string* body = (get || head_only) && !has_body ? lookup_(target) : nullptr;
    std::string reply;
    std::string_view payload;
    if (body != nullptr) {
      const char* type = target.ends_with(".json") ? "application/json" : "application/octet-stream";
      const auto part = byte_range(range, body->size());
      // A Range value that byte_range does not take gets 416, not the whole body.
      if (!range.empty() && !part) {
        reply = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(body->size()) +
                "\r\nContent-Length: 0\r\n";
      } else {
        // Both offsets are inclusive, hence the + 1: "bytes=2-5" gives from 2 and count 4.
        const std::size_t from = part ? part->first : 0, count = part ? part->second - part->first + 1 : body->size();
        reply = std::string(part ? "HTTP/1.1 206 Partial Content" : "HTTP/1.1 200 OK") + "\r\nContent-Type: " + type +
                "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(count) + "\r\n";
        if (part) {
          reply += "Content-Range: bytes " + std::to_string(part->first) + "-" + std::to_string(part->second) + "/" +
                   std::to_string(body->size()) + "\r\n";
        }
        // HEAD announces the same length as GET but sends no body.
        if (get) payload = std::string_view(*body).substr(from, count);
      }
    } else {
      const bool readable = (get || head_only) && !has_body;
      // A request body is never read, so its bytes would be taken for the next request if the
      // connection stayed open.
      close = close || !readable;
      const std::string_view text = readable ? "not found" : "not allowed";
      reply = std::string(readable ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 405 Method Not Allowed") +
              "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
      if (!head_only) payload = text;
    }
    reply += close ? std::string("Connection: close\r\n") : keep_alive;
    reply += "\r\n";
    const bool sent = send_all(fd, reply, payload);
    if (sent) bytes_ += body != nullptr ? payload.size() : 0;
    --in_flight_;
    if (!sent || close) return;
    // Removes the head and its blank line; whatever follows belongs to the next request.
    in.erase(0, end + 4);
  }
}

}  // namespace kivo::test
