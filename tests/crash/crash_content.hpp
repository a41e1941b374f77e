#pragma once
// What the crash writer (tools/crashwriter) writes in generation g, shared with the test
// that checks the files after each kill: each record carries g and a long text made from
// g, so that a file whose text does not match its own generation is a torn write.
#include <cstdint>
#include <string>

namespace kivo::crash {

inline std::string payload(std::uint64_t generation, std::size_t length) {
  const std::string unit = "gen-" + std::to_string(generation) + ";";
  std::string out;
  out.reserve(length + unit.size());
  while (out.size() < length) out += unit;
  out.resize(length);
  return out;
}

inline std::string generation_name(std::uint64_t generation) {
  return "gen-" + std::to_string(generation);
}

inline constexpr std::size_t SETTINGS_PAYLOAD = 300'000;
inline constexpr std::size_t INSTANCE_PAYLOAD = 200'000;
inline constexpr std::size_t SERVERS_PAYLOAD = 60'000;
inline constexpr std::size_t VERSION_PAYLOAD = 300'000;
inline constexpr const char* INSTANCE_ID = "crash";
inline constexpr const char* VERSION_ID = "crash-1.0";
// Below the libraries folder.
inline constexpr const char* DOWNLOAD_PATH = "org/example/crash/1.0/crash-1.0.jar";

}  // namespace kivo::crash
