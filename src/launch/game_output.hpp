#pragma once
// The game's output as log lines: bytes from one of its streams cut into lines, each
// read as UTF-8 (an ill-formed sequence shows as U+FFFD, so a line written in another
// code page still reaches the log and the stream goes on), trailing white space removed,
// empty lines dropped.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// How many bytes one read of a game stream takes at most.
inline constexpr std::size_t GAME_OUTPUT_BUFFER = 8192;

// "[игра] {line}" for one raw line (its line feed already removed, a carriage return
// before it still there), or none when nothing but white space remains.
std::optional<std::string> game_log_line(std::string_view raw);

// Collects bytes as they arrive and hands each complete line to `on_line`.
class GameOutputLines {
 public:
  explicit GameOutputLines(std::function<void(std::string)> on_line) : on_line_(std::move(on_line)) {}
  void feed(std::string_view bytes);
  // The end of the stream: a last piece without a line feed is a line too.
  void finish();

 private:
  void emit(std::string_view raw);
  std::function<void(std::string)> on_line_;
  std::string pending_;
};

}  // namespace kivo
