#pragma once
// The short-lived thread on which start-up builds the application context.
#include <cstddef>
#include <functional>

#include "core/result.hpp"
#include "platform/shell/app_context.hpp"

namespace kivo::shell {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Runs `work` on a new thread with a reserved stack of `stack_bytes` and waits for it.
// Fails with "unable to create thread with 8MiB stack: " and the system's error when
// the thread cannot be started.
Status run_on_own_stack(std::size_t stack_bytes, const std::function<void()>& work);

// Builds the context on the 8 MiB context thread. A fault while building fails with
// "the application context failed during its creation" (and what was thrown).
Result<AppContext> build_context_on_thread(const std::function<AppContext()>& build = build_app_context);

}  // namespace kivo::shell
