/*
 * Checks that KeyedLocks::run makes work under one key take turns, lets other keys through, gives
 * up a wait on a stop request and frees the key after an exception. Threads and promises create
 * the contention, and counters or flags record what ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <stop_token>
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
    // A jthread joins when destroyed, so the end of this block waits for all eight threads before
    // most is read.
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

TEST(KeyedLocks, AStopEndsTheWaitAndAThrowingHolderReleasesTheKey) {
  KeyedLocks locks;
  std::promise<void> holding;
  std::promise<void> let_go;
  auto holder = std::async(std::launch::async, [&] {
    locks.run("runtime/jre-17", [&] {
      holding.set_value();
      let_go.get_future().wait();
    });
  });
  // Makes sure the key is taken before the waiter asks for it. The holder keeps it until let_go is
  // set, after the waiter has returned.
  holding.get_future().wait();
  std::stop_source stop;
  auto waiter = std::async(std::launch::async, [&] {
    return locks.run("runtime/jre-17", stop.get_token(), [] { ADD_FAILURE() << "ran although stopped"; });
  });
  stop.request_stop();
  EXPECT_FALSE(waiter.get());
  EXPECT_TRUE(locks.run("other", stop.get_token(), [] {})) << "a free key is taken, stop or not";
  let_go.set_value();
  holder.get();

  EXPECT_THROW(locks.run("runtime/jre-17", [] { throw std::runtime_error("boom"); }), std::runtime_error);
  bool ran = false;
  EXPECT_TRUE(locks.run("runtime/jre-17", std::stop_token(), [&] { ran = true; }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kivo
