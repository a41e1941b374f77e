// ZIP throughput: writes a generated folder of mixed files with our writer,
// reads it back (to memory and to files), and does the same with `zip -r` and
// `unzip` in the same run, printing MB/s of the folder's bytes.
//
//   bench_zip_throughput [--mb N]    (default 32 MB of files)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/zip.hpp"

namespace fs = std::filesystem;
namespace zip = kivo::zip;

namespace {

// Files like a game folder's: many small configs and texts, jars that hardly
// compress, a few large region-like files with long repeats.
std::uint64_t make_folder(const fs::path& root, std::uint64_t target_bytes) {
  // The fixed seed gives the same files for the same target on every run, so figures from
  // different runs compare.
  std::mt19937_64 rng(42);
  static const char* words[] = {"stone ", "creeper ", "мир ", "42\n", "diamond_block ", "{\"key\": 1}\n"};
  std::uint64_t total = 0;
  // The target is tested before each file, so the last one can pass it by just under 4 MB; callers
  // use the returned total, not the target.
  for (int i = 0; total < target_bytes; ++i) {
    std::string data;
    fs::path p;
    // Out of every ten files four are texts, three jar-like and three region-like.
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3: {  // text, 1-64 KB
        // Whole words are appended and nothing is cut, so a text can end a few bytes over `n`.
        std::size_t n = 1024 + rng() % (63 * 1024);
        while (data.size() < n) data += words[rng() % 6];
        p = root / "config" / ("dir" + std::to_string(i % 17)) / ("f" + std::to_string(i) + ".txt");
        break;
      }
      case 4:
      case 5:
      case 6: {  // jar-like, 16 KB - 2 MB, incompressible
        std::size_t n = 16 * 1024 + rng() % (2 << 20);
        data.resize(n);
        for (auto& c : data) c = static_cast<char>(rng());
        p = root / "mods" / ("mod" + std::to_string(i) + ".jar");
        break;
      }
      default: {  // region-like, 1-4 MB, blocks repeated
        std::size_t n = (1 << 20) + rng() % (3 << 20);
        // One block is made per file and appended again and again. Its copies start at least
        // 50,000 bytes apart, beyond the 32 KB a Deflate match can reach back, so the savings come
        // from the zero runs and from bytes that take only 16 values.
        std::string block(50000, '\0');
        for (auto& c : block) c = static_cast<char>(rng() % 16);
        while (data.size() < n) data += (rng() % 3 == 0) ? std::string(20000, '\0') : block;
        // Cuts the overshoot of the last piece, so the file is exactly `n` bytes.
        data.resize(n);
        p = root / "saves" / "world" / "region" / ("r." + std::to_string(i) + ".mca");
        break;
      }
    }
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the data is handed to the
    // system before anything reads the file.
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    total += data.size();
  }
  return total;
}

