#pragma once
// The one download scheduler of a runtime: every batch of transfers in the process (the
// objects of an asset index, the libraries of a document, a single client jar) shares
// TRANSFER_SLOTS slots, so two installs running at once still have at most eight
// transfers in flight between them.
//
//   auto done = runtime().transfers().run(objects.size(), [&](std::size_t i) { fetch(objects[i]); }, stop);
//   if (done.stopped) ...  // a stop request dropped the jobs that had not started
//
// Jobs run on the runtime's blocking pool (at most TRANSFER_SLOTS lanes shared by all
// batches) and on the calling thread, which works on its own batch while it waits, so a
// batch always makes progress even when the blocking pool is small. Batches take turns:
// while more than one runs, a lane takes its next job from the batch after the one it
// served last. A batch alone costs a few atomic operations per job, no lock.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace kivo {

class BlockingPool;

// How many transfers run at once in the whole process.
inline constexpr std::size_t TRANSFER_SLOTS = 8;

class TransferScheduler {
 public:
  explicit TransferScheduler(BlockingPool& pool, std::size_t slots = TRANSFER_SLOTS);
  ~TransferScheduler();  // waits for its lanes; no batch may still be running
  TransferScheduler(const TransferScheduler&) = delete;
  TransferScheduler& operator=(const TransferScheduler&) = delete;

  struct Outcome {
    std::size_t started = 0;  // jobs that ran
    bool stopped = false;     // a stop request dropped the jobs after them
  };

  // Runs job(0) ... job(count - 1), starting them in index order, each in one slot, and
  // returns when every started job has ended. Once `stop` is requested no further job of
  // this batch starts (jobs that run are expected to watch the same token). An exception
  // escaping a job ends only that job. Blocks the calling thread, which takes part; a job
  // must not run a batch of its own (it would hold a slot while waiting for another).
  Outcome run(std::size_t count, const std::function<void(std::size_t index)>& job, std::stop_token stop = {});

  std::size_t slots() const { return slots_; }

 private:
  struct Batch;
  void lane();
  std::shared_ptr<Batch> next_batch();  // under the lock: the next open batch in turn, or none
  bool take_slot();
  void run_one(Batch& batch);  // in a slot taken: claims and runs one job, then frees the slot
  void changed();              // wakes the waiters, if any
  template <class Condition>
  void wait_until(std::unique_lock<std::mutex>& lock, Condition condition);

  BlockingPool& pool_;
  const std::size_t slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Batch>> batches_;  // the running batches, in the order they came
  std::size_t turn_ = 0;                         // where the lanes look for the next job
  std::size_t lanes_ = 0;                        // lanes alive on the blocking pool
  std::atomic<std::size_t> batch_count_{0};      // batches_.size(), read without the lock
  std::atomic<std::size_t> active_{0};           // jobs in their slots
  std::atomic<std::size_t> waiting_{0};          // threads waiting for a change
};

}  // namespace kivo
