/*
 * Checks the text built for a game that ended soon after its start. Each fixture test lays crash
 * reports or a log in its own temporary folder, then asks for the report at one fixed moment. The
 * expected order of choice is the newest fresh crash report, then the end of logs/latest.log, then
 * an empty text. Files from earlier steps stay on disk, so later expectations inside one test
 * build on them.
 */
#include <gtest/gtest.h>

#include "launch/early_exit.hpp"
#include "launch/launch_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::write_bytes;

// Both bounds are inclusive and the last line gets its ending too, so expectations for trimmed
// text add or cut the final line by hand.
std::string numbered_lines(int from, int to, const char* end = "\n") {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + end;
  return out;
}

class EarlyExitReport : public ::testing::Test {
 protected:
  void crash(const std::string& name, const std::string& body, std::chrono::seconds age) {
    write_bytes(dir_ / "crash-reports" / name, body);
    // Set after the write, which would otherwise move the file's time again. A negative age puts
    // the file in the future.
    fs::last_write_time(dir_ / "crash-reports" / name, now_ - age);
  }
  std::string report() { return early_exit_report(dir_.path(), now_); }

  test::TempDir dir_;
  fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(EarlyExitReport, FreshCrashReportHead) {
  crash("crash-2026-01-01_10.00.00-client.txt", numbered_lines(1, 70), std::chrono::seconds(10));
  crash("crash-older.txt", "older", std::chrono::seconds(20));
  EXPECT_EQ(report(), "crash: crash-2026-01-01_10.00.00-client.txt\n" + numbered_lines(1, 59) + "line 60");
}

TEST_F(EarlyExitReport, OldOrOddlyNamedReportsGiveTheLogTail) {
  write_bytes(dir_ / "logs" / "latest.log", numbered_lines(1, 100));
  crash("crash-yesterday.txt", "old", std::chrono::hours(24));
  crash("crash-x.TXT", "upper", std::chrono::seconds(1));
  crash("Crash-x.txt", "capital", std::chrono::seconds(1));
  // A folder whose name matches the pattern must not be taken for a report.
  fs::create_directories(dir_ / "crash-reports" / "crash-folder.txt");
  // The log's last 40 lines are kept: of 100, that is 61 to 100.
  std::string tail = numbered_lines(61, 100);
  tail.pop_back();
  EXPECT_EQ(report(), tail);
  // Only the newest counts: a fresh one shadowed by nothing wins, one from the future is young.
  crash("crash-future.txt", "from the future\r\n", -std::chrono::seconds(30));
  EXPECT_EQ(report(), "crash: crash-future.txt\nfrom the future");
}

TEST_F(EarlyExitReport, LogShapes) {
  struct Case {
    std::string log;
    std::string shown;
  };
  const Case cases[] = {
      {numbered_lines(1, 10), numbered_lines(1, 9) + "line 10"},
      {numbered_lines(1, 50, "\r\n"), numbered_lines(11, 49) + "line 50"},
      {"a\nb", "a\nb"},
      {"a\n\nb\n", "a\n\nb"},
      {"", ""},
      {"caf\xE9\n", ""},  // not UTF-8: nothing is shown
  };
  for (const auto& c : cases) {
    write_bytes(dir_ / "logs" / "latest.log", c.log);
    EXPECT_EQ(report(), c.shown) << c.log;
  }
  fs::remove_all(dir_ / "logs");
  EXPECT_EQ(report(), "");
  // A crash report that is not UTF-8 falls back to the log.
  crash("crash-bad.txt", "\xFF\xFE", std::chrono::seconds(1));
  write_bytes(dir_ / "logs" / "latest.log", "tail\n");
  EXPECT_EQ(report(), "tail");
}

TEST(EarlyExitTexts, Codes) {
  EXPECT_EQ(exited_reply(1), "exited:1");
  // 3221225477 - 4294967296 = -1073741819, so the code is shown as a signed 32-bit number.
  EXPECT_EQ(exited_reply(static_cast<std::int32_t>(3221225477u)), "exited:-1073741819");
  EXPECT_EQ(early_exit_status(3), "игра завершилась вскоре после запуска (код 3)");
  EXPECT_EQ(game_exit_status(0), "игра завершилась (код 0)");
}

}  // namespace
}  // namespace kivo
