#pragma once
// Long work: an install, a launch, a sign-in. Each is an ordered list of named steps,
// and every step is a function of one context value (what the whole operation reads:
// data folder, service table, platform facts, download region, where its lines and
// progress go, the stop token) and of the operation's own state (what the steps hand
// on to each other: a fetched document, an installed id, a working account).
//
//   struct Chain { std::string code; std::string token; };
//   const Steps<Chain> chain = {
//       {"code", read_code},                      // a failure ends the work with its text
//       {"token", trade_code},
//       {"refresh", refresh, OnFailure::goes_on,  // a failure is logged and the work goes on
//        "не удалось обновить токен: "},
//   };
//   Chain state;
//   Status st = run_steps(ctx, "sign-in", chain, state);
//
// The runner checks the stop token before every step, and a step that fails once a stop
// was requested counts as stopped: a stopped operation ends with WORK_STOPPED_TEXT. A step that fails (and every stop)
// is reported on the context's trace with the work's and the step's name, so a failure is found without changing what
// the page shows: the page sees the step's own error text and lines.
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/constants.hpp"
#include "core/events.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "platform/os_facts.hpp"

namespace kivo {

class ConfigState;
class Runtime;

// Where measured progress goes (value, maximum, status); callable from any thread.
using ProgressSink = std::function<void(const ProgressPayload&)>;

// The error text of an operation that a stop request ended.
inline constexpr std::string_view WORK_STOPPED_TEXT = "операция остановлена";

// The default trace: one line on the standard error output, "kivo: " before it.
void trace_to_stderr(std::string line);

// What one long operation reads besides its own arguments. A cheap value: a step that
// hands part of its work on (a launch to its install) passes a copy, changed where the
// callee must see less (no progress, say). Every member has a sound default, so
//   WorkContext{.mirror = settings.mirror, .log = *sink}
// is the context of an install in this process's data folder.
struct WorkContext {
  Path root = data_dir();                                                          // the data folder
  std::shared_ptr<const constants::ServiceTable> services = constants::current();  // taken once
  const PlatformFacts* facts = &host_facts();                                      // never null
  std::string mirror;               // the settings' download region ("ru" picks the mirror)
  LogSink log;                      // the page's status lines; empty: none
  ProgressSink progress;            // measured progress; empty: none
  LogSink trace = trace_to_stderr;  // the developer's lines: which step failed or stopped
  std::stop_token stop;             // a stop request ends the work between steps and inside transfers
  Runtime* rt = nullptr;            // the runtime whose blocking pool and transfers serve; null: the process's
  ConfigState* state = nullptr;     // the settings in memory, for steps that store into them

  bool stopped() const { return stop.stop_requested(); }
  // The runtime in use (rt, else the process's).
  Runtime& runtime() const;
  // One status line on `log`, when there is a log.
  void status(std::string line) const;
  // One progress report on `progress`, when there is a sink.
  void report(std::int64_t value, std::int64_t maximum, std::string status_text) const;
  // WORK_STOPPED_TEXT as a failure.
  static Status stop_failure();
};

// What a step's failure does to the work.
enum class OnFailure {
  ends,     // the work ends with the step's error text
  goes_on,  // the failure is traced (and shown when the step names a line) and the next step runs
};

template <class State>
struct Step {
  std::string_view name;  // short, lower case, unique in its list: "client-jar"
  std::function<Status(const WorkContext&, State&)> run;
  OnFailure on_failure = OnFailure::ends;
  // For a step that goes on: the status line its failure gives, this text followed by the
  // error's; empty: the failure shows no line.
  std::string_view failure_status = {};
};

template <class State>
using Steps = std::vector<Step<State>>;

namespace detail {
// Before a step: a failure (and a trace line) when the work was stopped.
Status before_step(const WorkContext& ctx, std::string_view work, std::string_view step);
// After a step: what the work does with its outcome (go on: success; end: the failure).
Status after_step(const WorkContext& ctx, std::string_view work, std::string_view step, OnFailure on_failure,
                  std::string_view failure_status, Status outcome);
// A step that threw: traced, then the exception goes on up.
void step_threw(const WorkContext& ctx, std::string_view work, std::string_view step);
}  // namespace detail

// Runs the steps in order over `ctx` and `state`. Result: success when every step ran
// (steps that go on may have failed), the first ending failure's text unchanged, or
// WORK_STOPPED_TEXT when a stop request came before a step started or before a step failed. `work` names
// the operation on the trace ("install 1.20.1"). An exception escaping a step ends the
// work and reaches the caller.
template <class State>
Status run_steps(const WorkContext& ctx, std::string_view work, const Steps<State>& steps, State& state) {
  for (const Step<State>& step : steps) {
    if (auto go = detail::before_step(ctx, work, step.name); !go) return go;
    Status outcome;
    try {
      outcome = step.run(ctx, state);
    } catch (...) {
      detail::step_threw(ctx, work, step.name);
      throw;
    }
    if (auto go = detail::after_step(ctx, work, step.name, step.on_failure, step.failure_status, std::move(outcome));
        !go) {
      return go;
    }
  }
  return {};
}

}  // namespace kivo
