#pragma once
// Whole-file reads and writes for tests, and the vendor's real version documents of
// the shared test data.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace kivo::test {

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes `bytes` to `p`, making its folders first.
inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// One of the vendor's version documents in the shared test data, by version id.
inline nlohmann::json vendor_version(const std::string& id) {
  return nlohmann::json::parse(read_bytes(std::filesystem::path(KIVO_TESTDATA_DIR) / "mojang" / (id + ".json")));
}

}  // namespace kivo::test