// Runs `work` once and gives the elapsed time even when it fails; `ok` tells the caller whether
// the time means anything.
double seconds(const std::function<bool()>& work, bool& ok) {
  auto t0 = std::chrono::steady_clock::now();
  ok = work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// `bytes` is the size of the unpacked folder for every row, never the archive's, so writing and
// reading rates share one scale: 33,554,432 bytes in 0.5 s print as 67.1 MB/s.
void report(const char* what, std::uint64_t bytes, double secs, bool ok) {
  if (!ok) {
    std::printf("%-34s FAILED\n", what);
    return;
  }
  std::printf("%-34s %8.1f MB/s  (%.2f s)\n", what, static_cast<double>(bytes) / 1e6 / secs, secs);
}

bool pack(const fs::path& src, const fs::path& out) {
  auto w = zip::Writer::create(out);
  if (!w) return false;
  std::vector<fs::path> items;
  for (const auto& e : fs::recursive_directory_iterator(src)) items.push_back(e.path());
  // Directory iteration has no fixed order. Sorting makes the archive's order repeatable and puts
  // a folder ahead of what it holds.
  std::sort(items.begin(), items.end());
  for (const auto& p : items) {
    // Entry names are relative to `src` with forward slashes: src/config/dir0/f0.txt is stored as
    // config/dir0/f0.txt.
    std::string name = fs::relative(p, src).generic_string();
    auto st = fs::is_directory(p) ? w->add_directory(name) : w->add_file_from_disk(name, p);
    if (!st) {
      std::fprintf(stderr, "%s\n", st.error().c_str());
      return false;
    }
  }
  return static_cast<bool>(w->finish());
}

bool read_all(const fs::path& archive) {
  auto r = zip::Reader::open(archive);
  if (!r) return false;
  for (std::size_t i = 0; i < r->size(); ++i) {
    // The sink drops each piece and reports success, so no output file adds to the time; the first
    // entry that fails ends the run.
    if (!r->read_to(i, [](std::span<const char>) -> kivo::Status { return {}; })) return false;
  }
  return true;
}

bool unpack(const fs::path& archive, const fs::path& out) {
  auto r = zip::Reader::open(archive);
  if (!r) return false;
  for (std::size_t i = 0; i < r->size(); ++i) {
    // The name is checked before it is joined to `out`; one refused name fails the whole
    // extraction.
    auto path = zip::safe_entry_path(r->entry(i).name);
    if (!path) return false;
    fs::path target = path->under(out);
    if (path->is_dir) {
      fs::create_directories(target);
      continue;
    }
    // Parents are made here too, so extraction does not depend on the archive listing a folder
    // before its files.
    fs::create_directories(target.parent_path());
    if (!r->extract_file(i, target)) return false;
  }
  return true;
}

// Single quotes keep spaces and other shell characters in a path literal; the path itself must
// hold no single quote.
std::string q(const fs::path& p) {
  return "'" + p.string() + "'";
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mb = 32;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--mb") mb = std::strtoull(argv[i + 1], nullptr, 10);
  }
  std::string tmpl = (fs::temp_directory_path() / "kivo-zipbench-XXXXXX").string();
  // `mkdtemp` writes the final name over the X's in place, so `work` is taken from `tmpl` only
  // afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  fs::path work = tmpl;
  fs::path src = work / "src";
  std::uint64_t bytes = make_folder(src, mb << 20);
  std::printf("folder: %.1f MB of mixed files\n", static_cast<double>(bytes) / 1e6);

  bool ok;
  double t = seconds([&] { return pack(src, work / "ours.zip"); }, ok);
  report("ours: write (Deflate, default)", bytes, t, ok);
  std::printf("%-34s %8.1f MB\n", "ours: archive size", static_cast<double>(fs::file_size(work / "ours.zip")) / 1e6);
  t = seconds([&] { return read_all(work / "ours.zip"); }, ok);
  report("ours: read + check to memory", bytes, t, ok);
  t = seconds([&] { return unpack(work / "ours.zip", work / "ours-out"); }, ok);
  report("ours: extract to files", bytes, t, ok);

  if (std::system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0) {
    // The `cd` makes zip store names relative to the folder, as `pack` does, and affects only the
    // shell started here.
    t = seconds(
        [&] { return std::system(("cd " + q(src) + " && zip -q -r " + q(work / "zip.zip") + " .").c_str()) == 0; }, ok);
    report("zip -r", bytes, t, ok);
    std::printf("%-34s %8.1f MB\n", "zip -r: archive size", static_cast<double>(fs::file_size(work / "zip.zip")) / 1e6);
    // Testing decompresses without writing files, which makes it the counterpart of `read_all`.
    t = seconds([&] { return std::system(("unzip -tq " + q(work / "zip.zip") + " >/dev/null").c_str()) == 0; }, ok);
    report("unzip -tq", bytes, t, ok);
    t = seconds(
        [&] { return std::system(("unzip -q " + q(work / "zip.zip") + " -d " + q(work / "unzip-out")).c_str()) == 0; },
        ok);
    report("unzip to files", bytes, t, ok);
    // Our reader runs on zip's archive here, so its speed can be set against unzip's on the very
    // same input.
    t = seconds([&] { return read_all(work / "zip.zip"); }, ok);
    report("ours: read zip's archive", bytes, t, ok);
  } else {
    std::printf("zip/unzip missing: no comparison\n");
  }
  std::error_code ec;
  // With the error code overload a failed clean-up does not throw after the figures are printed.
  fs::remove_all(work, ec);
  return 0;
}
