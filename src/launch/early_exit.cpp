#include "launch/early_exit.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_utf8(const fs::path& file) {
  auto bytes = platform::read_file_bytes(file);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

struct Report {
  fs::path path;
  fs::file_time_type written;
};

std::optional<std::string> fresh_crash_report(const fs::path& game_dir, fs::file_time_type now) {
  std::error_code ec;
  fs::directory_iterator it(game_dir / "crash-reports", ec);
  if (ec) return std::nullopt;
  std::vector<Report> reports;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!is_crash_report(*it)) continue;
    std::error_code time_ec;
    fs::file_time_type written = it->last_write_time(time_ec);
    if (time_ec) continue;
    reports.push_back({it->path(), written});
  }
  if (reports.empty()) return std::nullopt;
  std::stable_sort(reports.begin(), reports.end(),
                   [](const Report& a, const Report& b) { return a.written > b.written; });
  const Report& newest = reports.front();
  if (now >= newest.written && now - newest.written >= CRASH_REPORT_MAX_AGE) return std::nullopt;
  std::optional<std::string> content = read_utf8(newest.path);
  if (!content) return std::nullopt;
  std::vector<std::string_view> lines = text_lines(*content);
  return "crash: " + path_text(newest.path.filename()) + "\n" +
         join_lines(lines, 0, std::min(lines.size(), CRASH_REPORT_HEAD_LINES));
}

}  // namespace

std::string early_exit_status(std::int32_t code) {
  return fmt::format("игра завершилась вскоре после запуска (код {})", code);
}

std::string game_exit_status(std::int32_t code) {
  return fmt::format("игра завершилась (код {})", code);
}

std::string exited_reply(std::int32_t code) {
  return fmt::format("exited:{}", code);
}

bool is_crash_report(const fs::directory_entry& entry) {
  std::string name = path_text(entry.path().filename());
  return name.starts_with("crash-") && name.ends_with(".txt");
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

std::string early_exit_report(const fs::path& game_dir, fs::file_time_type now) {
  if (std::optional<std::string> crash = fresh_crash_report(game_dir, now)) return *crash;
  std::optional<std::string> log = read_utf8(game_dir / "logs" / "latest.log");
  if (!log) return {};
  std::vector<std::string_view> lines = text_lines(*log);
  std::size_t from = lines.size() > LATEST_LOG_TAIL_LINES ? lines.size() - LATEST_LOG_TAIL_LINES : 0;
  return join_lines(lines, from, lines.size());
}

}  // namespace kivo
