#include "core/transfers.hpp"

#include <algorithm>

#include "core/runtime.hpp"

namespace kivo {

// The hot path (taking a slot, claiming a job, ending it) uses atomics only; the mutex
// guards the list of batches and the waits. Whoever changes what a waiter waits for calls
// changed() afterwards, which takes the mutex only when someone waits.
struct TransferScheduler::Batch {
  Batch(std::size_t n, const std::function<void(std::size_t)>* f, std::stop_token s)
      : count(n), job(f), stop(std::move(s)) {}

  const std::size_t count;
  const std::function<void(std::size_t)>* const job;
  const std::stop_token stop;
  std::atomic<std::size_t> next{0};     // the next index to claim (may pass count)
  std::atomic<std::size_t> busy{0};     // claims in progress and jobs running
  std::atomic<std::size_t> started{0};  // jobs that ran
  std::atomic<bool> stopped{false};

  // True while a job of this batch may still start; a stop request ends that for good.
  bool open() {
    if (stopped.load()) return false;
    if (stop.stop_requested()) {
      stopped.store(true);
      return false;
    }
    return next.load() < count;
  }
  // Nothing left to start and nothing running: the caller may return. Its job function is
  // never called again: busy is raised before every claim, and a claim made once the batch
  // is closed finds nothing.
  bool finished() { return !open() && busy.load() == 0; }
};

TransferScheduler::TransferScheduler(BlockingPool& pool, std::size_t slots)
    : pool_(pool), slots_(std::max<std::size_t>(1, slots)) {}

TransferScheduler::~TransferScheduler() {
  std::unique_lock lock(mutex_);
  wait_until(lock, [this] { return lanes_ == 0; });
}

template <class Condition>
void TransferScheduler::wait_until(std::unique_lock<std::mutex>& lock, Condition condition) {
  ++waiting_;
  changed_.wait(lock, condition);
  --waiting_;
}

void TransferScheduler::changed() {
  if (waiting_.load() == 0) return;
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

bool TransferScheduler::take_slot() {
  for (std::size_t n = active_.load(); n < slots_;) {
    if (active_.compare_exchange_weak(n, n + 1)) return true;
  }
  return false;
}

void TransferScheduler::run_one(Batch& batch) {
  ++batch.busy;
  std::size_t index = 0;
  if (batch.open() && (index = batch.next++) < batch.count) {
    ++batch.started;
    try {
      (*batch.job)(index);
    } catch (...) {
      // A job that ended abnormally is passed over; the batch goes on.
    }
  }
  --batch.busy;
  --active_;
  changed();
}

TransferScheduler::Outcome TransferScheduler::run(std::size_t count, const std::function<void(std::size_t)>& job,
                                                  std::stop_token stop) {
  if (count == 0) return {};
  auto batch = std::make_shared<Batch>(count, &job, stop);
  // Wakes this caller when its batch is stopped while it waits for a slot. Made before the
  // lock is taken (it may run at once) and destroyed after it is released.
  std::stop_callback wake(stop, [this] {
    std::lock_guard guard(mutex_);
    changed_.notify_all();
  });
  {
    std::lock_guard lock(mutex_);
    batches_.push_back(batch);
    ++batch_count_;
    // Enough lanes for the jobs not started yet, counting this caller as one.
    std::size_t queued = 0;
    for (const auto& b : batches_) queued += b->open() ? b->count - std::min(b->count, b->next.load()) : 0;
    const std::size_t wanted = std::min(slots_, queued) - (queued > 0 ? 1 : 0);
    for (; lanes_ < wanted; ++lanes_) pool_.submit([this] { lane(); });
  }

  while (!batch->finished()) {
    if (batch->open() && take_slot()) {
      run_one(*batch);
      continue;
    }
    std::unique_lock lock(mutex_);
    wait_until(lock, [&] { return batch->finished() || (batch->open() && active_.load() < slots_); });
  }

  std::lock_guard lock(mutex_);
  std::erase(batches_, batch);
  --batch_count_;
  return {batch->started.load(), batch->stopped.load()};
}

std::shared_ptr<TransferScheduler::Batch> TransferScheduler::next_batch() {
  for (std::size_t k = 0; k < batches_.size(); ++k) {
    const auto& b = batches_[(turn_ + k) % batches_.size()];
    if (b->open()) {
      turn_ = (turn_ + k + 1) % batches_.size();
      return b;
    }
  }
  return nullptr;
}

void TransferScheduler::lane() {
  std::shared_ptr<Batch> batch;
  for (;;) {
    // Alone, a batch keeps its lanes without a look at the list; with others, the lanes
    // take turns between them after every job.
    if (batch == nullptr || batch_count_.load() > 1 || !batch->open()) {
      std::lock_guard lock(mutex_);
      batch = next_batch();
      if (batch == nullptr) {
        --lanes_;  // nothing left to start: the lane ends
        changed_.notify_all();
        return;
      }
    }
    if (take_slot()) {
      run_one(*batch);
      continue;
    }
    std::unique_lock lock(mutex_);
    wait_until(lock, [this] { return active_.load() < slots_ || next_batch() == nullptr; });
  }
}

}  // namespace kivo
