// Cost of the start-up snapshot and the instance listing with 200 instances,
// each holding a few hundred files in its game folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "core/config_store.hpp"
#include "core/paths.hpp"
#include "instances/instance_commands.hpp"
#include "instances/instance_manager.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace kivo;

namespace {

constexpr int kInstances = 200;
constexpr int kFilesPerInstance = 300;

// `home` is declared before `state`, so it is constructed first and stands before the constructor
// body asks for any directory.
struct World {
  test::TempHome home;
  ConfigState state;
  World() {
    fs::create_directories(instances_dir());
    std::ofstream(instances_dir() / ".kivo-migrated") << "1";
    for (int i = 0; i < kInstances; ++i) {
      auto in = new_instance_from_request({"Сборка " + std::to_string(i), "1.20.1", "fabric", "", "grass", ""});
      fs::path game = instance_game_dir(in->id);
      for (int f = 0; f < kFilesPerInstance; ++f) {
        // The remainder of `f` by 3 picks the folder, so the 300 files split evenly, 100 to each
        // of the three; over all instances that makes 60,000 files of 64 bytes.
        const char* folder = f % 3 == 0 ? "mods" : (f % 3 == 1 ? "config" : "saves/World/region");
        fs::create_directories(game / folder);
        std::ofstream(game / folder / ("file" + std::to_string(f) + ".dat")) << std::string(64, 'x');
      }
    }
    // Version folders run from "1.0" to "1.19", so the "1.20.1" that the instances ask for is not
    // among them.
    for (int v = 0; v < 20; ++v) {
      std::string id = "1." + std::to_string(v);
      fs::create_directories(versions_dir() / id);
      std::ofstream(version_json_path(id)) << "{}";
    }
  }
};

// Built on the first call and shared by both benchmarks, which call it before their loops so that
// the slow file creation stays out of the measured time.
World& world() {
  static World w;
  return w;
}

void BM_GetBootstrap(benchmark::State& s) {
  auto& w = world();
  for (auto _ : s) {
    auto payload = get_bootstrap(w.state);
    // Serialising is part of the measured work, and `DoNotOptimize` keeps the unused result from
    // being dropped.
    benchmark::DoNotOptimize(serialize_bootstrap(payload));
  }
  s.counters["instances"] = kInstances;
}

void BM_ListInstances(benchmark::State& s) {
  auto& w = world();
  for (auto _ : s) benchmark::DoNotOptimize(serialize_instance_list(list_instances(w.state)));
  s.counters["instances"] = kInstances;
}

}  // namespace

BENCHMARK(BM_GetBootstrap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListInstances)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
