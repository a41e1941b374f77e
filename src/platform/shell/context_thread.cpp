/*
 * Runs one function on a new thread and blocks the caller until it has ended. The builder's result
 * and fault text live in the caller's frame and are written through references, which holds only
 * because the join comes before they are read or go out of scope. build_context_on_thread catches
 * inside the function it passes, since an exception escaping thread_main would end the process.
 */
#include "platform/shell/context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

namespace kivo::shell {

namespace {

struct ThreadWork {
  const std::function<void()>* work;
};

void* thread_main(void* arg) {
  (*static_cast<ThreadWork*>(arg)->work)();
  return nullptr;
}

}  // namespace

Status run_on_own_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  const auto failed = [](int code) {
    return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(code));
  };
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr)) return failed(rc);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  ThreadWork data{&work};
  // Skipped when the stack size was refused, so `rc` keeps the first error.
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &data);
  pthread_attr_destroy(&attr);
  if (rc != 0) return failed(rc);
  pthread_join(thread, nullptr);
  return {};
}

Result<AppContext> build_context_on_thread(const std::function<AppContext()>& build) {
  std::optional<AppContext> context;
  std::string fault;
  auto started = run_on_own_stack(CONTEXT_THREAD_STACK, [&] {
    try {
      context = build();
    } catch (const std::exception& e) {
      fault = e.what();
    } catch (...) {
      fault = "unknown fault";
    }
  });
  if (!started) return fail(started.error());
  if (!context) return fail("the application context failed during its creation: " + fault);
  return std::move(*context);
}

}  // namespace kivo::shell
