#pragma once
// Shared bits of the install tests: a private temporary home and the real metadata
// (support/test_files.hpp).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/work.hpp"
#include "support/temp_home.hpp"
#include "support/test_files.hpp"

namespace kivo::test {

// A gtest fixture that runs each test in its own temporary home.
class TempHomeTest : public ::testing::Test {
 protected:
  const std::filesystem::path& home() const { return home_.path(); }

 private:
  TempHome home_;
};

// The context of an install below the current home, with the service table in force,
// the given facts and region, and status lines going to `log`.
inline WorkContext install_context(LogSink log = {}, const PlatformFacts& facts = windows_facts(),
                                   std::string mirror = {}) {
  return WorkContext{.facts = &facts, .mirror = std::move(mirror), .log = std::move(log)};
}

}  // namespace kivo::test
