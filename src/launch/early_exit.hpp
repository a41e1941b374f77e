#pragma once
// What the launcher tells the user about a game that ended within seconds of its
// start: the newest fresh crash report, else the tail of the game's own log.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

inline constexpr std::chrono::seconds CRASH_REPORT_MAX_AGE{180};
inline constexpr std::size_t CRASH_REPORT_HEAD_LINES = 60;
inline constexpr std::size_t LATEST_LOG_TAIL_LINES = 40;

// The status texts of a game's end.
std::string early_exit_status(std::int32_t code);  // "игра завершилась вскоре после запуска (код {})"
std::string game_exit_status(std::int32_t code);  // "игра завершилась (код {})"
std::string exited_reply(std::int32_t code);      // "exited:{code}"

// A crash report of the game: a file name starting "crash-" and ending ".txt".
bool is_crash_report(const std::filesystem::directory_entry& entry);

// The lines of a text: each ends at a line feed (a carriage return before it removed);
// a last line without one counts; a final line feed makes no extra empty line.
std::vector<std::string_view> text_lines(std::string_view text);

// "crash: {name}\n" and the head of the newest crash report in the game folder when it
// is younger than CRASH_REPORT_MAX_AGE (a time in the future counts as young), else the
// tail of logs/latest.log; empty when neither can be read as UTF-8.
std::string early_exit_report(const std::filesystem::path& game_dir,
                              std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

}  // namespace kivo
