#pragma once
// Child processes: the game, `java -version`, the instance's own commands.
//
// A program is started directly from an argument vector (no shell in between) in a
// working folder of the caller's choice, with the launcher's environment. Every
// descriptor of the launcher stays out of the child (only its standard streams are
// passed on), and the child gets a session and process group of its own, so that a
// signal meant for the launcher (Ctrl+C in its terminal, a hang-up) does not end it.
//
//   auto child = platform::start_process({.argv = {java, "-jar", "x.jar"}, .working_dir = dir});
//   auto out = child->take_stdout();           // read it on the blocking pool:
//   std::string line;                          //   while (out.read_line(line)) ...
//   auto code = co_await child->async_wait();  // inside a task; cancellable, so it can race
//                                              // a timer: co_await (child->async_wait() || sleep_for(5s))
//
//   auto run = co_await platform::run_captured_async({.argv = {"/bin/sh", "-c", "echo hi"}});
//
// Exit codes are signed 32-bit numbers. A child ended by signal N reports 128 + N, as
// shells write it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/result.hpp"

namespace kivo::platform {

enum class ChildOutput {
  piped,      // standard output and standard error are pipes read through PipeReader
  inherited,  // the child writes where the launcher writes; nothing is read
};

enum class ChildInput {
  inherited,  // the launcher's standard input
  null,       // reads end at once (/dev/null)
};

struct ProcessSpec {
  // argv[0] is the program: a path (a relative one counts from the launcher's current
  // folder, not from working_dir), or a bare name looked up on PATH.
  std::vector<std::string> argv;
  std::filesystem::path working_dir;  // empty: the launcher's own
  ChildOutput output = ChildOutput::piped;
  ChildInput input = ChildInput::inherited;
};

// The launcher's end of one output pipe. Reads block: run them on the blocking pool.
class PipeReader {
 public:
  PipeReader();
  explicit PipeReader(int fd);  // takes ownership
  PipeReader(PipeReader&&) noexcept;
  PipeReader& operator=(PipeReader&&) noexcept;
  ~PipeReader();

  bool is_open() const;
  // The next line as bytes: everything up to the next line feed, without the line feed
  // and a carriage return right before it; a last piece without a line feed at the end
  // of the stream is a line too. False at the end of the stream or on a read error
  // (then error() holds the system's text). Lines have no length limit.
  bool read_line(std::string& line);
  // Everything up to the end of the stream.
  Result<std::string> read_all();
  const std::string& error() const { return error_; }
  // Closes the launcher's end; the child's later writes to the stream then fail.
  void close();
  // Reads two pipes to their ends at the same time, so that a writer filling one of
  // them cannot stall while the other is read.
  static Status read_all_both(PipeReader& a, std::string& into_a, PipeReader& b, std::string& into_b);

 private:
  struct Buffer;
  int fd_ = -1;
  std::unique_ptr<Buffer> buffer_;
  std::string error_;
};

class ChildProcess {
 public:
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  // A child that has not been waited for is reaped in the background when it ends; it is
  // never stopped.
  ~ChildProcess();

  int pid() const;
  // The output pipes; closed readers when the output is inherited or already taken.
  PipeReader take_stdout();
  PipeReader take_stderr();

  // Blocks until the child has ended; its exit code. Safe to call again and from
  // several threads: the child is reaped once.
  Result<std::int32_t> wait();
  // The exit code when the child has already ended.
  std::optional<Result<std::int32_t>> try_wait();
  // Inside a task: awaits the end without holding a thread. Cancellation (the losing
  // side of `||`) ends the wait at once and leaves the child alone.
  asio::awaitable<Result<std::int32_t>> async_wait();
  // Ends the child's whole process group at once (SIGKILL).
  Status kill();

  struct State;

 private:
  friend Result<ChildProcess> start_process(const ProcessSpec& spec);
  explicit ChildProcess(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// Starts the program. Failure: the system's text, e.g. "No such file or directory
// (os error 2)" for a program or working folder that does not exist.
Result<ChildProcess> start_process(const ProcessSpec& spec);

struct CapturedRun {
  std::int32_t exit_code = 0;
  std::string out;  // standard output, bytes as written
  std::string err;  // standard error
};

// Runs a short program to its end with its standard input at /dev/null and both output
// streams captured whole (`spec.output` and `spec.input` are ignored). No time limit.
// Blocks; failure: the start's text, or a read or wait error's.
Result<CapturedRun> run_captured(const ProcessSpec& spec);
// Inside a task: run_captured on the runtime's blocking pool.
asio::awaitable<Result<CapturedRun>> run_captured_async(ProcessSpec spec);

}  // namespace kivo::platform
