#pragma once
// What every fuzz target shares: the input as text, a property check that stops the run
// with a readable line, and a private home folder so that no target reads or writes the
// user's own files.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A broken property is a finding like a crash: libFuzzer keeps the input.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// HOME, USERPROFILE and XDG_CONFIG_HOME in a fresh folder below the system's temporary
// folder; gives that folder. Call once, from LLVMFuzzerInitialize.
inline std::filesystem::path private_home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivo-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::filesystem::path home = pattern;
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("USERPROFILE", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  return home;
}

}  // namespace kivo::fuzz
