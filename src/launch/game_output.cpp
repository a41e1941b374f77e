#include "launch/game_output.hpp"

#include "core/text.hpp"
#include "launch/log4j_events.hpp"

namespace kivo {

std::optional<std::string> game_log_line(std::string_view raw) {
  std::string line = text::trim_end(text::utf8_lossy(raw));
  if (line.empty()) return std::nullopt;
  return "[игра] " + line;
}

void forward_game_output(platform::PipeReader pipe, LogSinkPtr sink, Runtime& rt) {
  rt.post_blocking([pipe = std::move(pipe), sink = std::move(sink)]() mutable {
    // Under the vendor's logging configuration the game writes its events as XML; the
    // reader gives them back as the game's own lines.
    Log4jEventReader events;
    auto send = [&sink](const std::vector<std::string>& lines) {
      for (const std::string& raw : lines)
        if (auto line = game_log_line(raw)) (*sink)(std::move(*line));
    };
    std::string raw;
    while (pipe.read_line(raw)) send(events.push(text::utf8_lossy(raw)));
    send(events.finish());
  });
}

}  // namespace kivo
