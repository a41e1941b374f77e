#pragma once
// The test host's line protocol, usable by any front end (standard input and output,
// or an HTTP binding): one JSON request in, one JSON answer out, events as lines.
//
//   in:  {"id":N,"cmd":"name","args":{...}}
//   out: {"id":N,"ok":true,"value":V}   or   {"id":N,"ok":false,"error":E}
//        {"event":"log"|"progress","payload":P}
//
// V and E are exactly what the page receives (compact JSON); unknown commands fail with
// "Command NAME not found". Every line goes through one writer, so lines never mix.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/commands.hpp"

namespace kivo::lines {

// Serialises whole lines to one output.
class LineWriter {
 public:
  explicit LineWriter(std::function<void(std::string_view line)> out) : out_(std::move(out)) {}
  void write(std::string_view line) {
    std::lock_guard lock(mutex_);
    out_(line);
  }

 private:
  std::mutex mutex_;
  std::function<void(std::string_view)> out_;
};

class LineHost {
 public:
  // `config` is the settings state the commands run with; events go to `writer` too.
  // `table` must outlive the host (the program's: app/command_table.hpp).
  LineHost(std::shared_ptr<ConfigState> config, std::shared_ptr<LineWriter> writer, std::span<const CommandSpec> table);

  // Handles one request line (blank lines are skipped). Synchronous commands are answered
  // before it returns, asynchronous ones later from their tasks. A line that is not a
  // request is answered with ok false and a message.
  void handle_line(std::string_view line);

  // Waits until every call started so far has been answered.
  void wait_idle();

  // The event handle the commands send through.
  const AppHandle& events() const { return events_; }

 private:
  friend class LineReply;
  void answered();

  std::shared_ptr<LineWriter> writer_;
  AppHandle events_;
  App app_;
  std::span<const CommandSpec> table_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t pending_ = 0;
};

}  // namespace kivo::lines
