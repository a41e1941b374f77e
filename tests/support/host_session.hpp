#pragma once
// The test host (build/kivo-launcher-testhost --stdio) as a live session: requests go
// in one by one while it runs, and its output lines (replies and events) are read as
// they come, so a test can wait for an event that follows a reply (a game's exit after
// "running"). run_host (host_run.hpp) is the simpler form for requests that all end.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/host_run.hpp"

namespace kivo::test {

class HostSession {
 public:
  // Starts the host in the current (temporary) home with `options` after --stdio;
  // its error output goes to `err_file`.
  explicit HostSession(const std::filesystem::path& err_file, std::vector<std::string> options = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {testhost_path().string(), "--stdio"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string err = err_file.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (e >= 0) ::dup2(e, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_host_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { read_lines(fd); });
  }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  ~HostSession() {
    close_input();
    if (!wait_exit(std::chrono::seconds(20))) {
      ::kill(pid_, SIGKILL);
      wait_exit(std::chrono::seconds(5));
    }
    if (reader_.joinable()) reader_.join();
  }

  // Sends one request line; its id is `id`.
  void send(int id, const std::string& cmd, const nlohmann::json& args) {
    std::string line = nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    std::lock_guard lock(write_mutex_);
    for (std::size_t done = 0; done < line.size();) {
      ssize_t n = ::write(to_host_, line.data() + done, line.size() - done);
      if (n <= 0) throw std::runtime_error("the test host does not read its input");
      done += static_cast<std::size_t>(n);
    }
  }

  // The first output line for which `match` holds, waiting until `deadline`; none when
  // it did not come.
  std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& match,
                                         std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    std::optional<nlohmann::json> found;
    arrived_.wait_for(lock, deadline, [&] {
      for (const auto& l : lines_) {
        if (match(l)) {
          found = l;
          return true;
        }
      }
      return ended_;
    });
    return found;
  }
  // The reply to request `id`.
  std::optional<nlohmann::json> reply(int id, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    return wait_for([id](const nlohmann::json& l) { return l.contains("id") && l["id"] == id; }, deadline);
  }
  // The payload of the first event `name` for which `match` holds.
  std::optional<nlohmann::json> event(const std::string& name, const std::function<bool(const nlohmann::json&)>& match,
                                      std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    auto line = wait_for(
        [&](const nlohmann::json& l) { return l.value("event", "") == name && match(l["payload"]); }, deadline);
    if (!line) return std::nullopt;
    return (*line)["payload"];
  }

  std::vector<nlohmann::json> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The "line" of every "log" event so far.
  std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.value("event", "") == "log") out.push_back(l["payload"]["line"]);
    return out;
  }

  void close_input() {
    std::lock_guard lock(write_mutex_);
    if (to_host_ >= 0) ::close(to_host_);
    to_host_ = -1;
  }
  // Waits for the host to exit; its exit status, or none on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline) {
    if (status_) return status_;
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  void read_lines(int fd) {
    std::string buffer;
    char chunk[4096];
    while (true) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t lf; (lf = buffer.find('\n')) != std::string::npos; buffer.erase(0, lf + 1)) {
        auto parsed = nlohmann::json::parse(buffer.substr(0, lf), nullptr, false);
        std::lock_guard lock(mutex_);
        lines_.push_back(parsed.is_discarded() ? nlohmann::json{{"unparsed", buffer.substr(0, lf)}} : parsed);
        arrived_.notify_all();
      }
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
  }

  pid_t pid_ = -1;
  int to_host_ = -1;
  std::optional<int> status_;
  std::thread reader_;
  std::mutex write_mutex_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<nlohmann::json> lines_;
  bool ended_ = false;
};

}  // namespace kivo::test
