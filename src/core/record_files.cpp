/*
 * Checks a record file before its writer replaces it, and has it set aside when the content does
 * not pass.
 */
#include "core/record_files.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "core/text.hpp"
#include "core/work.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace kivo {

Status keep_if_unreadable(const std::filesystem::path& file, const RecordCheck& reads) {
  auto bytes = platform::read_file_bytes(file);
  // The error is only text, so absence is recognised by comparing with ENOENT's text; other read
  // errors go on to the keeping.
  if (!bytes && bytes.error() == platform::os_error_text(ENOENT)) return {};
  if (bytes && text::is_valid_utf8(*bytes) && reads(*bytes)) return {};
  auto kept = platform::keep_beside_dated(file);
  if (!kept) {
    trace_to_stderr(fmt::format("{} does not read and could not be kept: {}", file.string(), kept.error()));
    return fail(kept.error());
  }
  trace_to_stderr(fmt::format("{} does not read; kept as {} before it is replaced", file.string(), kept->string()));
  return {};
}

}  // namespace kivo
