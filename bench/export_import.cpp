// Instance export and import throughput: a generated game folder of mixed files
// (many small configs and logs, jars, world regions, screenshots) is exported and
// the archive imported again, then `zip -r` and `unzip` do the same on the same
// folder in the same run. Figures are MB/s of the game folder's bytes, then our speed
// against each tool's. The export compresses on every logical processor.
//
//   bench_export_import [--mb N]    (default 500 MB)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "core/config_store.hpp"
#include "core/paths.hpp"
#include "instances/export_import.hpp"
#include "instances/instance_manager.hpp"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A game folder's shape: per round one region file of 2-8 MB (runs of zeros and
// repeated chunks), two jars of 64 KB - 3 MB (random), one screenshot-like file of
// 300 KB - 1 MB (random) and twenty small texts of 200 B - 8 KB in nested folders.
std::uint64_t make_game_folder(const fs::path& game, std::uint64_t target) {
  std::mt19937_64 rng(7);
  auto random_bytes = [&](std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::uint64_t v = rng();
      std::memcpy(&s[i], &v, 8);
    }
    return s;
  };
  static const char* lines[] = {"key=value\n", "fov:90\n", "[render]\n", "мир=1\n", "\"item\": \"stone\",\n"};
  std::uint64_t total = 0;
  for (int round = 0; total < target; ++round) {
    std::string region;
    std::size_t n = (2u << 20) + rng() % (6u << 20);
    std::string chunk = random_bytes(4096);
    while (region.size() < n) region += rng() % 2 ? std::string(8192, '\0') : chunk;
    put(game / "saves" / ("World " + std::to_string(round / 8)) / "region" / ("r." + std::to_string(round) + ".0.mca"),
        region);
    total += region.size();
    for (int j = 0; j < 2; ++j) {
      std::string jar = random_bytes((64u << 10) + rng() % (3u << 20));
      put(game / "mods" / ("mod-" + std::to_string(round) + "-" + std::to_string(j) + ".jar"), jar);
      total += jar.size();
    }
    std::string shot = random_bytes((300u << 10) + rng() % (700u << 10));
    put(game / "screenshots" / ("shot-" + std::to_string(round) + ".png"), shot);
    total += shot.size();
    for (int j = 0; j < 20; ++j) {
      std::string text;
      std::size_t len = 200 + rng() % 8000;
      while (text.size() < len) text += lines[rng() % 5];
      put(game / "config" / ("mod" + std::to_string(j)) / ("part" + std::to_string(round) + ".cfg"), text);
      total += text.size();
    }
  }
  return total;
}

double timed(const std::function<bool()>& work, bool& ok) {
  auto t0 = std::chrono::steady_clock::now();
  ok = work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(const char* what, std::uint64_t bytes, double secs, bool ok) {
  if (!ok) {
    std::printf("%-28s FAILED\n", what);
    return;
  }
  std::printf("%-28s %8.1f MB/s  (%.2f s)\n", what, static_cast<double>(bytes) / 1e6 / secs, secs);
}

std::string q(const fs::path& p) {
  return "'" + p.string() + "'";
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mb = 500;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--mb") mb = std::strtoull(argv[i + 1], nullptr, 10);
  }
  std::string tmpl = (fs::temp_directory_path() / "kivo-exportbench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path work = tmpl;
  ::setenv("HOME", work.c_str(), 1);
  ::setenv("USERPROFILE", work.c_str(), 1);

  kivo::Instance inst = kivo::default_instance();
  inst.id = "bench";
  inst.name = "Bench";
  if (!kivo::write_instance(inst)) return 1;
  const fs::path game = kivo::instance_game_dir("bench");
  const std::uint64_t bytes = make_game_folder(game, mb << 20);
  std::printf("game folder: %.1f MB of mixed files\n", static_cast<double>(bytes) / 1e6);

  bool ok = false;
  std::string archive;
  double export_s = 0, import_s = 0;
  double t = timed(
      [&] {
        auto r = kivo::export_instance("bench");
        if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
        if (r) archive = *r;
        return r.has_value();
      },
      ok);
  report("ours: export_instance", bytes, t, ok);
  export_s = ok ? t : 0;
  if (ok) std::printf("%-28s %8.1f MB\n", "ours: archive size", static_cast<double>(fs::file_size(archive)) / 1e6);

  kivo::ConfigState state;
  t = timed(
      [&] {
        auto r = kivo::import_instance(archive, state);
        if (!r) std::fprintf(stderr, "%s\n", r.error().c_str());
        return r.has_value();
      },
      ok);
  report("ours: import_instance", bytes, t, ok);
  import_s = ok ? t : 0;

  const fs::path theirs = work / "theirs.zip";
  t = timed([&] { return std::system(("cd " + q(game) + " && zip -q -r " + q(theirs) + " .").c_str()) == 0; }, ok);
  report("zip -r", bytes, t, ok);
  const double zip_s = ok ? t : 0;
  if (ok) std::printf("%-28s %8.1f MB\n", "zip: archive size", static_cast<double>(fs::file_size(theirs)) / 1e6);
  t = timed([&] { return std::system(("unzip -q " + q(theirs) + " -d " + q(work / "unzipped")).c_str()) == 0; }, ok);
  report("unzip", bytes, t, ok);
  const double unzip_s = ok ? t : 0;
  if (export_s > 0 && zip_s > 0)
    std::printf("%-28s %8.2fx  (goal at least 2)\n", "export speed / zip -r", zip_s / export_s);
  if (import_s > 0 && unzip_s > 0)
    std::printf("%-28s %8.2fx  (goal at least 2)\n", "import speed / unzip", unzip_s / import_s);

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
