#pragma once
// The user's browser in the Microsoft sign-in. A FakeBrowser is the opener while it
// lives: each target the sign-in opens is visited on a thread of its own, as a browser
// does it, by the test's `Visit`. The helpers are what a browser does on the way:
//
//   FakeBrowser browser([](FakeBrowser& b, const std::string& url) {
//     b.deliver(b.sign_in(url));                 // the user signs in; the redirect arrives
//   });
//
// `sign_in` asks the fake authorisation page for the URL and gives back where it sends
// the browser (the loopback address with code and state); `deliver` requests that
// address on 127.0.0.1 and keeps the raw answer; `send_raw` writes any bytes to the
// listener's port and keeps what comes back.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/opener.hpp"
#include "support/fake_server.hpp"

namespace kivo::test {

class FakeBrowser {
 public:
  using Visit = std::function<void(FakeBrowser&, const std::string& target)>;

  explicit FakeBrowser(Visit visit);
  ~FakeBrowser();  // waits for the visits, then puts the previous opener back
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  // The user signs in on the page at `authorize_url` (a GET, its redirect not followed).
  // Result: the redirect's Location, or "" when the page did not redirect.
  std::string sign_in(const std::string& authorize_url);
  // Requests `url` (http://localhost:PORT/...) on 127.0.0.1 as a browser would; the raw
  // answer is kept in answers() and returned.
  std::string deliver(const std::string& url);
  // Connects to 127.0.0.1:port, writes `bytes` (nothing when empty) and reads until the
  // peer closes; with `read` false it closes at once instead. The answer is kept.
  std::string send_raw(int port, std::string_view bytes, bool read = true);
  // The same, but the sending side is shut after `bytes`, as a client that has said
  // everything it will say.
  std::string send_half_closed(int port, std::string_view bytes);

  std::vector<std::string> opened() const;
  std::vector<std::string> answers() const;
  // Blocks until every visit so far has ended.
  void wait();

 private:
  std::string exchange(int port, std::string_view bytes, int then);
  Visit visit_;
  OpenHook previous_;
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<std::string> answers_;
  std::vector<std::thread> visits_;
};

// The value of `key` in the query of `url`, percent-decoded; nullopt when absent.
std::optional<std::string> query_value(const std::string& url, const std::string& key);
// `url` with the value of `key` in its query replaced by `value` (encoded).
std::string with_query_value(const std::string& url, const std::string& key, const std::string& value);
// The port of an address "http://host:PORT/...".
int url_port(const std::string& url);

}  // namespace kivo::test
