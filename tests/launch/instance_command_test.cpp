// The instance's own commands: run by /bin/sh in the game folder, their output shown
// after they end (standard output first), their failures only logged.
#include "launch/instance_command.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_task.hpp"
#include "support/temp_dir.hpp"

namespace kivo {
namespace {

using Lines = std::vector<std::string>;

class InstanceCommand : public ::testing::Test {
 protected:
  // Runs one command to its end and returns the lines it logged. The fixture's lines are emptied
  // on the way out, so several runs in one test do not see each other's output.
  Lines run(const std::string& command, const std::string& kind = "pre-launch", PlatformFacts facts = host_facts()) {
    auto sink = std::make_shared<const LogSink>([this](std::string line) {
      // The sink may be called from another thread than the test's, so both sides take the same
      // mutex.
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    });
    test::run_task(run_instance_command(command, dir_.path(), kind, sink, std::move(facts)));
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

  test::TempDir dir_;
  std::mutex mutex_;
  Lines lines_;
};

TEST_F(InstanceCommand, ABlankCommandRunsNothingAndSaysNothing) {
  EXPECT_EQ(run(""), Lines{});
  EXPECT_EQ(run("  \t \n "), Lines{});
}

TEST_F(InstanceCommand, OutputLinesFollowTheStartLine) {
  EXPECT_EQ(run("echo ready"), (Lines{"выполняю pre-launch-команду инстанса...", "[pre-launch] ready"}));
  // The command's own spaces are no part of the output, and the kind given by the caller appears
  // in the start line and in the prefix.
  EXPECT_EQ(run("  echo trimmed  ", "post-exit"),
            (Lines{"выполняю post-exit-команду инстанса...", "[post-exit] trimmed"}));
}

TEST_F(InstanceCommand, StandardOutputComesBeforeStandardErrorWhateverTheOrderWritten) {
  // The two streams are captured apart: order is kept within a stream, while the interleaving
  // between them is lost.
  EXPECT_EQ(run("echo e1 >&2; echo o1; echo e2 >&2; echo o2"),
            (Lines{"выполняю pre-launch-команду инстанса...", "[pre-launch] o1", "[pre-launch] o2", "[pre-launch] e1",
                   "[pre-launch] e2"}));
}

TEST_F(InstanceCommand, ANonZeroExitIsReportedAfterTheOutput) {
  EXPECT_EQ(run("exit 3", "post-exit"),
            (Lines{"выполняю post-exit-команду инстанса...", "post-exit-команда завершилась с кодом 3"}));
  // The shell kills itself with signal 9, which is reported in the shell manner as 128 + 9 = 137.
  // Output written before the kill is still shown.
  EXPECT_EQ(run("echo before; kill -KILL $$"), (Lines{"выполняю pre-launch-команду инстанса...", "[pre-launch] before",
                                                      "pre-launch-команда завершилась с кодом 137"}));
}

TEST_F(InstanceCommand, TheCommandRunsInTheGameFolder) {
  // pwd -P prints the path with links resolved, so the expected side needs canonical() in case the
  // temporary folder is reached through a link.
  EXPECT_EQ(run("pwd -P; touch made-here"),
            (Lines{"выполняю pre-launch-команду инстанса...",
                   "[pre-launch] " + std::filesystem::canonical(dir_.path()).string()}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "made-here"));
}

TEST_F(InstanceCommand, LinesAreTrimmedAtTheEndAndDecodedLossily) {
  // The output splits into five lines. The first keeps its leading spaces and loses the trailing
  // ones with the carriage return, the two blank ones vanish, the bytes 377 and 376 (octal) become
  // one replacement character each, and the last counts without a feed.
  EXPECT_EQ(run("printf '  lead  \\r\\n\\n   \\r\\nbad \\377\\376 bytes\\nlast without feed'"),
            (Lines{"выполняю pre-launch-команду инстанса...", "[pre-launch]   lead",
                   "[pre-launch] bad \xEF\xBF\xBD\xEF\xBF\xBD bytes", "[pre-launch] last without feed"}));
}

TEST_F(InstanceCommand, AnInterpreterThatCannotStartIsLoggedAndTheCallerGoesOn) {
  PlatformFacts broken = host_facts();
  // Only the interpreter is swapped, so the failure comes from starting the process and not from
  // the command's text.
  broken.command_interpreter = {(dir_ / "no-such-shell").string(), "-c"};
  EXPECT_EQ(run("echo x", "pre-launch", broken),
            (Lines{"выполняю pre-launch-команду инстанса...",
                   "не удалось выполнить pre-launch-команду: No such file or directory (os error 2)"}));
  // Now the shell exists but its working folder does not. The system reports the same error 2, so
  // the two causes give the same wording.
  std::filesystem::remove_all(dir_.path());
  EXPECT_EQ(run("echo x", "post-exit"),
            (Lines{"выполняю post-exit-команду инстанса...",
                   "не удалось выполнить post-exit-команду: No such file or directory (os error 2)"}))
      << "a game folder that is gone";
  // Puts the folder back, so the fixture ends with the folder it began with.
  std::filesystem::create_directories(dir_.path());
}

TEST(InstanceCommandReport, ReportOfAFinishedRun) {
  // The report is a function of the finished run alone, so a negative exit code can be tried
  // without a process that ends that way.
  EXPECT_EQ(instance_command_report("post-exit", {.exit_code = -1073741819, .out = "a\n", .err = "b"}),
            (Lines{"[post-exit] a", "[post-exit] b", "post-exit-команда завершилась с кодом -1073741819"}));
  // Blank output and exit code 0 leave nothing to say, not even a closing line.
  EXPECT_EQ(instance_command_report("pre-launch", {.exit_code = 0, .out = "", .err = "\n\n"}), Lines{});
}

}  // namespace
}  // namespace kivo
