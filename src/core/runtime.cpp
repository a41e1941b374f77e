/*
 * Runs blocking jobs on detached threads started on demand, and owns an asio pool started on first
 * use. One mutex guards the job queue, the thread counts and the stop flag.
 */
#include "core/runtime.hpp"

#include <algorithm>

namespace kivo {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(std::max<std::size_t>(1, max_threads)), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  // Detached threads cannot be joined, so the count reaching zero stands in for it.
  all_done_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::submit(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  // A notified worker counts as idle until it retakes the lock, hence the comparison with the
  // queue length: with one idle worker, a second job queued before it wakes (1 < 2) starts a
  // thread.
  if (idle_ < queue_.size() && threads_ < max_threads_) {
    ++threads_;
    std::thread([this] { worker_loop(); }).detach();
  } else {
    wake_.notify_one();
  }
}

void BlockingPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // its captures die outside the lock
      lock.lock();
      continue;
    }
    // Tested only once the queue is empty, so jobs already queued still run during shutdown.
    if (stopping_) break;
    ++idle_;
    bool woke = wake_.wait_for(lock, keep_alive_, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woke) break;  // idle too long
  }
  --threads_;
  if (threads_ == 0) all_done_.notify_all();
}

Runtime::Runtime(std::size_t workers, std::size_t max_blocking)
    : worker_count_(workers ? workers : std::max(1u, std::thread::hardware_concurrency())),
      blocking_(max_blocking),
      transfers_(blocking_) {}

Runtime::~Runtime() {
  // Joined before the members are destroyed, so blocking_ outlives the handlers.
  if (workers_) {
    workers_->stop();
    workers_->join();
  }
}

asio::thread_pool& Runtime::workers() {
  std::call_once(workers_started_, [this] { workers_.emplace(worker_count_); });
  return *workers_;
}

Runtime& runtime() {
  // Deliberately never destroyed: at process exit running tasks end with the process
  // instead of being waited for.
  static Runtime* rt = new Runtime();
  return *rt;
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace kivo
