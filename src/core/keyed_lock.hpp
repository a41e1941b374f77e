#pragma once
// One lock per key (an instance id, a version's natives folder, a runtime folder), so that
// read-change-write passes or file writes for the same key in this process take turns
// while other keys go on.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace kivo {

class KeyedLocks {
 public:
  // Runs `fn` while holding the lock of `key`.
  void run(std::string_view key, const std::function<void()>& fn);
  // The same, but a stop request ends the wait for the key: then `fn` does not run and
  // the result is false. A stop that comes while `fn` runs is `fn`'s to see.
  bool run(std::string_view key, std::stop_token stop, const std::function<void()>& fn);

 private:
  std::mutex mutex_;
  std::condition_variable_any released_;
  std::set<std::string, std::less<>> held_;
};

}  // namespace kivo
