#pragma once
// Shared bits of the install tests: a private temporary home and the real metadata.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_home.hpp"

namespace kivo::test {

// A gtest fixture that runs each test in its own temporary home.
class TempHomeTest : public ::testing::Test {
 protected:
  const std::filesystem::path& home() const { return home_.path(); }

 private:
  TempHome home_;
};

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// One of the vendor's version documents in the shared test data, by version id.
inline nlohmann::json vendor_version(const std::string& id) {
  return nlohmann::json::parse(read_bytes(std::filesystem::path(KIVO_TESTDATA_DIR) / "mojang" / (id + ".json")));
}

}  // namespace kivo::test
