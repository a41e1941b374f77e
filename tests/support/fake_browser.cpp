/*
 * Takes the place of the program that opens links: the constructor installs a hook that records
 * each target and runs the test's callback for it on a new thread. In that callback a test can
 * follow a sign-in with an HTTP client and then write requests over plain sockets, which gives it
 * control of the bytes and of how the connection ends. The raw requests all pass through exchange.
 * One mutex guards the targets, threads and answers, because visits add to them while the test
 * reads. The destructor joins the visits before it puts the earlier hook back.
 */
#include "support/fake_browser.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace kivo::test {

namespace {

struct UrlParts {
  std::string origin;  // "http://host:port"
  std::string target;  // "/path?query", "/" when empty
};

UrlParts split_url(const std::string& url) {
  std::size_t scheme = url.find("://");
  // The search starts after "://", or the scheme's own slashes would be taken for the start of the
  // path.
  std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (slash == std::string::npos) {
    std::size_t q = url.find('?', scheme == std::string::npos ? 0 : scheme + 3);
    if (q == std::string::npos) return {url, "/"};
    return {url.substr(0, q), "/" + url.substr(q)};
  }
  return {url.substr(0, slash), url.substr(slash)};
}

}  // namespace

FakeBrowser::FakeBrowser(Visit visit) : visit_(std::move(visit)) {
  previous_ = set_open_hook([this](std::string_view target) -> Status {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(target);
    // The thread owns a copy of the target, as it runs on after the hook has returned and the view
    // may have ended.
    visits_.emplace_back([this, url = std::string(target)] { visit_(*this, url); });
    return {};
  });
}

FakeBrowser::~FakeBrowser() {
  wait();
  set_open_hook(previous_);
}

void FakeBrowser::wait() {
  // The threads are joined without the mutex, because a visit needs it to store an answer and
  // would otherwise block forever. The loop looks again since a visit may have opened another
  // target meanwhile.
  while (true) {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(mutex_);
      running.swap(visits_);
    }
    if (running.empty()) return;
    for (auto& t : running) t.join();
  }
}

std::vector<std::string> FakeBrowser::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::string> FakeBrowser::answers() const {
  std::lock_guard lock(mutex_);
  return answers_;
}

std::string FakeBrowser::sign_in(const std::string& authorize_url) {
  UrlParts parts = split_url(authorize_url);
  httplib::Client client(parts.origin);
  client.set_follow_location(false);
  auto reply = client.Get(parts.target.c_str());
  // Integer division keeps the status class: 302 / 100 is 3. An unreachable page and a plain 200
  // both give "".
  if (!reply || reply->status / 100 != 3) return {};
  return reply->get_header_value("Location");
}

std::string FakeBrowser::deliver(const std::string& url) {
  UrlParts parts = split_url(url);
  int port = url_port(url);
  std::string request = "GET " + parts.target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                        "\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\nAccept: text/html\r\n\r\n";
  return send_raw(port, request);
}

namespace {
// The ways an exchange can go on once its bytes are sent.
enum Then { just_close = 0, read_answer = 1, half_close = 2 };
}  // namespace

std::string FakeBrowser::send_raw(int port, std::string_view bytes, bool read) {
  return exchange(port, bytes, read ? read_answer : just_close);
}

std::string FakeBrowser::send_half_closed(int port, std::string_view bytes) {
  return exchange(port, bytes, half_close);
}

std::string FakeBrowser::exchange(int port, std::string_view bytes, int then) {
  const bool read = then != just_close;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // One send may take only part of the bytes. MSG_NOSIGNAL makes writing to a closed peer an
      // error here, not a SIGPIPE that would end the test process.
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // The peer sees the end of input, while this side can still receive.
    if (then == half_close) ::shutdown(fd, SHUT_WR);
    if (read) {
      // Each recv waits at most ten seconds, so a peer that keeps the connection open ends the
      // loop with what has arrived so far.
      timeval limit{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char buf[4096];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  // A refused connection is recorded too, as an empty answer.
  if (read) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
  }
  return answer;
}

std::optional<std::string> query_value(const std::string& url, const std::string& key) {
  std::size_t q = url.find('?');
  if (q == std::string::npos) return std::nullopt;
  httplib::Params params;
  httplib::detail::parse_query_text(url.substr(q + 1), params);
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

std::string with_query_value(const std::string& url, const std::string& key, const std::string& value) {
  std::string marker = key + "=";
  std::size_t q = url.find('?');
  if (q == std::string::npos) return url + "?" + marker + httplib::detail::encode_query_param(value);
  std::size_t at = q + 1;
  while (at < url.size()) {
    std::size_t end = url.find('&', at);
    if (end == std::string::npos) end = url.size();
    // Comparing from the start of a pair with "=" included keeps "code" from matching
    // "code_verifier=x" or "xcode=x". With value 9, "?a=1&code=2&b=3" becomes "?a=1&code=9&b=3".
    if (url.compare(at, marker.size(), marker) == 0) {
      return url.substr(0, at) + marker + httplib::detail::encode_query_param(value) + url.substr(end);
    }
    at = end + 1;
  }
  return url + "&" + marker + httplib::detail::encode_query_param(value);
}

int url_port(const std::string& url) {
  std::string origin = split_url(url).origin;
  // The scheme has a colon of its own, so the last one is taken.
  std::size_t colon = origin.rfind(':');
  return colon == std::string::npos ? 80 : std::stoi(origin.substr(colon + 1));
}

}  // namespace kivo::test
