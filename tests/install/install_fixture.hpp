#pragma once
// Shared bits of the install tests: a private temporary home and the real metadata.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kivo::test {

// Runs a test in a fresh temporary folder that is also HOME and USERPROFILE.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("kivo-install-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    save("HOME", old_home_);
    save("USERPROFILE", old_profile_);
    setenv("HOME", dir_.c_str(), 1);
    setenv("USERPROFILE", dir_.c_str(), 1);
  }
  void TearDown() override {
    restore("HOME", old_home_);
    restore("USERPROFILE", old_profile_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::filesystem::path& home() const { return dir_; }

 private:
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      setenv(name, slot->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::filesystem::path dir_;
  std::optional<std::string> old_home_, old_profile_;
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
