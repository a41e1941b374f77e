#pragma once
// Builds NBT byte fixtures by hand, so that tests state the bytes the format prescribes
// instead of trusting our own writer.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace nbt_test {

class Bytes {
 public:
  Bytes& u8(unsigned v) {
    s_.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  Bytes& be16(std::uint16_t v) { return u8(v >> 8).u8(v); }
  Bytes& be32(std::uint32_t v) { return be16(static_cast<std::uint16_t>(v >> 16)).be16(static_cast<std::uint16_t>(v)); }
  Bytes& be64(std::uint64_t v) { return be32(static_cast<std::uint32_t>(v >> 32)).be32(static_cast<std::uint32_t>(v)); }
  // A string payload: 2-byte length, then the bytes as given.
  Bytes& str(std::string_view raw) {
    be16(static_cast<std::uint16_t>(raw.size()));
    s_.append(raw);
    return *this;
  }
  // An entry header of a compound: tag and name.
  Bytes& entry(unsigned tag, std::string_view name) { return u8(tag).str(name); }
  Bytes& raw(std::string_view bytes) {
    s_.append(bytes);
    return *this;
  }
  Bytes& end() { return u8(0); }
  const std::string& str() const { return s_; }
  operator const std::string&() const { return s_; }
  operator std::string_view() const { return s_; }

 private:
  std::string s_;
};

// A server compound payload with "name" and "ip" (raw bytes), closed.
inline std::string server(std::string_view name, std::string_view ip) {
  return Bytes().entry(8, "name").str(name).entry(8, "ip").str(ip).end();
}

// The file head: root tag, the root's name, then the "servers" list header.
inline Bytes servers_file_head(std::uint32_t count, unsigned element_tag = 10, std::string_view root_name = "") {
  Bytes b;
  b.u8(10).str(root_name).entry(9, "servers").u8(element_tag).be32(count);
  return b;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every test runs in its own temporary home with an instance game folder in it.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    game_dir_ = home_.path() / "game";
    std::filesystem::create_directories(game_dir_);
  }
  std::filesystem::path servers_dat() const { return game_dir_ / "servers.dat"; }

  kivo::test::TempHome home_;
  std::filesystem::path game_dir_;
};

}  // namespace nbt_test
