/*
 * Holds the parts of the step runner that do not depend on the state type, and the helpers of the
 * context that steps receive. run_steps calls before_step, the step itself and then after_step,
 * whose failure ends the work; step_threw only leaves a trace line before the exception travels
 * on.
 */
#include "core/work.hpp"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "core/runtime.hpp"

namespace kivo {

void trace_to_stderr(std::string line) {
  // Shared by all callers, so lines from several threads come out one after another.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "kivo: %s\n", line.c_str());
  std::fflush(stderr);
}

Runtime& WorkContext::runtime() const {
  return rt != nullptr ? *rt : kivo::runtime();
}

void WorkContext::status(std::string line) const {
  if (log) log(std::move(line));
}

void WorkContext::report(std::int64_t value, std::int64_t maximum, std::string status_text) const {
  if (progress) progress(ProgressPayload{value, maximum, std::move(status_text)});
}

Status WorkContext::stop_failure() {
  return fail(std::string(WORK_STOPPED_TEXT));
}

namespace detail {

namespace {
void trace(const WorkContext& ctx, std::string line) {
  if (ctx.trace) ctx.trace(std::move(line));
}
}  // namespace

Status before_step(const WorkContext& ctx, std::string_view work, std::string_view step) {
  if (!ctx.stopped()) return {};
  trace(ctx, fmt::format("{}: stopped before step {}", work, step));
  return WorkContext::stop_failure();
}

Status after_step(const WorkContext& ctx, std::string_view work, std::string_view step, OnFailure on_failure,
                  std::string_view failure_status, Status outcome) {
  // Success is accepted even if a stop came during the step; the next before_step notices it.
  if (outcome) return {};
  // Tested before on_failure, so a stop also ends the work in a step marked goes_on.
  if (ctx.stopped()) {
    trace(ctx, fmt::format("{}: stopped in step {} ({})", work, step, outcome.error()));
    return WorkContext::stop_failure();
  }
  if (on_failure == OnFailure::ends) {
    trace(ctx, fmt::format("{}: step {} failed: {}", work, step, outcome.error()));
    return outcome;
  }
  trace(ctx, fmt::format("{}: step {} failed, going on: {}", work, step, outcome.error()));
  if (!failure_status.empty()) ctx.status(std::string(failure_status) + outcome.error());
  return {};
}

void step_threw(const WorkContext& ctx, std::string_view work, std::string_view step) {
  trace(ctx, fmt::format("{}: step {} ended with an exception", work, step));
}

}  // namespace detail
}  // namespace kivo
