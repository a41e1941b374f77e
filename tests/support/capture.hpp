#pragma once
// Test doubles for the two ends that the dispatcher and the event senders talk to:
// an event sink that records every event, and a reply handle that records its answer.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call.hpp"
#include "core/events.hpp"

namespace kivo::test {

struct CapturedEvent {
  std::string name;
  std::string payload;
  bool operator==(const CapturedEvent&) const = default;
};

class CapturingSink : public EventSink {
 public:
  Status emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
    return {};
  }
  std::vector<CapturedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedEvent> events_;
};

// Collects lines (a work context's status lines or trace) from any thread.
class CollectedLines {
 public:
  LogSink sink() {
    return [this](std::string line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// One answer: ok with the value's JSON text, or failed with the error's JSON value.
struct Answer {
  bool ok = false;
  std::string json;
  int count = 0;  // how many times the call was answered (must end as 1)
};

class CapturingReply : public ::kivo::Reply {
 public:
  void resolve(std::string json_text) override { set(true, std::move(json_text)); }
  void reject(std::string json_value) override { set(false, std::move(json_value)); }

  bool answered() const {
    std::lock_guard lock(mutex_);
    return answer_.count > 0;
  }
  // Waits up to `limit` for the answer; nullopt if none came.
  std::optional<Answer> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, limit, [this] { return answer_.count > 0; })) return std::nullopt;
    return answer_;
  }

 private:
  void set(bool ok, std::string json) {
    std::lock_guard lock(mutex_);
    if (answer_.count++ == 0) {
      answer_.ok = ok;
      answer_.json = std::move(json);
    }
    cv_.notify_all();
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  Answer answer_;
};

}  // namespace kivo::test
