/*
 * Gives each key its own turn through a set of held names: a caller waits until its key is absent,
 * inserts it, runs fn without the mutex and erases it again.
 */
#include "core/keyed_lock.hpp"

namespace kivo {

void KeyedLocks::run(std::string_view key, const std::function<void()>& fn) {
  run(key, std::stop_token(), fn);
}

bool KeyedLocks::run(std::string_view key, std::stop_token stop, const std::function<void()>& fn) {
  std::string name(key);
  {
    std::unique_lock lock(mutex_);
    if (!released_.wait(lock, stop, [&] { return !held_.contains(name); })) return false;
    held_.insert(name);
  }
  struct Release {
    KeyedLocks& self;
    const std::string& name;
    ~Release() {
      {
        std::lock_guard lock(self.mutex_);
        self.held_.erase(name);
      }
      // Waiters for different keys share released_, so waking just one could pick the wrong key.
      self.released_.notify_all();
    }
  } release{*this, name};
  fn();
  return true;
}

}  // namespace kivo
