#pragma once
// A fresh home with one instance ("test") for the file-manager, log and archive tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/paths.hpp"
#include "instances/instance.hpp"
#include "instances/instance_manager.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "zip/zip_fixture.hpp"

namespace filestest {

namespace fs = std::filesystem;

// File and tool helpers shared with the ZIP tests.
using ziptest::have_tool;
using ziptest::run;
using ziptest::shell_quote;
using ziptest::slurp;
using ziptest::spit;

// Names of the entries of an archive, as Python's zipfile reads them.
inline std::string python_names(const fs::path& zip) {
  std::string out;
  run("python3 -c 'import sys, zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
          shell_quote(zip.string()),
      &out);
  return out;
}

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kivo::Instance inst = kivo::default_instance();
    inst.id = "test";
    inst.name = "Test";
    inst.mc_version = "1.20.1";
    ASSERT_TRUE(kivo::write_instance(inst));
    game = kivo::instance_game_dir("test");
    outside = home.path() / "outside";
    fs::create_directories(outside);
  }

  kivo::test::TempHome home;
  fs::path game;
  fs::path outside;  // a folder next to the data folder that nothing may reach
};

}  // namespace filestest
