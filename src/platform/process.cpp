/*
 * Starts programs with posix_spawn, reads their output through pipes and collects their exit
 * codes. start_process builds the descriptors and spawn attributes, then hands the pid, a pidfd
 * and the read ends of the pipes to a shared State. The pidfd turns readable when the child ends,
 * which wakes the blocking and the asio wait; the exit code comes from try_reap, which keeps it
 * under a mutex so that waits, kill and the destructor agree. Piped output has to be drained
 * before waiting, since a child stuck on a full pipe does not end; run_captured keeps that order.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace kivo::platform {
namespace {

constexpr std::size_t READ_BUFFER = 8192;

// Exit 3 gives 3, and an end by SIGKILL (9) gives 128 + 9 = 137. The kind of ending is tested
// first because each value macro is meaningful only for its own kind.
std::int32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// `fd` itself when it is 3 or higher, else a close-on-exec copy numbered 3 or higher:
// a pipe end must never stand in for a standard stream that the launcher itself was
// started without.
int above_stdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  // F_DUPFD_CLOEXEC picks the lowest free number from 3 up, so 1 may become 5, for instance. On
  // failure the old descriptor is closed all the same and -1 comes back; errno is saved across
  // close() so that the caller reports the fcntl error.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  // Closes whichever ends are still held, which covers early returns. Code that passes an end on
  // sets its field to -1, or the descriptor would be closed twice.
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

Status open_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error_text());
  p.read = above_stdio(fds[0]);
  p.write = above_stdio(fds[1]);
  if (p.read < 0 || p.write < 0) return fail(last_os_error_text());
  return {};
}

// posix_spawn's attribute and file-action objects, released at scope end.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// One read into `buf`, retried when a signal interrupts it: the byte count, 0 at the
// end of the stream, -1 on an error (errno set).
ssize_t read_some(int fd, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

// ---- PipeReader ----------------------------------------------------------------

struct PipeReader::Buffer {
  std::array<char, READ_BUFFER> bytes;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool eof = false;
};

PipeReader::PipeReader() = default;
PipeReader::PipeReader(int fd) : fd_(fd), buffer_(std::make_unique<Buffer>()) {}
PipeReader::PipeReader(PipeReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), buffer_(std::move(o.buffer_)), error_(std::move(o.error_)) {}
PipeReader& PipeReader::operator=(PipeReader&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    buffer_ = std::move(o.buffer_);
    error_ = std::move(o.error_);
  }
  return *this;
}
PipeReader::~PipeReader() {
  close();
}

bool PipeReader::is_open() const {
  return fd_ >= 0;
}

void PipeReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PipeReader::read_line(std::string& line) {
  line.clear();
  if (fd_ < 0 || !buffer_) return false;
  Buffer& b = *buffer_;
  // Tells a last piece without a line feed from a plain end of stream: for "a\nb" the calls give
  // "a", then "b", then false.
  bool got_any = false;
  for (;;) {
    if (b.begin < b.end) {
      got_any = true;
      const char* start = b.bytes.data() + b.begin;
      const char* stop = b.bytes.data() + b.end;
      const char* lf = std::find(start, stop, '\n');
      // A line may span several reads, so each pass appends its piece. The carriage return is
      // looked for in `line`, not in the buffer: with "ab\r" in one read and "\n" in the next it
      // is still dropped.
      line.append(start, lf);
      if (lf != stop) {
        b.begin = static_cast<std::size_t>(lf - b.bytes.data()) + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      b.begin = b.end = 0;
    }
    if (b.eof) return got_any && error_.empty();
    ssize_t n = read_some(fd_, b.bytes.data(), b.bytes.size());
    if (n < 0) {
      error_ = last_os_error_text();
      b.eof = true;
      return false;
    }
    if (n == 0) {
      b.eof = true;
      continue;
    }
    b.begin = 0;
    b.end = static_cast<std::size_t>(n);
  }
}

Result<std::string> PipeReader::read_all() {
  std::string all;
  PipeReader none;
  std::string nothing;
  if (auto s = read_all_both(*this, all, none, nothing); !s) return fail(s.error());
  return all;
}

Status PipeReader::read_all_both(PipeReader& a, std::string& into_a, PipeReader& b, std::string& into_b) {
  PipeReader* readers[2] = {&a, &b};
  std::string* into[2] = {&into_a, &into_b};
  for (int i = 0; i < 2; ++i) {
    PipeReader& r = *readers[i];
    if (!r.buffer_) continue;
    // Bytes that an earlier read_line took from the pipe but did not return come first, or they
    // would be missing from the result.
    into[i]->append(r.buffer_->bytes.data() + r.buffer_->begin, r.buffer_->bytes.data() + r.buffer_->end);
    r.buffer_->begin = r.buffer_->end = 0;
  }
  auto open = [&](int i) { return readers[i]->fd_ >= 0 && readers[i]->buffer_ && !readers[i]->buffer_->eof; };
  std::array<char, READ_BUFFER> chunk;
  while (open(0) || open(1)) {
    pollfd fds[2];
    int map[2];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (!open(i)) continue;
      fds[count] = pollfd{readers[i]->fd_, POLLIN, 0};
      // poll gets only the pipes still open, so their slots can shift: once reader 0 has ended,
      // reader 1 sits in slot 0 and map[0] is 1.
      map[count++] = i;
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    for (nfds_t k = 0; k < count; ++k) {
      // A hang-up may arrive as POLLHUP without POLLIN, so any event leads to a read; it returns
      // what is left, or 0 at the end of the stream.
      if (fds[k].revents == 0) continue;
      PipeReader& r = *readers[map[k]];
      ssize_t n = read_some(r.fd_, chunk.data(), chunk.size());
      if (n < 0) {
        r.error_ = last_os_error_text();
        r.buffer_->eof = true;
        return fail(r.error_);
      }
      if (n == 0) r.buffer_->eof = true;
      into[map[k]]->append(chunk.data(), static_cast<std::size_t>(n));
    }
  }
  return {};
}

// ---- ChildProcess ----------------------------------------------------------------

struct ChildProcess::State {
  State(pid_t child, int child_pidfd) : pid(child), pidfd(child_pidfd) {}
  pid_t pid;
  UniqueFd pidfd;  // readable once the child has ended
  PipeReader out;
  PipeReader err;

  // Guards `exit` and covers the waitpid call, so that one thread reaps while the others wait and
  // then find the stored result.
  std::mutex mutex;
  // Empty while the child is not known to have ended. Once set it stays, a wait error included,
  // because waitpid cannot report the same child's end twice.
  std::optional<Result<std::int32_t>> exit;

  // Reaps the child if it has ended; never blocks.
  std::optional<Result<std::int32_t>> try_reap() {
    std::lock_guard lock(mutex);
    if (exit) return exit;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return std::nullopt;
    if (r < 0) {
      exit = fail(last_os_error_text());
    } else {
      exit = exit_code_of(status);
    }
    return exit;
  }

  Result<std::int32_t> wait_blocking() {
    for (;;) {
      if (auto done = try_reap()) return *done;
      // The poll runs without the lock, so kill() can go ahead while another thread blocks here.
      // When it returns, by the child's end or a signal, the loop asks try_reap again.
      pollfd p{pidfd.get(), POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
        std::string text = last_os_error_text();
        std::lock_guard lock(mutex);
        if (!exit) exit = fail(text);
        return *exit;
      }
    }
  }
};

ChildProcess::ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    // The state held so far moves into `old`, whose destructor reaps that child or leaves it to a
    // background thread.
    ChildProcess old(std::move(*this));
    state_ = std::move(o.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (!state_ || state_->try_reap()) return;
  // Nobody waits for it any more: reap it when it ends, so that no zombie stays behind.
  std::thread([state = std::move(state_)] { state->wait_blocking(); }).detach();
}

int ChildProcess::pid() const {
  return state_->pid;
}

PipeReader ChildProcess::take_stdout() {
  return std::exchange(state_->out, PipeReader());
}
PipeReader ChildProcess::take_stderr() {
  return std::exchange(state_->err, PipeReader());
}

Result<std::int32_t> ChildProcess::wait() {
  return state_->wait_blocking();
}

std::optional<Result<std::int32_t>> ChildProcess::try_wait() {
  return state_->try_reap();
}

asio::awaitable<Result<std::int32_t>> ChildProcess::async_wait() {
  // The coroutine holds its own reference, so once started it can outlive this object. An
  // asio::awaitable starts lazily, so the object must still exist when it is first awaited.
  std::shared_ptr<State> state = state_;
  if (auto done = state->try_reap()) co_return *done;
  // stream_descriptor closes what it is given, so it gets a duplicate; the state's own pidfd stays
  // valid for other waiters.
  int fd = ::fcntl(state->pidfd.get(), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) co_return fail(last_os_error_text());
  asio::posix::stream_descriptor watch(co_await asio::this_coro::executor, fd);
  for (;;) {
    co_await watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
    if (auto done = state->try_reap()) co_return *done;
  }
}

Status ChildProcess::kill() {
  // Under the lock the child cannot be reaped, so its number cannot pass to another
  // process meanwhile. It leads a process group of its own (start_process).
  std::lock_guard lock(state_->mutex);
  if (state_->exit) return {};
  if (::kill(-state_->pid, SIGKILL) != 0 && errno != ESRCH) return fail(last_os_error_text());
  return {};
}

// ---- Starting ----------------------------------------------------------------------

Result<ChildProcess> start_process(const ProcessSpec& spec) {
  if (spec.argv.empty() || spec.argv[0].empty()) return fail(os_error_text(ENOENT));

  std::string program = spec.argv[0];
  bool search_path = program.find('/') == std::string::npos;
  // posix_spawn applies the chdir action before it executes the program, so a relative path is
  // fixed against the launcher's folder first: from /opt, "bin/java" becomes "/opt/bin/java". A
  // name without a slash is left for the PATH search.
  if (!search_path && program.front() != '/') {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(program, ec);
    if (ec) return fail(os_error_text(ec));
    program = absolute.string();
  }
  std::vector<char*> argv;
  argv.reserve(spec.argv.size() + 1);
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  // A session of its own, hence a process group of its own without a controlling
  // terminal; every signal at its default action and none blocked, whatever the
  // launcher ignores or blocks.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  Pipe out;
  Pipe err;
  int null_fd = -1;
  if (spec.input == ChildInput::null) {
    null_fd = above_stdio(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_fd < 0) return fail(last_os_error_text());
  }
  UniqueFd null_input(null_fd);
  if (spec.output == ChildOutput::piped) {
    if (auto s = open_pipe(out); !s) return fail(s.error());
    if (auto s = open_pipe(err); !s) return fail(s.error());
    // The actions run in the order added. The sources are numbered 3 or higher, so filling 1 or 2
    // cannot overwrite one that is still needed, and the closefrom at 3 has to follow the copies.
    posix_spawn_file_actions_adddup2(&setup.actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write, 2);
  }
  if (null_fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, null_fd, 0);
  if (!spec.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir.c_str());
  // What the launcher or a library opened without close-on-exec stays behind as well.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  pid_t pid = -1;
  int rc = search_path ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ)
                       : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) return fail(os_error_text(rc));

  // glibc 2.36 declares pidfd_open without C linkage, so the system call is made directly.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    // Only when the launcher runs out of descriptors: end and reap the child at once,
    // so that nothing is left behind.
    std::string text = last_os_error_text();
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(text);
  }
  auto state = std::make_shared<ChildProcess::State>(pid, pidfd);
  if (spec.output == ChildOutput::piped) {
    // Taking the read ends out of the Pipes leaves the write ends for their destructors to close
    // on return. That closing matters: while the launcher held a write end, the reader would not
    // see the end of the stream.
    state->out = PipeReader(std::exchange(out.read, -1));
    state->err = PipeReader(std::exchange(err.read, -1));
  }
  return ChildProcess(std::move(state));
}

// ---- Short programs ------------------------------------------------------------------

Result<CapturedRun> run_captured(const ProcessSpec& spec) {
  ProcessSpec s = spec;
  s.output = ChildOutput::piped;
  s.input = ChildInput::null;
  auto child = start_process(s);
  if (!child) return fail(child.error());
  PipeReader out = child->take_stdout();
  PipeReader err = child->take_stderr();
  CapturedRun run;
  Status read = PipeReader::read_all_both(out, run.out, err, run.err);
  // Closing first lets a child that still writes after a failed read get an error instead of
  // blocking on a full pipe, which would hold up the wait below. The wait precedes the error
  // checks so that the child is reaped on either path.
  out.close();
  err.close();
  auto code = child->wait();
  if (!read) return fail(read.error());
  if (!code) return fail(code.error());
  run.exit_code = *code;
  return run;
}

asio::awaitable<Result<CapturedRun>> run_captured_async(ProcessSpec spec) {
  auto job = [spec = std::move(spec)] { return run_captured(spec); };
  co_return co_await run_blocking(std::move(job));
}

}  // namespace kivo::platform
