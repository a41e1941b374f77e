#include "launch/instance_command.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "platform/command_line.hpp"

namespace kivo {
namespace {

void add_stream_lines(std::vector<std::string>& out, std::string_view kind, std::string_view bytes) {
  std::string text = text::utf8_lossy(bytes);
  std::string_view rest = text;
  while (!rest.empty()) {
    auto lf = rest.find('\n');
    std::string line = text::trim_end(rest.substr(0, lf));
    if (!line.empty()) out.push_back(fmt::format("[{}] {}", kind, line));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
}

}  // namespace

std::vector<std::string> instance_command_report(std::string_view kind, const platform::CapturedRun& run) {
  std::vector<std::string> lines;
  add_stream_lines(lines, kind, run.out);
  add_stream_lines(lines, kind, run.err);
  if (run.exit_code != 0) lines.push_back(fmt::format("{}-команда завершилась с кодом {}", kind, run.exit_code));
  return lines;
}

asio::awaitable<void> run_instance_command(std::string command, std::filesystem::path game_dir, std::string kind,
                                           LogSinkPtr log, PlatformFacts facts) {
  std::string trimmed = text::trim(command);
  if (trimmed.empty()) co_return;
  (*log)(fmt::format("выполняю {}-команду инстанса...", kind));
  // Named first: g++ 12 mishandles temporaries built inside a co_await expression.
  platform::ProcessSpec spec{.argv = platform::interpreter_argv(trimmed, facts), .working_dir = std::move(game_dir)};
  auto run = co_await platform::run_captured_async(std::move(spec));
  if (!run) {
    (*log)(fmt::format("не удалось выполнить {}-команду: {}", kind, run.error()));
    co_return;
  }
  for (auto& line : instance_command_report(kind, *run)) (*log)(std::move(line));
}

}  // namespace kivo
