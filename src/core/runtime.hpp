#pragma once
// The asynchronous runtime: a worker pool (one thread per logical processor, started with
// the first task) that runs the asynchronous commands as coroutine tasks, a separate pool
// for blocking work (curl transfers, process waits, pipe reads) so that such work never
// starves the workers, and the download scheduler (core/transfers.hpp) on that pool.
//
//   runtime().spawn(task());                                // detached task on the workers
//   auto r = co_await run_blocking([] { return fetch(); }); // inside a task: block elsewhere
//   co_await sleep_for(std::chrono::seconds(5));            // timer
//
// A race between two waits: asio/experimental/awaitable_operators.hpp, `co_await (a || b)`.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "core/transfers.hpp"

namespace kivo {

// Threads for work that blocks. A job runs on an idle thread, or on a new one while fewer
// than `max_threads` exist; otherwise it waits in the queue. Idle threads end after a while.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512, std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~BlockingPool();  // finishes the queued jobs' threads: waits for running jobs
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(std::move_only_function<void()> job);

 private:
  void worker_loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_done_;
  std::deque<std::move_only_function<void()>> queue_;
  std::size_t max_threads_;
  std::chrono::milliseconds keep_alive_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

class Runtime {
 public:
  // workers == 0: one per logical processor.
  explicit Runtime(std::size_t workers = 0, std::size_t max_blocking = 512);
  ~Runtime();  // stops the workers and waits for them
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The workers start with the first use of their executor, so that a program that only
  // blocks (an install run from a tool) has no idle threads.
  asio::any_io_executor executor() { return workers().get_executor(); }
  std::size_t worker_count() const { return worker_count_; }
  BlockingPool& blocking() { return blocking_; }
  // The download scheduler: every batch of transfers run with this runtime shares its slots.
  TransferScheduler& transfers() { return transfers_; }

  // Runs a coroutine as a detached task on the workers. An exception that escapes it is dropped.
  void spawn(asio::awaitable<void> task) { asio::co_spawn(executor(), std::move(task), asio::detached); }
  // Runs a plain function on a worker thread.
  template <class F>
  void post(F&& f) {
    asio::post(executor(), std::forward<F>(f));
  }
  // Runs a plain function on the blocking pool (fire and forget).
  void post_blocking(std::move_only_function<void()> f) { blocking_.submit(std::move(f)); }

 private:
  asio::thread_pool& workers();

  std::size_t worker_count_;
  std::once_flag workers_started_;
  std::optional<asio::thread_pool> workers_;
  BlockingPool blocking_;
  TransferScheduler transfers_;  // its lanes run on blocking_, so it ends first
};

// The process's runtime, started on first use and never torn down (tasks that still run
// when the process exits simply end with it).
Runtime& runtime();

namespace detail {

template <class R>
using BlockingBox = std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>>;

// Starts `f` on the blocking pool; the returned operation completes on the awaiting task's
// executor once `f` has stored its result in `box`. Kept out of the coroutine body itself:
// g++ 12 miscompiles lambdas with captures inside a co_await expression.
template <class F>
auto start_blocking(Runtime& rt, F f, std::shared_ptr<BlockingBox<std::invoke_result_t<F>>> box);

}  // namespace detail

// Inside a task: runs `f` on the blocking pool of `rt` and resumes on the task's executor
// with its result (or its exception).
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(Runtime& rt, F f) {
  using R = std::invoke_result_t<F>;
  auto box = std::make_shared<detail::BlockingBox<R>>();
  co_await detail::start_blocking(rt, std::move(f), box);
  if constexpr (!std::is_void_v<R>) co_return std::move(**box);
}

template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(F f) {
  co_return co_await run_blocking(runtime(), std::move(f));
}

namespace detail {

template <class F>
struct StartBlocking {
  using R = std::invoke_result_t<F>;
  Runtime* rt;
  F f;
  std::shared_ptr<BlockingBox<R>> box;

  template <class Handler>
  void operator()(Handler handler) {
    rt->blocking().submit([f = std::move(f), box = std::move(box), handler = std::move(handler)]() mutable {
      std::exception_ptr caught;
      try {
        if constexpr (std::is_void_v<R>) {
          f();
        } else {
          box->emplace(f());
        }
      } catch (...) {
        caught = std::current_exception();
      }
      auto ex = asio::get_associated_executor(handler);
      asio::post(ex, [handler = std::move(handler), caught]() mutable { std::move(handler)(caught); });
    });
  }
};

template <class F>
auto start_blocking(Runtime& rt, F f, std::shared_ptr<BlockingBox<std::invoke_result_t<F>>> box) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
      StartBlocking<F>{&rt, std::move(f), std::move(box)}, asio::use_awaitable);
}

}  // namespace detail

// Inside a task: waits without holding a thread.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d);

// Bounds how many pieces of blocking work run at once (for example 8 downloads). Use it on
// the blocking pool, never on a worker thread: acquiring blocks the calling thread.
class Semaphore {
 public:
  explicit Semaphore(std::ptrdiff_t permits) : sem_(permits) {}
  class Permit {
   public:
    explicit Permit(Semaphore& s) : s_(&s) { s_->sem_.acquire(); }
    Permit(Permit&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (s_) s_->sem_.release();
    }

   private:
    Semaphore* s_;
  };
  Permit acquire() { return Permit(*this); }

 private:
  std::counting_semaphore<1 << 20> sem_;
};

}  // namespace kivo
