#pragma once
// Events from native code to the page ("progress", "log").
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json_record.hpp"
#include "core/result.hpp"

namespace kivo {

// Where events go: the window shell delivers them to the page in order; the test
// host writes them to standard output; tests capture them. Callable from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Hands one event with its compact JSON payload over; does not wait for the page.
  virtual Status emit(std::string_view event, std::string payload_json) = 0;
};

// The application handle that senders hold a copy of.
using AppHandle = std::shared_ptr<EventSink>;

// Payload of "progress": -1 and -1 mean that there is nothing to measure.
struct ProgressPayload {
  int64_t value = 0;
  int64_t maximum = 0;
  std::string status;
  bool operator==(const ProgressPayload&) const = default;
};

// Payload of "log": one line, as it was reported.
struct LogPayload {
  std::string line;
  bool operator==(const LogPayload&) const = default;
};

// The payloads' tables (core/json_record.hpp).
const json::Record<ProgressPayload>& json_record(json::Tag<ProgressPayload>);
const json::Record<LogPayload>& json_record(json::Tag<LogPayload>);

// Compact JSON of the payloads, keys in declared order, non-ASCII kept as it is.
std::string progress_payload_json(const ProgressPayload& payload);
std::string log_payload_json(const LogPayload& payload);

// Send one event. A missing handle (no shell) counts as a failed send.
Status emit_progress(const AppHandle& app, const ProgressPayload& payload);
Status emit_log(const AppHandle& app, std::string line);

// The shared line callback handed to installers, output readers and waiters. It holds
// its own copy of the handle, drops send failures, and may be called from any thread.
using LogSink = std::function<void(std::string line)>;
using LogSinkPtr = std::shared_ptr<const LogSink>;
LogSinkPtr log_sink(AppHandle app);

}  // namespace kivo
