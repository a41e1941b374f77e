#include "launch/game_output.hpp"

#include "core/text.hpp"

namespace kivo {

std::optional<std::string> game_log_line(std::string_view raw) {
  std::string line = text::trim_end(text::utf8_lossy(raw));
  if (line.empty()) return std::nullopt;
  return "[игра] " + line;
}

void forward_game_output(platform::PipeReader pipe, LogSinkPtr sink, Runtime& rt) {
  rt.post_blocking([pipe = std::move(pipe), sink = std::move(sink)]() mutable {
    std::string raw;
    while (pipe.read_line(raw)) {
      if (auto line = game_log_line(raw)) (*sink)(std::move(*line));
    }
  });
}

}  // namespace kivo
