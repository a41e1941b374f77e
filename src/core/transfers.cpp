#include "core/transfers.hpp"

#include <algorithm>

#include "core/runtime.hpp"

namespace kivo {

struct TransferScheduler::Batch {
  std::size_t count;
  const std::function<void(std::size_t)>* job;
  std::stop_token stop;
  std::size_t next = 0;     // the next index to start
  std::size_t running = 0;  // jobs of this batch in their slots
  bool stopped = false;

  // True while a job of this batch may start; a stop request ends that for good.
  bool has_work() {
    if (!stopped && next < count && stop.stop_requested()) stopped = true;
    return !stopped && next < count;
  }
  bool finished() { return running == 0 && !has_work(); }
};

TransferScheduler::TransferScheduler(BlockingPool& pool, std::size_t slots)
    : pool_(pool), slots_(std::max<std::size_t>(1, slots)) {}

TransferScheduler::~TransferScheduler() {
  std::unique_lock lock(mutex_);
  while (lanes_ > 0) wait(lock);
}

void TransferScheduler::wait(std::unique_lock<std::mutex>& lock) {
  ++waiting_;
  changed_.wait(lock);
  --waiting_;
}

TransferScheduler::Outcome TransferScheduler::run(std::size_t count, const std::function<void(std::size_t)>& job,
                                                  std::stop_token stop) {
  if (count == 0) return {};
  Batch batch{.count = count, .job = &job, .stop = stop};
  // Wakes this caller when its batch is stopped while it waits for a slot. Made before the
  // lock is taken (it may run at once) and destroyed after it is released.
  std::stop_callback wake(stop, [this] {
    std::lock_guard guard(mutex_);
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  batches_.push_back(&batch);

  // Enough lanes for the jobs not started yet, counting this caller as one.
  std::size_t queued = 0;
  for (Batch* b : batches_) queued += b->has_work() ? b->count - b->next : 0;
  const std::size_t wanted = std::min(slots_, queued) - (queued > 0 ? 1 : 0);
  for (; lanes_ < wanted; ++lanes_) pool_.submit([this] { lane(); });

  while (!batch.finished()) {
    if (active_ < slots_ && batch.has_work()) {
      run_job(lock, batch);
    } else {
      wait(lock);
    }
  }
  std::erase(batches_, &batch);
  return {batch.next, batch.stopped};
}

TransferScheduler::Batch* TransferScheduler::next_batch() {
  for (std::size_t k = 0; k < batches_.size(); ++k) {
    Batch* b = batches_[(turn_ + k) % batches_.size()];
    if (b->has_work()) {
      turn_ = (turn_ + k + 1) % batches_.size();
      return b;
    }
  }
  return nullptr;
}

void TransferScheduler::run_job(std::unique_lock<std::mutex>& lock, Batch& batch) {
  const std::size_t index = batch.next++;
  ++active_;
  ++batch.running;
  lock.unlock();
  try {
    (*batch.job)(index);
  } catch (...) {
    // A job that ended abnormally is passed over; the batch goes on.
  }
  lock.lock();
  --active_;
  --batch.running;
  if (waiting_ > 0) changed_.notify_all();
}

void TransferScheduler::lane() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (active_ >= slots_) {
      wait(lock);
      continue;
    }
    Batch* batch = next_batch();
    if (batch == nullptr) break;  // nothing left to start: the lane ends
    run_job(lock, *batch);
  }
  --lanes_;
  if (waiting_ > 0) changed_.notify_all();
}

}  // namespace kivo
