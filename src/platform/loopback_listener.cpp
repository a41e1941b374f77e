/*
 * Opens the listener step by step, each step running only while the shared error code is clear, so
 * the first failure is the one reported.
 */
#include "platform/loopback_listener.hpp"

#include <system_error>

#include "platform/os_error.hpp"

namespace kivo::platform {

Result<asio::ip::tcp::acceptor> listen_on_loopback(asio::io_context& io, std::uint16_t port, int backlog) {
  asio::ip::tcp::acceptor acceptor(io);
  std::error_code ec;
  // Port 0 lets the system pick a free port, which the acceptor's local endpoint then tells.
  const asio::ip::tcp::endpoint at(asio::ip::address_v4::loopback(), port);
  acceptor.open(at.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(backlog, ec);
  if (ec) return fail(os_error_text(ec));
  return acceptor;
}

}  // namespace kivo::platform
