#pragma once
// Events from native code to the page ("progress", "log").
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace kivo
