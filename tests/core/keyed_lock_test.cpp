#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/keyed_lock.hpp"

namespace kivo {
namespace {

TEST(KeyedLocks, SameKeyTakesTurnsOtherKeysDoNot) {
  KeyedLocks locks;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        locks.run("natives/1.20.1", [&] {
          int now = ++inside;
          most = std::max(most.load(), now);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          --inside;
        });
      });
    }
  }
  EXPECT_EQ(most.load(), 1);
  // A key held by this thread does not stop another key.
  bool ran = false;
  locks.run("a", [&] { locks.run("b", [&] { ran = true; }); });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kivo
