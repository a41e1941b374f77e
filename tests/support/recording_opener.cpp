#include "support/recording_opener.hpp"

#include <cstdio>

namespace kivo::test {
namespace {

// Installed before any test runs: tests never reach the real desktop opener.
const bool kGuardInstalled = [] {
  set_open_hook([](std::string_view target) -> Status {
    std::fprintf(stderr, "[test] open_with_shell(%.*s) not opened\n", static_cast<int>(target.size()), target.data());
    return {};
  });
  return true;
}();

}  // namespace

RecordingOpener::RecordingOpener() {
  previous_ = set_open_hook([this](std::string_view target) -> Status {
    std::lock_guard lock(mutex_);
    targets_.emplace_back(target);
    // The target is already recorded here, so a failing open still shows up in targets().
    if (error_) return fail(*error_);
    return {};
  });
}

RecordingOpener::~RecordingOpener() {
  // Puts back the hook it displaced, so nested openers must end in reverse order.
  set_open_hook(std::move(previous_));
}

std::vector<std::string> RecordingOpener::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void RecordingOpener::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

}  // namespace kivo::test
