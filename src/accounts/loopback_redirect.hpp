#pragma once
// The loopback end of the Microsoft sign-in: a listener on 127.0.0.1 that takes the
// browser's redirect, answers it with a small "done" page and hands back the request's
// first line; and the reading of that line's query.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo {

// The page every redirect request gets, whatever it holds.
inline constexpr std::string_view SIGN_IN_DONE_PAGE =
    "<html><body style='font-family:sans-serif;text-align:center;padding-top:60px'><h2>Готово! Возвращайся в kivo "
    "launcher.</h2><p>Можешь закрыть эту вкладку.</p></body></html>";
inline constexpr std::string_view SIGN_IN_TIMEOUT_TEXT = "вход не выполнен: истёк таймаут ожидания";
// What the request read collects before it stops taking chunks, and the chunk size.
inline constexpr std::size_t REDIRECT_READ_CHUNK = 4096;
inline constexpr std::size_t REDIRECT_READ_LIMIT = 32768;
inline constexpr int REDIRECT_BACKLOG = 128;

// The redirect's query: keys and values percent-decoded; a later key replaces an
// earlier one.
using RedirectParams = std::map<std::string, std::string, std::less<>>;

// The port of a redirect address such as "http://localhost:25585" (80 without one, or
// when the port is not a number from 1 to 65535).
std::uint16_t redirect_port(std::string_view redirect_uri);

// The request target of a request line: the text after "GET " up to the next space or
// the end; "/" for a line that does not begin with "GET " (another method, lower case,
// nothing at all).
std::string request_target(std::string_view first_line);

// The query of a request target (after its first "?"), split on "&"; each piece split at
// its first "=" (pieces without one are skipped), key and value percent-decoded.
RedirectParams redirect_params(std::string_view target);

// One listener, open from open() until close() or its end.
class RedirectListener {
 public:
  ~RedirectListener();
  RedirectListener(const RedirectListener&) = delete;
  RedirectListener& operator=(const RedirectListener&) = delete;

  // Listens on 127.0.0.1:`port`. Failure: "не удалось занять порт {port}: " and the
  // system's text.
  static Result<std::unique_ptr<RedirectListener>> open(std::uint16_t port);

  // Accepts exactly one connection and serves it: reads the request (until the peer
  // closes, an empty line has arrived, or a chunk comes while more than
  // REDIRECT_READ_LIMIT bytes are held: that chunk is dropped), answers
  // SIGN_IN_DONE_PAGE whatever the request holds (write failures ignored) and closes the
  // connection. Result: the request's first line, decoded as UTF-8 with invalid bytes
  // replaced, without its line end. Failures: SIGN_IN_TIMEOUT_TEXT when `wait` passes
  // first (a connection being served then is dropped), the system's text when accepting
  // or reading fails, `stopped_text` when `stop` is requested. Blocks.
  Result<std::string> serve_one(std::chrono::milliseconds wait, std::stop_token stop, std::string_view stopped_text);

  void close();

 private:
  struct Io;
  explicit RedirectListener(std::unique_ptr<Io> io);
  std::unique_ptr<Io> io_;
};

}  // namespace kivo
