// The download scheduler: one bound for every batch in the process, stops, small pools.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "support/poll.hpp"

#include "core/runtime.hpp"
#include "core/transfers.hpp"

namespace kivo {
namespace {

using test::eventually;
using namespace std::chrono_literals;

// A door that jobs wait at until the test opens it (or ten seconds pass).
class Gate {
 public:
  // The gate stays open once opened, so jobs that arrive later pass without waiting.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // The result of the wait is ignored on purpose: after ten seconds the job goes on, so a failed
  // test ends instead of hanging.
  void pass() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 10s, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Counts jobs in their slots and the most seen at once.
struct InFlight {
  std::atomic<int> now{0}, most{0};
  // Raises the maximum without a lock. A failed exchange reloads m, and the loop goes on only
  // while n is larger: with n = 3 and m = 1, if another thread stores 2 first, the retry compares
  // 3 with 2, but if it stores 4 the loop ends.
  void enter() {
    int n = ++now;
    for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
    }
  }
  void leave() { --now; }
};

TEST(TransferScheduler, TwoBatchesShareOneBound) {
  BlockingPool pool;
  TransferScheduler scheduler(pool, 3);
  InFlight flight;
  Gate gate;
  std::atomic<int> ran_a{0}, ran_b{0};
  // run blocks its caller until the batch is over, so each batch gets its own thread and the two
  // really overlap.
  auto batch = [&](std::atomic<int>& ran) {
    return std::async(std::launch::async, [&] {
      return scheduler.run(12, [&](std::size_t) {
        flight.enter();
        gate.pass();
        ++ran;
        flight.leave();
      });
    });
  };
  auto a = batch(ran_a);
  auto b = batch(ran_b);
  // The closed gate holds the first jobs in their slots. Reaching 3 shows that the slots fill up,
  // and the check of the maximum at the end shows that 24 jobs from two batches never went above
  // it.
  ASSERT_TRUE(eventually([&] { return flight.now == 3; }));
  gate.open();
  EXPECT_EQ(a.get().started, 12u);
  EXPECT_EQ(b.get().started, 12u);
  EXPECT_EQ(ran_a, 12);
  EXPECT_EQ(ran_b, 12);
  EXPECT_EQ(flight.most, 3);
}

TEST(TransferScheduler, AStopStartsNothingMore) {
  BlockingPool pool;
  TransferScheduler scheduler(pool, 2);
  std::stop_source stop;
  std::atomic<int> ran{0};
  auto outcome = scheduler.run(
      50,
      [&](std::size_t i) {
        ++ran;
        if (i == 0) stop.request_stop();
        // Keeps a job in its slot until the stop is requested. Otherwise the second slot could run
        // through many quick jobs before job 0 asks for the stop, and the bound of 2 below would
        // not hold.
        eventually([&] { return stop.stop_requested(); });
      },
      stop.get_token());
  EXPECT_TRUE(outcome.stopped);
  // The count of started jobs matches those that ran, so a job that got its slot is finished and
  // not dropped.
  EXPECT_EQ(outcome.started, static_cast<std::size_t>(ran.load()));
  EXPECT_LE(ran, 2);
  // The token is already stopped here, so not one of the five jobs starts.
  EXPECT_EQ(scheduler
                .run(
                    5, [&](std::size_t) { ++ran; }, stop.get_token())
                .started,
            0u);
}

TEST(TransferScheduler, AStoppedBatchWaitingForASlotReturnsAtOnce) {
  BlockingPool pool;
  TransferScheduler scheduler(pool, 1);
  Gate gate;
  std::atomic<bool> holding{false};
  auto busy = std::async(std::launch::async, [&] {
    return scheduler.run(1, [&](std::size_t) {
      holding = true;
      gate.pass();
    });
  });
  // The only slot must be taken before the second batch begins, or that batch could run its jobs
  // at once.
  ASSERT_TRUE(eventually([&] { return holding.load(); }));
  std::stop_source stop;
  auto waiting = std::async(std::launch::async, [&] {
    return scheduler.run(
        3, [](std::size_t) {}, stop.get_token());
  });
  // The stop may come before or after the other thread starts to wait; both orders must give the
  // same outcome.
  stop.request_stop();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the stop wakes a caller that waits for a slot";
  auto outcome = waiting.get();
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.started, 0u);
  // Opened only after the checks, so the stopped batch cannot have returned because the slot
  // became free.
  gate.open();
  EXPECT_EQ(busy.get().started, 1u);
}

TEST(TransferScheduler, TheCallerFinishesItsBatchWhenThePoolHasNoThreadToSpare) {
  BlockingPool pool(1);
  Gate gate;
  pool.submit([&] { gate.pass(); });  // the pool's only thread is taken
  TransferScheduler scheduler(pool, 4);
  std::atomic<int> ran{0};
  // All 20 jobs finish while the gate is still closed, so the calling thread has to run them
  // itself.
  EXPECT_EQ(scheduler.run(20, [&](std::size_t) { ++ran; }).started, 20u);
  EXPECT_EQ(ran, 20);
  gate.open();
}

TEST(TransferScheduler, AThrowingJobEndsOnlyItself) {
  BlockingPool pool;
  TransferScheduler scheduler(pool);
  std::atomic<int> ran{0};
  auto outcome = scheduler.run(30, [&](std::size_t i) {
    ++ran;
    // Half of the 30 jobs throw. The exception does not come out of run, each job still counts as
    // started, and the batch is not marked as stopped.
    if (i % 2 == 0) throw std::runtime_error("one bad job");
  });
  EXPECT_EQ(outcome.started, 30u);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(ran, 30);
  EXPECT_EQ(scheduler.slots(), TRANSFER_SLOTS);
}

}  // namespace
}  // namespace kivo
