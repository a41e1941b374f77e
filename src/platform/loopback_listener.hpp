#pragma once
// A TCP listener on the IPv4 loopback address that belongs to this process alone while
// it listens: a second listener on the same port, in this process or another, is
// refused ("Address already in use"). A connection that an earlier listener on the port
// closed, and that still waits out its last minutes in the kernel, does not block it
// (on Linux the reuse option allows exactly that and nothing more; on Windows the same
// guarantee is exclusive address use, never the reuse option, which there would let
// another program take the port over).
#include <cstdint>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "core/result.hpp"

namespace kivo::platform {

// Opens, binds 127.0.0.1:`port` and listens with `backlog`. Failure: the system's error
// text ("Address already in use (os error 98)").
Result<asio::ip::tcp::acceptor> listen_on_loopback(asio::io_context& io, std::uint16_t port, int backlog);

}  // namespace kivo::platform
