// Child processes: argument vectors without a shell, working folders, pipes read line by
// line, inherited output, exit codes, descriptors that stay behind, the child's own
// session, waits that race a timer, and short programs captured whole.
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime.hpp"
#include "support/run_task.hpp"
#include "support/temp_dir.hpp"

namespace kivo::platform {
namespace {

using namespace std::chrono_literals;
using asio::experimental::awaitable_operators::operator||;
using test::TempDir;

// The script stays one argument after -c, so the shell and not the launcher splits it into words.
std::vector<std::string> sh(std::string script) {
  return {"/bin/sh", "-c", std::move(script)};
}

// A run that could not start is recorded as a failure and replaced by an empty result, so the
// checks after it can still go on without touching a missing value.
CapturedRun captured(ProcessSpec spec) {
  auto run = run_captured(spec);
  EXPECT_TRUE(run.has_value()) << run.error();
  return run.value_or(CapturedRun{});
}

// read_line() returns false both at the end and on an error, so a caller that cares about the
// difference has to look at the reader's error() afterwards.
std::vector<std::string> all_lines(PipeReader& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.read_line(line)) lines.push_back(line);
  return lines;
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of one "Name:\t..." line of /proc/<pid>/status.
std::string proc_status(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // rfind() with position 0 is a prefix test, and the colon makes it match the full name: "Sig"
    // does not find "SigIgn:".
    if (line.rfind(name + ":", 0) == 0) {
      auto v = line.substr(name.size() + 1);
      // Skips the tab after the colon, so "State:\tZ (zombie)" gives "Z (zombie)".
      return v.substr(v.find_first_not_of(" \t"));
    }
  }
  // Also the result when the process is already gone and its status file cannot be opened.
  return "";
}

TEST(Process, ArgumentsReachTheProgramAsGivenWithoutAShell) {
  // printf repeats its format for each remaining argument, so each one ends up on its own line
  // before a "|". The empty argument shows as a lone "|", and a shell would have expanded $HOME
  // and * or split at the semicolon.
  auto run = captured({.argv = {"printf", "%s|\\n", "a b", "", "\"q\" \\", "$HOME", "*", "x;y&&z"}});
  EXPECT_EQ(run.out, "a b|\n|\n\"q\" \\|\n$HOME|\n*|\nx;y&&z|\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Process, RunsInTheWorkingFolderWithTheLauncherEnvironment) {
  TempDir dir;
  ::setenv("KIVO_PROCESS_TEST", "from the launcher", 1);
  auto run = captured({.argv = sh("pwd -P; printf %s \"$KIVO_PROCESS_TEST\""), .working_dir = dir.path()});
  // pwd -P prints the path with links resolved, so the expected path must be made canonical too; a
  // temporary folder may itself be reached through a link.
  EXPECT_EQ(run.out, std::filesystem::canonical(dir.path()).string() + "\nfrom the launcher");
  ::unsetenv("KIVO_PROCESS_TEST");
}

TEST(Process, ARelativeProgramCountsFromTheLauncherFolderNotTheChildFolder) {
  TempDir here;
  TempDir there;
  std::filesystem::create_directories(here / "bin");
  { std::ofstream(here / "bin/tool") << "#!/bin/sh\necho tool ran in \"$(pwd -P)\"\n"; }
  // The stream above sits in its own block so that it is closed by now: Linux refuses to execute a
  // file that is still open for writing.
  std::filesystem::permissions(here / "bin/tool", std::filesystem::perms::owner_all);
  auto saved = std::filesystem::current_path();
  std::filesystem::current_path(here.path());
  // The `there` folder has no bin/tool, so a path taken relative to the child's folder would fail
  // to start.
  auto run = run_captured({.argv = {"bin/tool"}, .working_dir = there.path()});
  // The current folder belongs to the whole process. It is restored before the assertion, which
  // would otherwise leave the function early and let later tests run in a deleted folder.
  std::filesystem::current_path(saved);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "tool ran in " + std::filesystem::canonical(there.path()).string() + "\n");
}

TEST(Process, ExitCodesAreSigned32BitAndASignalCountsAs128Plus) {
  struct Case {
    std::string script;
    std::int32_t code;
  };
  // $$ is the shell itself, so the direct child dies of the signal: KILL is 9 and gives 137, TERM
  // is 15 and gives 143. 255 must stay 255 and not turn into -1.
  for (const auto& c : std::vector<Case>{
           {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -KILL $$", 137}, {"kill -TERM $$", 143}}) {
    auto run = captured({.argv = sh(c.script)});
    EXPECT_EQ(run.exit_code, c.code) << c.script;
  }
}

TEST(Process, StartFailuresCarryTheSystemText) {
  TempDir dir;
  { std::ofstream(dir / "not-executable") << "echo no\n"; }
  struct Case {
    ProcessSpec spec;
    std::string error;
  };
  // An empty argument vector is an ordinary error, not a crash. A missing working folder gives the
  // same text as a missing program, so the text alone does not tell which of the two was absent.
  std::vector<Case> cases{
      {{.argv = {(dir / "missing").string()}}, "No such file or directory (os error 2)"},
      {{.argv = {"kivo-no-such-program-on-path"}}, "No such file or directory (os error 2)"},
      {{.argv = {}}, "No such file or directory (os error 2)"},
      {{.argv = {"/bin/true"}, .working_dir = dir / "no-such-folder"}, "No such file or directory (os error 2)"},
      {{.argv = {(dir / "not-executable").string()}}, "Permission denied (os error 13)"},
  };
  // Both entry points are checked with the same spec. A program that cannot be executed is
  // reported by the start itself, not as an exit code of a child.
  for (const auto& c : cases) {
    auto child = start_process(c.spec);
    ASSERT_FALSE(child) << (c.spec.argv.empty() ? "" : c.spec.argv[0]);
    EXPECT_EQ(child.error(), c.error);
    auto run = run_captured(c.spec);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), c.error);
  }
}

TEST(Process, PipedOutputIsReadLineByLineAsBytes) {
  std::string long_line(20000, 'x');
  auto child = start_process({.argv = sh("printf 'Hello\\r\\n  x  \\n\\nmid\\rdle\\n\\377\\376 bytes\\n" + long_line +
                                         "\\nlast'; printf 'e1\\ne2' >&2")});
  ASSERT_TRUE(child) << child.error();
  PipeReader out = child->take_stdout();
  PipeReader err = child->take_stderr();
  // "\r\n" is removed as a line end, but a "\r" inside a line and the surrounding spaces stay. A
  // blank line gives an empty string, the 20000 bytes come back as one line, bytes that are not
  // UTF-8 pass unchanged, and "last" is delivered without a newline. Reading this stream to its
  // end first works because stderr gets just a few bytes, which fit in its pipe.
  EXPECT_EQ(all_lines(out),
            (std::vector<std::string>{"Hello", "  x  ", "", "mid\rdle", "\xff\xfe bytes", long_line, "last"}));
  EXPECT_EQ(all_lines(err), (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(out.error(), "");
  EXPECT_EQ(child->wait().value_or(-1), 0);
  EXPECT_FALSE(child->take_stdout().is_open()) << "a pipe is handed out once";
}

TEST(Process, AReaderThatStopsEarlyLeavesTheChildsWritesFailing) {
  // The pause gives the reader time to close before the loop starts. The loop then writes 500000
  // bytes, far more than a Linux pipe normally holds, so a read end left open somewhere would
  // block the child and hang the wait.
  auto child = start_process({.argv = sh("echo first; sleep 0.2; i=0; while [ $i -lt 100000 ]; do echo more || exit 9; "
                                         "i=$((i+1)); done; exit 0")});
  ASSERT_TRUE(child) << child.error();
  PipeReader out = child->take_stdout();
  std::string line;
  ASSERT_TRUE(out.read_line(line));
  EXPECT_EQ(line, "first");
  // This must close the last read end; only then does the kernel answer writes with SIGPIPE or a
  // failed write.
  out.close();
  auto code = child->wait();
  ASSERT_TRUE(code) << code.error();
  // The shell either dies of the broken pipe or sees the failed write.
  EXPECT_TRUE(*code == 9 || *code == 128 + SIGPIPE) << *code;
}

TEST(Process, InheritedOutputGoesWhereTheLaunchersGoesAndNothingIsPiped) {
  TempDir dir;
  auto file = dir / "console.txt";
  // The original descriptors are saved because the test's own reports go there as well.
  int saved_out = ::dup(1);
  int saved_err = ::dup(2);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // Text still buffered in stdio would otherwise be flushed later, into the file instead of the
  // console.
  std::fflush(nullptr);
  ::dup2(fd, 1);
  ::dup2(fd, 2);
  auto child = start_process({.argv = sh("echo to-out; echo to-err >&2"), .output = ChildOutput::inherited});
  // A failed start is turned into a failed code here so that no assertion is needed yet: returning
  // now would leave descriptors 1 and 2 pointing at the file.
  auto code = child ? child->wait() : Result<std::int32_t>(fail(child.error()));
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(fd);
  ASSERT_TRUE(child) << child.error();
  EXPECT_FALSE(child->take_stdout().is_open());
  EXPECT_FALSE(child->take_stderr().is_open());
  EXPECT_EQ(code.value_or(-1), 0);
  // Both descriptors are copies of one open file and share its position, so the second line
  // follows the first and does not overwrite it.
  EXPECT_EQ(read_text(file), "to-out\nto-err\n");
}

TEST(Process, NoDescriptorOfTheLauncherReachesTheChild) {
  // One opened without close-on-exec, as a careless library would, and the pipes of
  // another child that is still running.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // dup2() clears close-on-exec on the copy, so 200 is inheritable like `leaked`. The high number
  // catches code that closes only the first few descriptors.
  ASSERT_GE(::dup2(leaked, 200), 0);
  auto other = start_process({.argv = {"sleep", "30"}});
  ASSERT_TRUE(other) << other.error();

  // ls itself opens the folder it lists as descriptor 3.
  auto run = captured({.argv = {"ls", "/proc/self/fd"}});
  std::istringstream names(run.out);
  std::vector<std::string> fds;
  for (std::string n; names >> n;) fds.push_back(n);
  // Either leaked descriptor, or a pipe end of the sleeping child, would appear as an additional
  // number.
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"})) << run.out;

  // Ends the child now; waiting without the kill would take its full 30 seconds.
  ASSERT_TRUE(other->kill());
  EXPECT_EQ(other->wait().value_or(-1), 128 + SIGKILL);
  ::close(200);
  ::close(leaked);
}

TEST(Process, TheChildHasItsOwnSessionAndDefaultSignals) {
  // What the launcher ignores or blocks must not carry over.
  auto old_handler = ::signal(SIGINT, SIG_IGN);
  sigset_t block;
  sigset_t old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  auto child = start_process({.argv = {"sleep", "30"}});
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::signal(SIGINT, old_handler);
  ASSERT_TRUE(child) << child.error();

  int pid = child->pid();
  // A session leader has its own pid as session id, and the same goes for the leader of a process
  // group. Signals sent to the launcher's group, such as Ctrl+C at a terminal, then miss the
  // child.
  EXPECT_EQ(::getsid(pid), pid);
  EXPECT_EQ(::getpgid(pid), pid);
  EXPECT_NE(::getpgid(pid), ::getpgrp());
  // Signals 1 to 31; the C library keeps two of the real-time ones above for itself.
  auto standard = [&](const std::string& mask) { return std::stoull(mask, nullptr, 16) & 0x7fffffffULL; };
  // In these masks signal n is bit n-1, written in hexadecimal: SIGINT (2) would show as 0x2 and
  // SIGTERM (15) as 0x4000.
  EXPECT_EQ(standard(proc_status(pid, "SigIgn")), 0u);
  EXPECT_EQ(standard(proc_status(pid, "SigBlk")), 0u);
  EXPECT_FALSE(child->try_wait());

  ASSERT_TRUE(child->kill());
  auto code = child->wait();
  EXPECT_EQ(code.value_or(-1), 128 + SIGKILL);
  EXPECT_EQ(child->wait().value_or(-1), 128 + SIGKILL) << "a second wait gives the same code";
  EXPECT_TRUE(child->kill()) << "killing an ended child does nothing";
}

TEST(Process, WaitsFromSeveralThreadsAllSeeTheOneExit) {
  auto child = start_process({.argv = sh("sleep 0.2; exit 42")});
  ASSERT_TRUE(child) << child.error();
  // Starting at -2 tells a thread that stored nothing from a wait that failed, which stores -1.
  std::vector<std::int32_t> codes(4, -2);
  std::vector<std::thread> waiters;
  // The kernel hands out an exit status once, so the object must keep it for the other waiters.
  // The threads hold references into `codes`, which must not be resized before they are joined.
  for (auto& c : codes) waiters.emplace_back([&child, &c] { c = child->wait().value_or(-1); });
  for (auto& t : waiters) t.join();
  EXPECT_EQ(codes, (std::vector<std::int32_t>(4, 42)));
}

asio::awaitable<int> race(ChildProcess& child, std::chrono::milliseconds window) {
  // Index 0 of the result is the exit and index 1 the timer. -1000 stands for the timer and -2000
  // for a failed wait, both outside the exit codes used here.
  auto r = co_await (child.async_wait() || sleep_for(window));
  if (r.index() == 1) co_return -1000;
  co_return std::get<0>(r).value_or(-2000);
}

TEST(Process, AnAwaitedExitRacesATimer) {
  // The child ends first.
  auto quick = start_process({.argv = sh("exit 7")});
  ASSERT_TRUE(quick) << quick.error();
  EXPECT_EQ(test::run_task(race(*quick, 30s)), 7);

  // The timer ends first: the losing wait is cancelled at once, and a later wait still
  // sees the exit.
  auto slow = start_process({.argv = {"sleep", "30"}});
  ASSERT_TRUE(slow) << slow.error();
  // The operator returns after both sides have finished, so a wait that ignored its cancellation
  // would hold this up until the sleep is over.
  EXPECT_EQ(test::run_task(race(*slow, 50ms), 10s), -1000);
  ASSERT_TRUE(slow->kill());
  EXPECT_EQ(test::run_task(slow->async_wait()).value_or(-1), 128 + SIGKILL);
}

TEST(Process, ADroppedChildIsReapedWhenItEnds) {
  int pid = -1;
  {
    auto child = start_process({.argv = sh("sleep 0.1")});
    ASSERT_TRUE(child) << child.error();
    pid = child->pid();
  }
  // An ended process keeps its /proc entry until its parent collects the status. The entry
  // disappearing therefore proves the reaping, not merely the exit.
  auto proc = std::filesystem::path("/proc") / std::to_string(pid);
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // Polls because nobody holds the child any more and there is nothing to wait on; the deadline
  // turns a lost child into a failure instead of an endless loop.
  while (std::filesystem::exists(proc) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(std::filesystem::exists(proc)) << "still a zombie: " << proc_status(pid, "State");
}

TEST(Process, CapturedRunsDrainBothStreamsTogetherAndReadNoInput) {
  // Each stream gets far more than a pipe holds, alternating, so that reading one
  // stream to its end before the other would stall.
  auto big = captured({.argv = sh("i=0; while [ $i -lt 10 ]; do head -c 100000 /dev/zero | tr '\\0' o; "
                                  "head -c 100000 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done; exit 4")});
  // Ten rounds of 100000 bytes make exactly 1000000 per stream, so lost or mixed bytes change the
  // comparison.
  EXPECT_EQ(big.out, std::string(1000000, 'o'));
  EXPECT_EQ(big.err, std::string(1000000, 'e'));
  EXPECT_EQ(big.exit_code, 4);

  // cat ends at once only if its input is already at its end. With the launcher's input inherited,
  // it could wait for a terminal.
  auto input = captured({.argv = sh("cat; echo done")});
  EXPECT_EQ(input.out, "done\n");

  auto async = test::run_task(run_captured_async({.argv = sh("echo async; echo err >&2; exit 2")}));
  ASSERT_TRUE(async) << async.error();
  EXPECT_EQ(async->out, "async\n");
  EXPECT_EQ(async->err, "err\n");
  EXPECT_EQ(async->exit_code, 2);
}

}  // namespace
}  // namespace kivo::platform
