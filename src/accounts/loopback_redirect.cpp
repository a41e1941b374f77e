/*
 * Serves one browser request on a loopback port and reads the query out of its first line. The
 * listener owns the io_context and the acceptor, and serve_one lends both to a OneRequest, which
 * runs the context on the calling thread. Whichever outcome reaches finish first is kept, and the
 * rest is cancelled so that the run can end. The port is read from the redirect address before
 * open; the target and its parameters are read from the line that serve_one returns.
 */
#include "accounts/loopback_redirect.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "accounts/microsoft_auth.hpp"
#include "core/text.hpp"
#include "platform/loopback_listener.hpp"
#include "platform/os_error.hpp"

namespace kivo {

using asio::ip::tcp;

std::uint16_t redirect_port(std::string_view redirect_uri) {
  std::string_view rest = redirect_uri;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || rest.find(']', colon) != std::string_view::npos) return 80;
  std::string_view digits = rest.substr(colon + 1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) return 80;
  return static_cast<std::uint16_t>(value);
}

std::string request_target(std::string_view first_line) {
  constexpr std::string_view method = "GET ";
  if (!first_line.starts_with(method)) return "/";
  std::string_view rest = first_line.substr(method.size());
  return std::string(rest.substr(0, rest.find(' ')));
}

RedirectParams redirect_params(std::string_view target) {
  RedirectParams params;
  auto mark = target.find('?');
  if (mark == std::string_view::npos) return params;
  std::string_view query = target.substr(mark + 1);
  while (true) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (auto eq = piece.find('='); eq != std::string_view::npos) {
      // The split comes before the decoding, so an encoded "&" or "=" (%26, %3D) stays part of its
      // key or value.
      params.insert_or_assign(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
    }
    // The last piece must leave the loop here: npos + 1 wraps to 0, so nothing would be removed
    // and the loop would not end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

// The acceptor uses the context, so it is declared after it and destroyed before it.
struct RedirectListener::Io {
  asio::io_context context;
  std::optional<tcp::acceptor> acceptor;
};

RedirectListener::RedirectListener(std::unique_ptr<Io> io) : io_(std::move(io)) {}

RedirectListener::~RedirectListener() {
  close();
}

Result<std::unique_ptr<RedirectListener>> RedirectListener::open(std::uint16_t port) {
  auto io = std::make_unique<Io>();
  auto acceptor = platform::listen_on_loopback(io->context, port, REDIRECT_BACKLOG);
  if (!acceptor) return fail(fmt::format("не удалось занять порт {}: {}", port, acceptor.error()));
  io->acceptor.emplace(std::move(*acceptor));
  return std::unique_ptr<RedirectListener>(new RedirectListener(std::move(io)));
}

void RedirectListener::close() {
  if (io_ && io_->acceptor) {
    std::error_code ignored;
    io_->acceptor->close(ignored);
    // The empty optional makes a second close, such as the destructor's, do nothing, and makes
    // serve_one fail instead of accepting.
    io_->acceptor.reset();
  }
}

namespace {

// The text before the first line feed, without a carriage return just before it.
std::string first_line_of(std::string_view data) {
  std::string text = text::utf8_lossy(data);
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// One accepted connection, served by callbacks on the listener's own context; the first
// of the outcomes (served, timed out, failed, stopped) wins and closes everything.
class OneRequest {
 public:
  OneRequest(asio::io_context& io, tcp::acceptor& acceptor) : io_(io), acceptor_(acceptor), socket_(io), timer_(io) {}

  Result<std::string> run(std::chrono::milliseconds wait, std::stop_token stop, std::string_view stopped_text) {
    timer_.expires_after(wait);
    timer_.async_wait([this](const std::error_code& ec) {
      if (!ec) finish(fail(std::string(SIGN_IN_TIMEOUT_TEXT)));
    });
    acceptor_.async_accept(socket_, [this](const std::error_code& ec) {
      if (ec) return finish(fail(platform::os_error_text(ec)));
      read_more();
    });
    std::string stopped(stopped_text);
    // The callback runs on the thread that requests the stop, or at once if that has already
    // happened, so it only posts; finish then runs inside io_.run() with the other handlers.
    std::stop_callback on_stop(stop,
                               [this, &stopped] { asio::post(io_, [this, &stopped] { finish(fail(stopped)); }); });
    // A context that has run out of work stays stopped, and without this a second serve_one would
    // return from run() at once.
    io_.restart();
    io_.run();
    // run() returns when no handler is left, and each chain of handlers ends in finish, so an
    // outcome is set by now.
    return std::move(*outcome_);
  }

 private:
  void read_more() {
    socket_.async_read_some(asio::buffer(chunk_), [this](const std::error_code& ec, std::size_t n) {
      if (ec == asio::error::eof) return answer();
      if (ec) return finish(fail(platform::os_error_text(ec)));
      // Tested before the chunk is added: with exactly 32768 bytes held one more chunk still fits,
      // so data_ can grow to 36864.
      if (data_.size() > REDIRECT_READ_LIMIT) return answer();
      data_.append(chunk_.data(), n);
      // The whole text is searched, as the four characters may be split between two chunks.
      if (data_.find("\r\n\r\n") != std::string::npos) return answer();
      read_more();
    });
  }

  // The page goes out before anything in the request is looked at.
  void answer() {
    if (outcome_) return;
    // Kept in a member because the write only refers to the text, which must live until it
    // completes.
    head_ = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
        SIGN_IN_DONE_PAGE.size());
    asio::async_write(socket_, asio::buffer(head_), [this](const std::error_code&, std::size_t) {
      asio::async_write(socket_, asio::buffer(SIGN_IN_DONE_PAGE.data(), SIGN_IN_DONE_PAGE.size()),
                        [this](const std::error_code&, std::size_t) { finish(first_line_of(data_)); });
    });
  }

  void finish(Result<std::string> outcome) {
    // Cancelled handlers still run, with an error, and come back here; this keeps them from
    // replacing the first outcome.
    if (outcome_) return;
    outcome_ = std::move(outcome);
    std::error_code ignored;
    timer_.cancel();
    acceptor_.cancel(ignored);
    socket_.close(ignored);
  }

  asio::io_context& io_;
  tcp::acceptor& acceptor_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::array<char, REDIRECT_READ_CHUNK> chunk_{};
  std::string data_;
  std::string head_;
  std::optional<Result<std::string>> outcome_;
};

}  // namespace

Result<std::string> RedirectListener::serve_one(std::chrono::milliseconds wait, std::stop_token stop,
                                                std::string_view stopped_text) {
  if (!io_ || !io_->acceptor)
    return fail(platform::os_error_text(std::make_error_code(std::errc::bad_file_descriptor)));
  OneRequest request(io_->context, *io_->acceptor);
  return request.run(wait, std::move(stop), stopped_text);
}

}  // namespace kivo
