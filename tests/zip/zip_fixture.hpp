#pragma once
// Shared helpers of the ZIP tests: a temporary home per test, running the
// real archive tools, sample folders, and a builder for hand-made archives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/zip.hpp"
#include "support/temp_home.hpp"

namespace ziptest {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline std::string q(const fs::path& p) {
  return shell_quote(p.string());
}

inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; returns its exit status and puts its output in *out.
inline int run(const std::string& cmd, std::string* out = nullptr) {
  std::string full = cmd + " 2>&1";
  FILE* p = ::popen(full.c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = ::pclose(p);
  if (out != nullptr) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Deterministic bytes: random (incompressible) or text-like (compressible).
inline std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

inline std::string text_bytes(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"block", "stone", "creeper", "diamond", "нether", "world", "\n", "  ", "mod", "42"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 10];
  s.resize(n);
  return s;
}

// Raw Deflate (no zlib header) as ZIP entries hold it.
inline std::string deflate_raw(const std::string& data, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A folder of mixed files: text, random, long-distance repeats (which need
// the Deflate64 window and long lengths), empty, nested, non-ASCII names.
inline std::map<std::string, std::string> sample_files() {
  std::string chunk = random_bytes(40000, 7);
  return {
      {"a.txt", text_bytes(100000, 1)},
      {"empty.bin", ""},
      {"random.bin", random_bytes(70000, 2)},
      {"repeat.bin", chunk + text_bytes(5000, 3) + chunk + chunk},
      {"dir/sub/deep.txt", text_bytes(3000, 4)},
      {"dir/файл.txt", "привет\n"},
      {"dir/zeros.bin", std::string(300000, '\0')},
  };
}

inline void write_tree(const fs::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& [name, data] : files) spit(root / name, data);
}

// Reads every file entry back through our reader and compares it.
inline void expect_contents(const kivo::zip::Reader& reader, const std::map<std::string, std::string>& files,
                            const std::string& prefix = "") {
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    auto got = reader.read(prefix + name);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->size(), data.size());
    EXPECT_TRUE(*got == data);
  }
}

// A temporary home for each test, removed afterwards.
class ZipTest : public ::testing::Test {
 protected:
  const fs::path& dir() const { return home_.path(); }

 private:
  kivo::test::TempHome home_;
};

// Hand-made archives for what no tool writes (Zstandard, XZ) and for damage.
struct RawEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::string data;        // the bytes as stored (already compressed)
  std::uint32_t crc = 0;   // CRC-32 of the uncompressed bytes
  std::uint64_t size = 0;  // declared uncompressed size
};

inline void put16(std::string& b, std::uint32_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

inline std::string build_zip(const std::vector<RawEntry>& entries) {
  std::string out, cd;
  for (const auto& e : entries) {
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    // The fields from "version needed" to "extra length" are the same in both headers.
    auto shared = [&](std::string& b) {
      put16(b, 63);
      put16(b, e.flags);
      put16(b, e.method);
      put16(b, 0);     // time
      put16(b, 0x21);  // date: 1980-01-01
      put32(b, e.crc);
      put32(b, static_cast<std::uint32_t>(e.data.size()));
      put32(b, static_cast<std::uint32_t>(e.size));
      put16(b, static_cast<std::uint32_t>(e.name.size()));
      put16(b, 0);
    };
    put32(out, 0x04034b50);
    shared(out);
    out += e.name;
    out += e.data;
    put32(cd, 0x02014b50);
    put16(cd, 63);  // made by
    shared(cd);
    put16(cd, 0);  // comment
    put16(cd, 0);  // disk
    put16(cd, 0);  // internal attributes
    put32(cd, 0);  // external attributes
    put32(cd, offset);
    cd += e.name;
  }
  std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out += cd;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(cd.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

inline RawEntry stored_entry(std::string name, const std::string& data) {
  return RawEntry{std::move(name), 0, 0, data, kivo::zip::crc32(data), data.size()};
}

}  // namespace ziptest
