/*
 * Builds argument vectors and flattens one into a single line, where the first entry is only
 * wrapped in quotes and each later one goes through append_argument.
 */
#include "platform/command_line.hpp"

namespace kivo::platform {
namespace {

void append_argument(std::string& line, std::string_view arg) {
  bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  if (quote) line += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // The run's n backslashes are already in the line, so n + 1 more make 2n + 1 before the
      // quote: one becomes three.
      if (c == '"') line.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    line += c;
  }
  if (quote) {
    line.append(backslashes, '\\');
    line += '"';
  }
}

}  // namespace

std::vector<std::string> interpreter_argv(std::string_view command, const PlatformFacts& facts) {
  std::vector<std::string> argv = facts.command_interpreter;
  argv.emplace_back(command);
  return argv;
}

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i == 0) {
      line += '"' + argv[0] + '"';
      continue;
    }
    line += ' ';
    append_argument(line, argv[i]);
  }
  return line;
}

}  // namespace kivo::platform
