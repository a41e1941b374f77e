// One line of the game's output as it becomes a log line: any bytes (another code page,
// broken UTF-8, control characters) give valid UTF-8 or nothing, never a blank line.
#include "launch/game_output.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::require;
  const auto line = kivo::game_log_line(kivo::fuzz::text_of(data, size));
  if (!line) return 0;
  require(kivo::text::is_valid_utf8(*line), "a log line is valid UTF-8");
  require(line->starts_with("[игра] ") && line->size() > std::string("[игра] ").size(), "a log line is never blank");
  return 0;
}
