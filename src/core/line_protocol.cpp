/*
 * Turns request lines into command calls and their replies into output lines. handle_line parses a
 * line, counts it as pending and hands the command a LineReply; that reply writes one line and
 * then calls answered, which lowers the count wait_idle waits on.
 */
#include "core/line_protocol.hpp"

#include <nlohmann/json.hpp>

namespace kivo::lines {

namespace {

std::string compact(const nlohmann::json& j) {
  // Indent -1 keeps the text free of line breaks, and replace swaps invalid UTF-8 for U+FFFD where
  // dump would otherwise throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class LineEvents : public EventSink {
 public:
  explicit LineEvents(std::shared_ptr<LineWriter> writer) : writer_(std::move(writer)) {}
  Status emit(std::string_view event, std::string payload_json) override {
    // The payload is spliced in as it stands, so it must already be JSON on one line.
    writer_->write("{\"event\":" + compact(std::string(event)) + ",\"payload\":" + payload_json + "}");
    return {};
  }

 private:
  std::shared_ptr<LineWriter> writer_;
};

}  // namespace

// Answers one call as a line; tells the host when it has.
class LineReply : public Reply {
 public:
  LineReply(LineHost* host, std::string id_json) : host_(host), id_(std::move(id_json)) {}
  void resolve(std::string json_text) override { finish("\"ok\":true,\"value\":" + json_text); }
  void reject(std::string json_value) override { finish("\"ok\":false,\"error\":" + json_value); }

 private:
  void finish(const std::string& rest) {
    {
      // The flag is settled under the lock, so of two racing answers one returns early and
      // pending_ drops once per call.
      std::lock_guard lock(mutex_);
      if (done_) return;  // a call is answered once
      done_ = true;
    }
    // Written before answered(), so the line is out by the time wait_idle returns.
    host_->writer_->write("{\"id\":" + id_ + "," + rest + "}");
    host_->answered();
  }
  LineHost* host_;
  std::string id_;
  std::mutex mutex_;
  bool done_ = false;
};

LineHost::LineHost(std::shared_ptr<ConfigState> config, std::shared_ptr<LineWriter> writer,
                   std::span<const CommandSpec> table)
    : writer_(std::move(writer)),
      events_(std::make_shared<LineEvents>(writer_)),
      app_{std::move(config), events_, nullptr},
      table_(table) {}

void LineHost::handle_line(std::string_view line) {
  if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
  // With exceptions off, bad JSON comes back as a discarded value.
  auto request = nlohmann::json::parse(line, nullptr, false);
  std::string id = "null";
  std::string problem;
  if (request.is_discarded() || !request.is_object()) {
    problem = "bad request line: not a JSON object";
  } else {
    if (auto it = request.find("id"); it != request.end()) id = compact(*it);
    auto cmd = request.find("cmd");
    auto args = request.find("args");
    if (cmd == request.end() || !cmd->is_string()) {
      problem = "bad request line: \"cmd\" must be a string";
    } else if (args != request.end() && !args->is_object() && !args->is_null()) {
      problem = "bad request line: \"args\" must be an object";
    }
  }
  {
    // Counted before the call is made, since a synchronous command answers before handle_call
    // returns. Bad lines count too, because their reject also ends in answered().
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  auto reply = std::make_shared<LineReply>(this, id);
  if (!problem.empty()) return reply->reject(compact(problem));
  auto args = request.find("args");
  std::string args_json = args == request.end() || args->is_null() ? "{}" : compact(*args);
  handle_call(table_, app_, Call{request["cmd"].get<std::string>(), std::move(args_json), reply});
}

void LineHost::answered() {
  std::lock_guard lock(mutex_);
  --pending_;
  if (pending_ == 0) idle_.notify_all();
}

void LineHost::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace kivo::lines
