// The step runner of long work: order, ending and going-on failures, stops, traces.
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime.hpp"
#include "core/work.hpp"

namespace kivo {
namespace {

// What the steps of the test saw and hand on.
struct Trail {
  std::vector<std::string> ran;
  // Borrowed, not owned, and null unless a test sets it. The steps made by stopping() dereference
  // it without a check, so a trail given to them must point at a live stop source.
  std::stop_source* stop = nullptr;
};

// The lambda keeps the name as a view, so the characters must outlive the step; the callers here
// pass string literals. The empty Status it returns counts as success.
Step<Trail> ok(std::string_view name) {
  return {name, [name](const WorkContext&, Trail& t) -> Status {
            t.ran.emplace_back(name);
            return {};
          }};
}
// The error text is built from the name: failing("b", ...) fails with "broken b", the text the
// table below expects in the result or in the status and trace lines.
Step<Trail> failing(std::string_view name, OnFailure on_failure, std::string_view status = {}) {
  return {name,
          [name](const WorkContext&, Trail& t) -> Status {
            t.ran.emplace_back(name);
            return fail("broken " + std::string(name));
          },
          on_failure, status};
}
// Requests the stop, then succeeds or fails.
Step<Trail> stopping(std::string_view name, bool fails, OnFailure on_failure = OnFailure::ends,
                     std::string_view status = {}) {
  return {name,
          [name, fails](const WorkContext&, Trail& t) -> Status {
            t.ran.emplace_back(name);
            // The stop is requested before the outcome is chosen, so whether the step succeeds or
            // fails, the stop is already there when it returns.
            t.stop->request_stop();
            if (fails) return fail("request cancelled");
            return {};
          },
          on_failure, status};
}

// Records the lines sent to the log and trace sinks. The lambdas made in context() capture this,
// so the object must stay where it is for as long as that context is used.
struct Captured {
  std::vector<std::string> status, trace;
  WorkContext context(std::stop_token stop) {
    return WorkContext{.log = [this](std::string l) { status.push_back(std::move(l)); },
                       .trace = [this](std::string l) { trace.push_back(std::move(l)); },
                       .stop = std::move(stop)};
  }
};

TEST(RunSteps, RunsInOrderAndEndsOrGoesOnByTheStepsRule) {
  struct Case {
    const char* what;
    Steps<Trail> steps;
    // Makes the stop request before run_steps is called, so that not even the first step may run.
    bool stop_first;
    Status result;
    std::vector<std::string> ran, status, trace;
  };
  // The rows fix when a stop counts: before a step starts and when a step fails, but not after the
  // last step has succeeded. A failure that goes on is always traced, while its status line
  // appears only when the step has a prefix: "не удалось: " and "broken a" give "не удалось:
  // broken a".
  const std::vector<Case> cases = {
      {"all succeed", {ok("a"), ok("b"), ok("c")}, false, {}, {"a", "b", "c"}, {}, {}},
      {"an ending failure keeps its text and runs nothing after it",
       {ok("a"), failing("b", OnFailure::ends), ok("c")},
       false,
       fail("broken b"),
       {"a", "b"},
       {},
       {"job: step b failed: broken b"}},
      {"a failure that goes on shows its status line",
       {failing("a", OnFailure::goes_on, "не удалось: "), ok("b")},
       false,
       {},
       {"a", "b"},
       {"не удалось: broken a"},
       {"job: step a failed, going on: broken a"}},
      {"a failure that goes on without a line",
       {failing("a", OnFailure::goes_on), ok("b")},
       false,
       {},
       {"a", "b"},
       {},
       {"job: step a failed, going on: broken a"}},
      {"stopped before the first step",
       {ok("a")},
       true,
       fail(std::string(WORK_STOPPED_TEXT)),
       {},
       {},
       {"job: stopped before step a"}},
      {"a stop between steps",
       {ok("a"), stopping("b", false), ok("c")},
       false,
       fail(std::string(WORK_STOPPED_TEXT)),
       {"a", "b"},
       {},
       {"job: stopped before step c"}},
      {"the last step succeeding after a stop completes the work", {stopping("a", false)}, false, {}, {"a"}, {}, {}},
      {"a failure after a stop counts as stopped, even for a step that goes on",
       {stopping("a", true, OnFailure::goes_on, "не удалось: "), ok("b")},
       false,
       fail(std::string(WORK_STOPPED_TEXT)),
       {"a"},
       {},
       {"job: stopped in step a (request cancelled)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A stop source cannot be reset once a stop is requested, so each case gets its own, with its
    // own sinks and trail.
    std::stop_source source;
    if (c.stop_first) source.request_stop();
    Captured seen;
    Trail trail{.stop = &source};
    EXPECT_EQ(run_steps(seen.context(source.get_token()), "job", c.steps, trail), c.result);
    EXPECT_EQ(trail.ran, c.ran);
    EXPECT_EQ(seen.status, c.status);
    EXPECT_EQ(seen.trace, c.trace);
  }
}

TEST(RunSteps, AnExceptionIsTracedAndReachesTheCaller) {
  Captured seen;
  Trail trail;
  // The throwing step does not record itself, so an empty trail.ran below proves that the step
  // after it did not run.
  const Steps<Trail> steps = {{"throws", [](const WorkContext&, Trail&) -> Status { throw std::runtime_error("x"); }},
                              ok("never")};
  EXPECT_THROW(run_steps(seen.context({}), "job", steps, trail), std::runtime_error);
  EXPECT_TRUE(trail.ran.empty());
  EXPECT_EQ(seen.trace, std::vector<std::string>{"job: step throws ended with an exception"});
}

TEST(WorkContext, DefaultsAreTheProcesssOwn) {
  const WorkContext ctx;
  EXPECT_EQ(ctx.root, data_dir());
  EXPECT_EQ(ctx.services, constants::current());
  // Addresses are compared, here and for runtime() below: the context must refer to the very same
  // object, not to an equal copy.
  EXPECT_EQ(ctx.facts, &host_facts());
  EXPECT_FALSE(ctx.stopped());
  EXPECT_EQ(&ctx.runtime(), &runtime());
  ctx.status("nobody listens");  // empty sinks are skipped
  ctx.report(1, 2, "nobody listens");

  // Declared before the context because the progress lambda writes to it by reference.
  std::vector<ProgressPayload> reports;
  const WorkContext listening{.progress = [&](const ProgressPayload& p) { reports.push_back(p); }};
  listening.report(3, 10, "скачиваю ресурсы...");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].value, 3);
  EXPECT_EQ(reports[0].maximum, 10);
  EXPECT_EQ(reports[0].status, "скачиваю ресурсы...");
}

}  // namespace
}  // namespace kivo
