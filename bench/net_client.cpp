// Speed of the shared HTTP client against a local fake server: small requests
// over pooled connections, concurrent requests, and streamed downloads.
#include <benchmark/benchmark.h>

#include <thread>

#include "core/net.hpp"
#include "support/fake_server.hpp"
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

}  // namespace

BENCHMARK_MAIN();
