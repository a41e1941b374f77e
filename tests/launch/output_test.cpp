/*
 * Checks the path a game's output takes into the launcher's log: the bytes of a child's stdout and
 * stderr become lines marked [игра], log4j XML events among them become plain lines, and account
 * secrets are masked. The process tests start a shell, hand its pipes to forward_game_output and
 * collect the lines from a sink, waiting for a count before they compare. The event reader, the
 * single-line function and the censor are also driven directly, without a process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <cstdlib>
#include <ctime>

#include "launch/game_output.hpp"
#include "launch/log4j_events.hpp"
#include "launch/log_censor.hpp"

namespace kivo {
namespace {

using Lines = std::vector<std::string>;

// Collects what reaches a log sink, from any thread.
class Collected {
 public:
  // The sink holds a bare pointer to this object, so the Collected must outlive everything that
  // may still call the sink.
  LogSinkPtr sink() {
    return std::make_shared<const LogSink>([this](std::string line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    });
  }
  // The lines once `count` have arrived, or what came within the deadline.
  Lines wait_for(std::size_t count) {
    // The steady clock keeps the limit at 20 seconds even if the wall clock is set meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        // The lock ends with this block, before the sleep; held across it, it would keep the sink
        // from adding the very lines awaited.
        std::lock_guard lock(mutex_);
        if (lines_.size() >= count) return lines_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Past the deadline the partial list is returned, so the caller's comparison fails and shows
    // what did arrive instead of hanging.
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  Lines lines_;
};

// The script prints seven raw lines to stdout and five come out: the empty one and the one of
// three spaces are dropped. Trailing blanks and the \r go, while leading spaces and the tab stay.
// The byte that is not UTF-8 becomes U+FFFD, and "tail" is delivered although no line break
// follows it.
TEST(GameOutput, LinesOfBothStreams) {
  // printf's octal escapes: \351 is a Latin-1 e-acute, which is not UTF-8.
  auto child =
      platform::start_process({.argv = {"/bin/sh", "-c",
                                        "printf 'Hello\\r\\n  x  \\n\\n   \\n\\tcaf\\351 au lait\\nnext\\ntail'; "
                                        "printf 'on stderr\\n' >&2"}});
  ASSERT_TRUE(child) << child.error();
  Collected out, err;
  forward_game_output(child->take_stdout(), out.sink());
  forward_game_output(child->take_stderr(), err.sink());
  EXPECT_EQ(out.wait_for(5),
            (Lines{"[игра] Hello", "[игра]   x", "[игра] \tcaf\uFFFD au lait", "[игра] next", "[игра] tail"}));
  EXPECT_EQ(err.wait_for(1), (Lines{"[игра] on stderr"}));
  // A wait that fails reads as -1 here, so it cannot pass for a clean exit.
  EXPECT_EQ(child->wait().value_or(-1), 0);
}

// A line with nothing but blanks gives nullopt, not an empty marked line. The no-break space
// counts as a trailing blank although it takes two bytes in UTF-8, and the last case shows that
// valid Cyrillic bytes are kept as they are.
TEST(GameOutput, OneLine) {
  EXPECT_EQ(game_log_line("Hello"), "[игра] Hello");
  EXPECT_EQ(game_log_line("x\r"), "[игра] x");
  EXPECT_EQ(game_log_line("trailing nbsp\u00A0"), "[игра] trailing nbsp");
  EXPECT_EQ(game_log_line(" \t"), std::nullopt);
  EXPECT_EQ(game_log_line("\xD0\x9F\xD1\x80\xD0\xB8"), "[игра] При");
}

// Clock times in these tests are read in UTC.
class Log4jEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "UTC", 1);
    // The C library's zone data is refreshed from TZ here; setenv alone need not affect later
    // local-time conversions.
    tzset();
  }
  void TearDown() override {
    // An unset TZ and an empty one mean different things, so a variable that was absent is removed
    // again, not set to "".
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // Feeds the lines one by one, as a stream would. A push may return no line while an event is
  // open, or several once it closes; finish then gives up whatever is still held, which is how the
  // cut-off event in the table comes out.
  static Lines read_all(const Lines& input) {
    Log4jEventReader reader;
    Lines out;
    for (const std::string& line : input) {
      auto more = reader.push(line);
      out.insert(out.end(), more.begin(), more.end());
    }
    auto rest = reader.finish();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }

 private:
  std::optional<std::string> saved_;
};

// 1700000000000 ms is 22:13:20 UTC.
TEST_F(Log4jEvents, EventsBecomeTheGamesOwnLines) {
  struct Case {
    const char* name;
    Lines input;
    Lines expected;
  };
  // In the stack trace case the section ends with a line break before "]]>", hence the empty last
  // line expected. In the escapes case "]]>" cannot stand inside one CDATA section, so it is
  // split: "a]]" and ">b" join to "a]]>b". The timestamp "x" and the absent one both leave out the
  // clock part, &#1071; is Я, and the unknown &bogus; stays as written.
  const std::vector<Case> cases = {
      {"the vendor's layout, one event over three lines",
       {R"(<log4j:Event logger="ezb" timestamp="1700000000000" level="INFO" thread="Render thread">)",
        "  <log4j:Message><![CDATA[Setting user: Player]]></log4j:Message>", "</log4j:Event>"},
       {"[22:13:20] [Render thread/INFO]: Setting user: Player"}},
      {"lines around events pass unchanged",
       {"Picked up _JAVA_OPTIONS: -Xss4m",
        R"(<log4j:Event logger="a" timestamp="1700000001000" level="WARN" thread="main">)",
        "<log4j:Message><![CDATA[one]]></log4j:Message>", "</log4j:Event>", "printed by a mod",
        R"(<log4j:Event logger="a" timestamp="1700000002000" level="ERROR" thread="main">)",
        "<log4j:Message><![CDATA[two]]></log4j:Message>", "</log4j:Event>"},
       {"Picked up _JAVA_OPTIONS: -Xss4m", "[22:13:21] [main/WARN]: one", "printed by a mod",
        "[22:13:22] [main/ERROR]: two"}},
      {"a message holding markup and the closing tag is taken whole",
       {R"(<log4j:Event logger="a" timestamp="1700000000000" level="INFO" thread="Server thread">)",
        "<log4j:Message><![CDATA[<Steve> a & b </log4j:Event> ${jndi:ldap://x}]]></log4j:Message>", "</log4j:Event>"},
       {"[22:13:20] [Server thread/INFO]: <Steve> a & b </log4j:Event> ${jndi:ldap://x}"}},
      {"a message over several lines and a stack trace",
       {R"(<log4j:Event logger="a" timestamp="1700000000000" level="FATAL" thread="main">)",
        "<log4j:Message><![CDATA[Crash", "second line]]></log4j:Message>",
        "<log4j:Throwable><![CDATA[java.lang.IllegalStateException: boom", "\tat a.b(C.java:1)",
        "]]></log4j:Throwable>", "</log4j:Event>"},
       {"[22:13:20] [main/FATAL]: Crash", "second line", "java.lang.IllegalStateException: boom", "\tat a.b(C.java:1)",
        ""}},
      {"escaped attributes, a split section and a message without a section",
       {R"(<log4j:Event logger="a" timestamp="x" level="INFO" thread="Worker &amp; &#1071;">)",
        "<log4j:Message><![CDATA[a]]]]><![CDATA[>b]]></log4j:Message></log4j:Event>",
        R"(<log4j:Event logger="a" level="DEBUG" thread="t"><log4j:Message>1 &lt; 2 &amp;c &bogus;</log4j:Message>)",
        "</log4j:Event>"},
       {"[Worker & Я/INFO]: a]]>b", "[t/DEBUG]: 1 < 2 &c &bogus;"}},
      {"an event that never closes comes out as it was",
       {"before", R"(<log4j:Event logger="a" timestamp="1" level="INFO" thread="main">)",
        "<log4j:Message><![CDATA[cut off"},
       {"before", R"(<log4j:Event logger="a" timestamp="1" level="INFO" thread="main">)",
        "<log4j:Message><![CDATA[cut off"}},
      {"a line that only looks like an event's start",
       {"<log4j:Eventually not xml", "  text <log4j:Event in the middle"},
       {"<log4j:Eventually not xml", "  text <log4j:Event in the middle"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_all(c.input), c.expected) << c.name;
}

// The reader holds an open event only up to MAX_EVENT_BYTES, then returns all the held lines
// unchanged, so a runaway event neither grows without limit nor loses text.
TEST_F(Log4jEvents, AnEventTooLongToHoldPassesThrough) {
  Log4jEventReader reader;
  EXPECT_TRUE(reader.push(R"(<log4j:Event logger="a" timestamp="1" level="INFO" thread="main">)").empty());
  const std::string chunk(64 * 1024, 'x');
  Lines out;
  // The bound of 40 chunks, 2.5 MiB in all, ends the loop even if the reader never lets go.
  for (int i = 0; out.empty() && i < 40; ++i) out = reader.push(chunk);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), R"(<log4j:Event logger="a" timestamp="1" level="INFO" thread="main">)");
  // The start line, the chunks that fit whole into the limit at 65537 bytes each (64 KiB and a
  // line break), and the one chunk that goes over it.
  EXPECT_EQ(out.size(), 1 + Log4jEventReader::MAX_EVENT_BYTES / (chunk.size() + 1) + 1);
  EXPECT_EQ(reader.push("after"), Lines{"after"});
}

// The shell's printf repeats its format for each argument, so each becomes a line. The last one
// opens an event that the end of the stream cuts off, and it must still arrive as the third line.
TEST_F(Log4jEvents, TheGamesStreamArrivesAsItsLines) {
  auto child = platform::start_process(
      {.argv = {"/bin/sh", "-c",
                "printf '%s\n' 'early' '<log4j:Event logger=\"a\" timestamp=\"1700000000000\" "
                "level=\"INFO\" thread=\"main\">' '<log4j:Message><![CDATA[Hello]]></log4j:Message>' "
                "'</log4j:Event>' '<log4j:Event logger=\"a\"'"}});
  ASSERT_TRUE(child) << child.error();
  Collected out;
  forward_game_output(child->take_stdout(), out.sink());
  EXPECT_EQ(out.wait_for(3),
            (Lines{"[игра] early", "[игра] [22:13:20] [main/INFO]: Hello", "[игра] <log4j:Event logger=\"a\""}));
  EXPECT_EQ(child->wait().value_or(-1), 0);
}

// Only the token and the refresh token count as secrets. The offline token "0" must not, or every
// zero in the log would be masked, as in "exit code 0".
TEST(LogCensor, SecretsNeverPass) {
  Account a;
  a.token = "eyJhbGciOi.secret.token";
  a.refresh_token = "M.R3_refresh-token";
  a.uuid = "uuid-is-not-secret";
  std::vector<std::string> secrets = account_secrets(a);
  EXPECT_EQ(secrets.size(), 2u);
  EXPECT_EQ(censor_secrets("--accessToken eyJhbGciOi.secret.token --uuid uuid-is-not-secret", secrets),
            "--accessToken <скрыто> --uuid uuid-is-not-secret");
  EXPECT_EQ(censor_secrets("M.R3_refresh-tokenM.R3_refresh-token", secrets), "<скрыто><скрыто>");

  Account offline;
  offline.token = "0";
  EXPECT_TRUE(account_secrets(offline).empty());
  EXPECT_EQ(censor_secrets("exit code 0", account_secrets(offline)), "exit code 0");

  // One secret inside another: the longer one is masked whole.
  EXPECT_EQ(censor_secrets("abcdefgh-ijkl", {"abcdefgh", "abcdefgh-ijkl"}), "<скрыто>");

  std::vector<std::string> got;
  auto censor = std::make_shared<SecretCensor>();
  censor->add(a);
  LogSink sink = censoring_log_sink([&](std::string line) { got.push_back(std::move(line)); }, censor);
  sink("[игра] token=eyJhbGciOi.secret.token");
  Account refreshed = a;
  refreshed.token = "fresh-token-after-refresh";
  // The sink was made before this call and still masks the new token, because it shares the
  // censor. Adding the refreshed account does not drop the old token, which may still turn up in
  // output.
  censor->add(refreshed);
  sink("old eyJhbGciOi.secret.token new fresh-token-after-refresh");
  EXPECT_EQ(got, (std::vector<std::string>{"[игра] token=<скрыто>", "old <скрыто> new <скрыто>"}));
}

}  // namespace
}  // namespace kivo
