#pragma once
// A lean HTTP/1.1 server for fixed files on 127.0.0.1, for benchmarks and cross-checks
// that move a whole world of files: what is measured must be the client, not the server.
//
//   StaticServer server([&](std::string_view path) { return world.find(path); });
//   ... server.base(), server.stats()
//
// GET and HEAD of a path the lookup finds answer 200 with the bytes as they are, or 206
// with one byte range of them (no copy: the head and the body go out in one sendmsg);
// anything else gets 404, 405 or 416. One thread per
// connection, so no client can run out of server threads; keep-alive with an idle
// timeout that the Keep-Alive header announces; counters are atomics, no request is
// recorded. The bytes the lookup hands out must stay unchanged while the server runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kivo::test {

class StaticServer {
 public:
  // The bytes served for a path (without the query), or null for a 404.
  using Lookup = std::function<const std::string*(std::string_view path)>;

  struct Stats {
    std::uint64_t requests = 0;
    std::uint64_t bytes = 0;  // body bytes sent
    std::uint64_t connections = 0;
    std::uint64_t max_in_flight = 0;
  };

  explicit StaticServer(Lookup lookup, std::chrono::seconds idle = std::chrono::seconds(30));
  ~StaticServer();
  StaticServer(const StaticServer&) = delete;
  StaticServer& operator=(const StaticServer&) = delete;

  int port() const { return port_; }
  std::string base() const;  // "http://127.0.0.1:PORT"
  Stats stats() const;
  void stop();

 private:
  void accept_loop();
  void serve(int fd);

  Lookup lookup_;
  std::chrono::seconds idle_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> requests_{0}, bytes_{0}, connections_{0}, in_flight_{0}, max_in_flight_{0};
  std::mutex mutex_;
  std::condition_variable ended_;  // a connection's thread ended
  std::vector<int> open_fds_;      // one per live connection thread
  std::thread acceptor_;
};

}  // namespace kivo::test
