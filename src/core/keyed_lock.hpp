#pragma once
// One mutex per key (an instance id, a version's natives folder), made on first use and
// kept for the life of the process, so that read-change-write passes or file writes for
// the same key in this process take turns while other keys go on.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kivo {

class KeyedLocks {
 public:
  // Runs `fn` while holding the mutex of `key`.
  void run(std::string_view key, const std::function<void()>& fn);

 private:
  std::mutex registry_;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> locks_;
};

}  // namespace kivo
