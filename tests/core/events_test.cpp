/*
 * Drives emit_log and emit_progress into sinks that record or refuse, and compares the event name
 * and the exact JSON text handed over. Both calls take a shared handle to an EventSink and give
 * back a status; log_sink wraps such a handle in a callable whose callers see no failure. The last
 * test covers ownership of that handle.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/events.hpp"
#include "support/capture.hpp"

using kivo::test::CapturedEvent;
using kivo::test::CapturingSink;

TEST(Events, LogLinesArriveUnchanged) {
  struct Case {
    std::string line;
    std::string payload;
  };
  const std::vector<Case> cases = {
      {"", R"({"line":""})"},
      {"say \"hi\"", R"({"line":"say \"hi\""})"},
      {"C:\\games\\java.exe", R"({"line":"C:\\games\\java.exe"})"},
      {"a\tb", R"({"line":"a\tb"})"},
      {"bell\x07 esc\x1b nul", R"({"line":"bell\u0007 esc\u001b nul"})"},
      {"line\r\n", R"({"line":"line\r\n"})"},
      {"Загрузка библиотек — готово", R"({"line":"Загрузка библиотек — готово"})"},
      {"путь/с/слэшами", R"({"line":"путь/с/слэшами"})"},
  };
  for (const auto& c : cases) {
    auto sink = std::make_shared<CapturingSink>();
    ASSERT_TRUE(kivo::emit_log(sink, c.line));
    ASSERT_EQ(sink->events(), (std::vector<CapturedEvent>{{"log", c.payload}})) << c.line;
    // What the page parses back is the line itself.
    EXPECT_EQ(nlohmann::json::parse(sink->events()[0].payload)["line"], c.line);
  }
}

TEST(Events, ProgressKeepsKeyOrderAndNegativeNumbers) {
  auto sink = std::make_shared<CapturingSink>();
  ASSERT_TRUE(kivo::emit_progress(sink, {-1, -1, "Подготовка Java"}));
  ASSERT_TRUE(kivo::emit_progress(sink, {0, 0, "Игра завершена"}));
  // The extremes show that numbers go out as 64-bit integers and not through a double, which would
  // round 9223372036854775807.
  ASSERT_TRUE(kivo::emit_progress(sink, {INT64_MIN, INT64_MAX, ""}));
  EXPECT_EQ(sink->events(),
            (std::vector<CapturedEvent>{
                {"progress", R"({"value":-1,"maximum":-1,"status":"Подготовка Java"})"},
                {"progress", R"({"value":0,"maximum":0,"status":"Игра завершена"})"},
                {"progress", R"({"value":-9223372036854775808,"maximum":9223372036854775807,"status":""})"},
            }));
}

TEST(Events, SendWithoutHandleFailsAndSinkDropsFailure) {
  EXPECT_FALSE(kivo::emit_log(nullptr, "x"));
  auto sink = kivo::log_sink(nullptr);
  (*sink)("dropped without a word");  // must not throw or crash
}

class FailingSink : public kivo::EventSink {
 public:
  kivo::Status emit(std::string_view, std::string) override { return kivo::fail("window closed"); }
};

TEST(Events, FailedSendIsReported) {
  auto sink = std::make_shared<FailingSink>();
  auto r = kivo::emit_progress(sink, {1, 2, "x"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "window closed");
  (*kivo::log_sink(sink))("the sink drops it");
}

TEST(Events, LogSinkHoldsItsHandleAndServesManyThreads) {
  auto capture = std::make_shared<CapturingSink>();
  auto sink = kivo::log_sink(capture);
  std::weak_ptr<CapturingSink> weak = capture;
  capture.reset();  // the creator lets go
  ASSERT_FALSE(weak.expired()) << "the sink keeps its own copy of the handle";

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread holds its own copy of the shared callable. 8 threads of 100 lines make the 800
    // events expected below, so a lost line shows in the count.
    threads.emplace_back([sink, t] {
      for (int i = 0; i < 100; ++i) (*sink)("t" + std::to_string(t));
    });
  }
  for (auto& th : threads) th.join();
  auto events = weak.lock()->events();
  EXPECT_EQ(events.size(), 800u);
  for (const auto& e : events) EXPECT_EQ(e.name, "log");
  // The threads are joined and their copies gone, so this is the last holder.
  sink.reset();
  EXPECT_TRUE(weak.expired()) << "the handle goes with the last holder";
}
