// Speed of the shared HTTP client against a local fake server: small requests
// over pooled connections, concurrent requests, and streamed downloads; and what one
// stream from each fake server carries.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "core/net.hpp"
#include "support/fake_server.hpp"
#include "support/static_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using kivo::test::FakeServer;
using kivo::test::Reply;

FakeServer& server() {
  static FakeServer s;
  static bool routed = [] {
    s.on("GET", "/small", Reply::json(nlohmann::json{{"version", "1.20.1"}}));
    s.on("GET", "/big", Reply::bytes(std::string(64 << 20, 'x')));
    return true;
  }();
  (void)routed;
  return s;
}

void SmallJsonRequests(benchmark::State& state) {
  std::string url = server().url("/small");
  for (auto _ : state) {
    auto r = kivo::net::get_json(url, 10);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.counters["connections"] = static_cast<double>(server().connections_accepted());
}
BENCHMARK(SmallJsonRequests);

// The client's own cost of a request (its CPU time is the figure): small bodies from the
// lean server over one pooled connection.
void SmallRequestsFromStaticServer(benchmark::State& state) {
  static const std::string small(1024, 's');
  static kivo::test::StaticServer lean([](std::string_view path) { return path == "/small" ? &small : nullptr; });
  kivo::net::Request request;
  request.url = lean.base() + "/small";
  for (auto _ : state) {
    auto r = kivo::net::fetch(request);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.counters["connections"] = static_cast<double>(lean.stats().connections);
}
BENCHMARK(SmallRequestsFromStaticServer);

void EightConcurrentRequests(benchmark::State& state) {
  std::string url = server().url("/small");
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { (void)kivo::net::get_text(url, 10); });
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(EightConcurrentRequests);

void Download64MiBWithSha1(benchmark::State& state) {
  kivo::test::TempDir dir;
  std::string url = server().url("/big");
  for (auto _ : state) {
    auto r = kivo::net::download_file(url, dir / "big.bin", 60);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t{64} << 20));
}
BENCHMARK(Download64MiBWithSha1)->Unit(benchmark::kMillisecond);

// One stream from each fake server: a plain socket asks for the 64 MiB body and reads it
// into a 1 MiB buffer that it drops, so what is measured is the server and loopback
// (loopback alone carries about 1.6-1.8 GB/s a stream on the development machine).
std::uint64_t read_one_stream(int port, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
  static std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) total += static_cast<std::uint64_t>(n);
  ::close(fd);
  return total;
}

void OneStreamFromFakeServer(benchmark::State& state) {
  for (auto _ : state) {
    if (read_one_stream(server().port(), "/big") < (64u << 20)) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(state.iterations() * (int64_t{64} << 20));
}
BENCHMARK(OneStreamFromFakeServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void OneStreamFromStaticServer(benchmark::State& state) {
  static const std::string big(64 << 20, 'x');
  static kivo::test::StaticServer lean([](std::string_view path) { return path == "/big" ? &big : nullptr; });
  for (auto _ : state) {
    if (read_one_stream(lean.port(), "/big") < (64u << 20)) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(state.iterations() * (int64_t{64} << 20));
}
BENCHMARK(OneStreamFromStaticServer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
