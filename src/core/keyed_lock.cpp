#include "core/keyed_lock.hpp"

namespace kivo {

void KeyedLocks::run(std::string_view key, const std::function<void()>& fn) {
  std::shared_ptr<std::mutex> lock;
  {
    std::lock_guard guard(registry_);
    auto& slot = locks_[std::string(key)];
    if (!slot) slot = std::make_shared<std::mutex>();
    lock = slot;
  }
  std::lock_guard guard(*lock);
  fn();
}

}  // namespace kivo
