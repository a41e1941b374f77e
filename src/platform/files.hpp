#pragma once
// Replacing a file whole without ever leaving a half-written one behind.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo::platform {

// 16 hex digits from the system's random source, for names of temporary files.
std::string random_name_suffix();

// Writes `bytes` as the new content of `target`: into a temporary sibling with an
// unpredictable name (created exclusively, so nothing already there is reused),
// flushed to disk, then renamed over `target`. A reader sees either the old or
// the new content, never a mix or a truncated file. When `target` already exists
// its permission bits carry over to the new file. The parent folder must exist.
// Failure: the OS error text of the failed step; the target is then unchanged and
// the temporary file is removed.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// The whole content of the file at `path` (links followed). Failure: the OS error text
// ("Is a directory (os error 21)" for a folder).
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace kivo::platform
