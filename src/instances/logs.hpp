#pragma once
// The log viewer of one instance: the game's logs and crash reports in the game
// folder's "logs" and "crash-reports", the end of one of them, and deleting one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "instances/files.hpp"

namespace kivo {

inline constexpr std::array<std::string_view, 2> LOG_FOLDERS = {"logs", "crash-reports"};
inline constexpr std::size_t LOG_TAIL_BYTES = 1'000'000;
inline constexpr std::string_view NOT_A_LOG_TEXT = "это не лог инстанса";
inline constexpr std::string_view LOG_NOT_FOUND_TEXT = "лог не найден";

// One listed log. JSON keys in this order.
struct InstanceLogEntry {
  std::string name;
  std::string path;  // e.g. "logs/latest.log"
  uint64_t size_bytes = 0;
  int64_t modified_at = 0;
  friend bool operator==(const InstanceLogEntry&, const InstanceLogEntry&) = default;
};

const json::Record<InstanceLogEntry>& json_record(json::Tag<InstanceLogEntry>);

// The path rule of the two commands that take a path: at least two components, the
// first exactly "logs" or "crash-reports", then resolve_instance_path.
Result<InstancePath> resolve_log_path(std::string_view id, std::string_view text);

// Files directly in the log folders whose extension is "log" or "txt" (any case),
// newest first; equal times keep "logs" before "crash-reports" and listing order.
Result<std::vector<InstanceLogEntry>> list_instance_logs(std::string_view id);
// At most the last LOG_TAIL_BYTES bytes, read from the end of the file.
Result<InstanceFileContent> read_instance_log(std::string_view id, std::string_view path);
Status delete_instance_log(std::string_view id, std::string_view path);

}  // namespace kivo
