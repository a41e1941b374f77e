// The interpreter form of a user's command on both systems, and Windows command lines.
#include "platform/command_line.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace kivo::platform {
namespace {

using Argv = std::vector<std::string>;

TEST(CommandLine, TheInterpreterOfEachSystemGetsTheWholeTextAsOneArgument) {
  EXPECT_EQ(interpreter_argv("echo ready && exit 3", windows_facts()), (Argv{"cmd", "/C", "echo ready && exit 3"}));
  EXPECT_EQ(interpreter_argv("echo ready && exit 3", linux_facts()), (Argv{"/bin/sh", "-c", "echo ready && exit 3"}));
  // With no system given, the form for the running one is used. Output "ready" together with code
  // 3 shows that the shell parsed the whole text, "&&" included.
  auto run = run_captured({.argv = interpreter_argv("echo ready && exit 3")});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "ready\n");
  EXPECT_EQ(run->exit_code, 3);
}

TEST(CommandLine, WindowsQuoting) {
  struct Case {
    Argv argv;
    std::string line;
  };
  const std::vector<Case> cases{
      {{"cmd", "/C", "echo ready"}, R"("cmd" /C "echo ready")"},
      {{"cmd", "/C", "exit 3"}, R"("cmd" /C "exit 3")"},
      {{"cmd", "/C", ""}, R"("cmd" /C "")"},
      {{"cmd", "/C", "plain"}, R"("cmd" /C plain)"},
      {{"cmd", "/C", "tab\there"}, "\"cmd\" /C \"tab\there\""},
      {{"cmd", "/C", R"(say "hi")"}, R"("cmd" /C "say \"hi\"")"},
      {{"cmd", "/C", R"(a\"b)"}, R"("cmd" /C a\\\"b)"},
      {{"cmd", "/C", R"(C:\a b\)"}, R"("cmd" /C "C:\a b\\")"},
      {{"cmd", "/C", R"(C:\ab\)"}, R"("cmd" /C C:\ab\)"},
      {{"cmd", "/C", R"(C:\a b\\)"}, R"("cmd" /C "C:\a b\\\\")"},
      {{"C:\\Program Files\\Java\\bin\\java.exe", "-version"}, R"("C:\Program Files\Java\bin\java.exe" -version)"},
      {{"cmd"}, R"("cmd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_command_line(c.argv), c.line) << c.line;
}

}  // namespace
}  // namespace kivo::platform
