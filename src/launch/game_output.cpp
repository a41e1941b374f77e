#include "launch/game_output.hpp"

#include "core/text.hpp"

namespace kivo {

std::optional<std::string> game_log_line(std::string_view raw) {
  if (raw.ends_with('\r')) raw.remove_suffix(1);
  std::string line = text::trim_end(text::utf8_lossy(raw));
  if (line.empty()) return std::nullopt;
  return "[игра] " + line;
}

void GameOutputLines::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      pending_.append(bytes);
      return;
    }
    if (pending_.empty()) {
      emit(bytes.substr(0, lf));
    } else {
      pending_.append(bytes.substr(0, lf));
      emit(pending_);
      pending_.clear();
    }
    bytes.remove_prefix(lf + 1);
  }
}

void GameOutputLines::finish() {
  if (!pending_.empty()) emit(pending_);
  pending_.clear();
}

void GameOutputLines::emit(std::string_view raw) {
  if (auto line = game_log_line(raw)) on_line_(std::move(*line));
}

}  // namespace kivo
