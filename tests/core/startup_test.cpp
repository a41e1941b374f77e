/*
 * Checks which settings a start ends up with, depending on what lies at the settings path:
 * nothing, bytes that do not parse, a pipe, a partial record, the array form, or a data folder
 * that cannot exist. The loader takes no path, so each case first makes a TempHome and places its
 * file there before loading. Expected records are built from the library's own cleaned defaults
 * plus the few fields a case changes, so a new default value needs no edit here.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/lib.hpp"
#include "platform/files.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using kivo::AppConfig;

namespace {

// Only the parent is created, so p may itself be the data folder's path, which the last test
// relies on. Binary mode keeps the bytes exact for the later comparison.
void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A failed read gives a marker text, so a file that vanished is told apart from the empty file
// among the cases.
std::string slurp(const fs::path& p) {
  return kivo::platform::read_file_bytes(p).value_or("<missing>");
}

// Loaded settings come back cleaned, so the defaults must go through the same step to compare
// equal.
AppConfig cleaned_defaults() {
  AppConfig c = kivo::default_config();
  kivo::sanitize_config(c);
  return c;
}

TEST(Startup, NoSettingsFileGivesDefaultsAndCreatesNone) {
  kivo::test::TempHome home;
  EXPECT_EQ(kivo::load_startup_config(), cleaned_defaults());
  EXPECT_TRUE(fs::is_directory(home.data())) << "the data folder is created";
  EXPECT_FALSE(fs::exists(home.data() / "rezedarozada_config.json")) << "start-up never writes the settings";
}

TEST(Startup, UnreadableSettingsKeepTheDefaultsAndTheFile) {
  const std::string account = R"({"type":"offline","username":"Steve","uuid":"","token":"0"})";
  // One bad spot discards the whole file. Several entries carry a ram of 2048, which is not the
  // default, so a loader that kept the readable part would fail the comparison.
  const std::vector<std::string> bad_files = {
      "\xEF\xBB\xBF{\"ram\":2048}",                                  // byte-order mark
      "{\"ram\":2048} {\"ram\":3072}",                               // a second object
      "{\"ram\":2048}x",                                             // a stray character
      "{\"ram\":2048,\"accounts\":[" + account + "],\"ram\":3072}",  // a key given twice
      "{\"ram\":\"2048\",\"accounts\":[" + account + "]}",           // one value of the wrong type
      "{\"ram\":2048.0}",
      "{\"ram\":null}",
      "",
      "   \n",
      "null",
      "{\"ram\":2048",                   // cut short
      "{\"custom_name\":\"\xFF\xFE\"}",  // not UTF-8
  };
  for (const auto& bytes : bad_files) {
    kivo::test::TempHome home;
    const fs::path file = home.data() / "rezedarozada_config.json";
    put(file, bytes);
    EXPECT_EQ(kivo::load_startup_config(), cleaned_defaults()) << bytes;
    EXPECT_EQ(slurp(file), bytes) << "the damaged file stays as it was";
  }
}

TEST(Startup, APipeInPlaceOfTheSettingsReadsAsUnreadableWithoutWaiting) {
  kivo::test::TempHome home;
  fs::create_directories(home.data());
  const fs::path file = home.data() / "rezedarozada_config.json";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so the load runs on its own
  // thread where the wait can be bounded.
  auto started = std::async(std::launch::async, [] { return kivo::load_startup_config(); });
  if (started.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Let the stuck reader go (a writer that closes at once) so that the test can end.
    ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
    // This failure does not leave the test, so the result is still collected below from the reader
    // just released.
    ADD_FAILURE() << "start-up waits for a writer of the pipe";
  }
  EXPECT_EQ(started.get(), cleaned_defaults());
  EXPECT_TRUE(fs::is_fifo(file));
}

// Keys match by exact case: "RAM" counts as unknown, so its 1 does not replace the 2048, and the
// nested unknown value is skipped too.
TEST(Startup, PartialSettingsKeepTheOtherDefaultsAndAreCleaned) {
  kivo::test::TempHome home;
  put(home.data() / "rezedarozada_config.json",
      " {\"ram\":2048,\"menu_size\":500,\"RAM\":1,\"unknown\":{\"deep\":[1,[2]]},"
      "\"accounts\":[[\"offline\",\"Steve\"]]}\n");
  AppConfig expected = cleaned_defaults();
  expected.ram = 2048;
  expected.menu_size = 200;  // cleaned into its range
  // The account was given as a two-item array: type and username are filled by position, the
  // remaining fields stay empty or false.
  expected.accounts = {kivo::Account{"offline", "Steve", "", "", "", false}};
  EXPECT_EQ(kivo::load_startup_config(), expected);
}

// Items of a top-level array fill the fields in order, here ram and then java_auto, and the fields
// past the end keep their defaults.
TEST(Startup, ArrayFormIsRead) {
  kivo::test::TempHome home;
  put(home.data() / "rezedarozada_config.json", "[2048,false]");
  AppConfig expected = cleaned_defaults();
  expected.ram = 2048;
  expected.java_auto = false;
  EXPECT_EQ(kivo::load_startup_config(), expected);
}

TEST(Startup, DataFolderThatCannotBeCreatedStillStartsWithDefaults) {
  kivo::test::TempHome home;
  // A regular file now occupies the folder's path, so the folder cannot be made, yet a usable
  // state must come back.
  put(home.data(), "a file where the folder should be");
  auto state = kivo::prepare_config_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->snapshot(), cleaned_defaults());
}

}  // namespace
