#pragma once
// Runs one coroutine task on the process's runtime and blocks the test until it has
// finished, with a deadline: a task that hangs fails the test instead of hanging it.
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>

#include "core/runtime.hpp"

namespace kivo::test {

template <class T>
T run_task(asio::awaitable<T> task, std::chrono::seconds deadline = std::chrono::seconds(60)) {
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  asio::co_spawn(runtime().executor(), std::move(task), [done](std::exception_ptr e, T value) {
    if (e) {
      done->set_exception(e);
    } else {
      done->set_value(std::move(value));
    }
  });
  if (result.wait_for(deadline) != std::future_status::ready) throw std::runtime_error("task did not finish in time");
  return result.get();
}

inline void run_task(asio::awaitable<void> task, std::chrono::seconds deadline = std::chrono::seconds(60)) {
  auto done = std::make_shared<std::promise<void>>();
  auto result = done->get_future();
  asio::co_spawn(runtime().executor(), std::move(task), [done](std::exception_ptr e) {
    if (e) {
      done->set_exception(e);
    } else {
      done->set_value();
    }
  });
  if (result.wait_for(deadline) != std::future_status::ready) throw std::runtime_error("task did not finish in time");
  result.get();
}

}  // namespace kivo::test
