#pragma once
// Stands in for the desktop opener: records every target that open_with_shell
// would have opened. Every test program starts with a silent recorder in place
// (nothing real is ever opened); a RecordingOpener gives a test its own list and,
// optionally, a failure to answer with.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace kivo::test {

class RecordingOpener {
 public:
  RecordingOpener();
  ~RecordingOpener();
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  std::vector<std::string> targets() const;
  // From now on every open fails with this text (nullopt: succeeds again).
  void fail_with(std::optional<std::string> error);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::optional<std::string> error_;
  OpenHook previous_;
};

}  // namespace kivo::test
