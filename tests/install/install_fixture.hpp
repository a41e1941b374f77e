#pragma once
// Shared bits of the install tests: a private temporary home and the real metadata
// (support/test_files.hpp).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

}  // namespace kivo::test
