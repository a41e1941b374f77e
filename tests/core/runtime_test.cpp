/*
 * Exercises the runtime that runs coroutines on worker threads and moves blocking jobs to other
 * threads. Results come back through promises, and the tests wait on them with a 10 second limit.
 * Several tests fix a single worker, so that a job blocking it would be noticed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include "core/runtime.hpp"

namespace {

template <class T>
T get(std::future<T>& f) {
  EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return f.get();
}

TEST(Runtime, OneWorkerPerLogicalProcessor) {
  kivo::Runtime rt;
  // hardware_concurrency may return 0 when the number is unknown, and one worker is still needed
  // then.
  EXPECT_EQ(rt.worker_count(), std::max(1u, std::thread::hardware_concurrency()));
}

asio::awaitable<void> blocking_task(kivo::Runtime& rt, std::promise<std::string>& out) {
  auto worker = std::this_thread::get_id();
  auto job = [worker] {
    // Throwing here turns a job run on the coroutine's own thread into a visible failure instead
    // of a silent stall.
    if (std::this_thread::get_id() == worker) throw std::runtime_error("ran on the worker");
    return std::string("done");
  };
  auto value = co_await kivo::run_blocking(rt, job);
  auto failing = []() -> std::string { throw std::runtime_error("boom"); };
  std::string error;
  // The exception thrown in the job must surface at the co_await, in the coroutine, and not end
  // the thread that ran it.
  try {
    co_await kivo::run_blocking(rt, failing);
  } catch (const std::exception& e) {
    error = e.what();
  }
  co_await kivo::sleep_for(std::chrono::milliseconds(1));
  out.set_value(value + "/" + error);
}

TEST(Runtime, RunBlockingElsewhereWithResultOrException) {
  kivo::Runtime rt{1, 4};
  std::promise<std::string> p;
  auto f = p.get_future();
  rt.spawn(blocking_task(rt, p));
  EXPECT_EQ(get(f), "done/boom");
}

// Each job holds its thread at the latch until all 24 have arrived. A pool that stopped growing at
// fewer threads would never release any of them, and the wait below would time out.
TEST(Runtime, BlockingPoolGrowsSoThatWaitingJobsDoNotStarveEachOther) {
  kivo::Runtime rt{1, 64};
  constexpr int kJobs = 24;  // all must run at once to get past the latch
  std::latch all(kJobs);
  std::promise<void> done;
  std::atomic<int> finished{0};
  for (int i = 0; i < kJobs; ++i) {
    rt.post_blocking([&] {
      all.arrive_and_wait();
      if (++finished == kJobs) done.set_value();
    });
  }
  auto f = done.get_future();
  EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Runtime, SemaphoreBoundsConcurrentWork) {
  kivo::Runtime rt{1, 32};
  kivo::Semaphore sem(3);
  std::atomic<int> now{0}, peak{0}, finished{0};
  std::promise<void> done;
  constexpr int kJobs = 16;
  for (int i = 0; i < kJobs; ++i) {
    rt.post_blocking([&] {
      auto permit = sem.acquire();
      int n = ++now;
      int p = peak.load();
      // A failed exchange loads the current peak into p, so the loop ends once another thread has
      // stored a value at least as high. With n = 2 and p = 1, finding 3 there makes p 3 and
      // stops.
      while (n > p && !peak.compare_exchange_weak(p, n)) {
      }
      // Sleeping while holding the permit gives the other jobs time to overlap.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // The count drops before the permit is released at the end of the lambda, so it never
      // exceeds the number of permits in use.
      --now;
      if (++finished == kJobs) done.set_value();
    });
  }
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LE(peak.load(), 3);
  EXPECT_GE(peak.load(), 1);
}

}  // namespace
