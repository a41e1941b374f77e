#pragma once
// The game's output as log lines: each line of one of its streams read as UTF-8 (an
// ill-formed sequence shows as U+FFFD, so a line written in another code page still
// reaches the log and the stream goes on), trailing white space removed, empty lines
// dropped.
#include <optional>
#include <string>
#include <string_view>

#include "core/events.hpp"
#include "core/runtime.hpp"
#include "platform/process.hpp"

namespace kivo {

// "[игра] {line}" for one line of output (without its line feed), or none when
// nothing but white space remains.
std::optional<std::string> game_log_line(std::string_view raw);

// Reads `pipe` to its end on the blocking pool of `rt`, sending each line to `sink`; log
// events the game writes as XML (Log4jEventReader) arrive as the game's plain lines.
// Returns at once; the reader owns the pipe and ends with the stream or a read error.
void forward_game_output(platform::PipeReader pipe, LogSinkPtr sink, Runtime& rt = runtime());

}  // namespace kivo
