#pragma once
// The download engine of the installers: one verified fetch of a file and bounded
// concurrency for a batch of fetches.
//
// Every fetch goes through the shared HTTP client (core/net.hpp), so connections to
// one host are reused across files. A file streams into a hidden temporary sibling
// with an unpredictable name (created exclusively), is hashed while it streams, and
// is renamed over its target only when its length and SHA-1 match what the metadata
// gives; a failed or interrupted fetch leaves no file at the target.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/events.hpp"
#include "core/result.hpp"
#include "install/sources.hpp"
#include "install/version_meta.hpp"

namespace kivo {

// How many fetches of one batch (the libraries of one document, the objects of one
// asset index) run at once.
inline constexpr std::size_t DOWNLOAD_PERMITS = 8;

// Where the installers send their status lines: the launch's log sink (callable from any
// thread; a `LogSinkPtr` is passed as `*sink`).
using InstallLog = LogSink;

// What a downloaded file must match.
struct ExpectedFile {
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha1;  // 40 hex digits, any letter case
};

// The metadata's "sha1" and "size" as expectations: a SHA-1 counts only as a text of
// 40 hexadecimal digits, a length only as a non-negative integer.
ExpectedFile expected_file(const Json& sha1, const Json& size);

// Fetches `url` to `target` (folders created), verified against `expected` while it
// streams. On success the target holds the verified file; on any failure the target is
// as it was before. Errors: the HTTP helpers' texts ("URL: ..."), a mismatch as
// "URL: size mismatch ..." or "URL: sha1 mismatch ...", file errors as the system's text.
Status fetch_verified(std::string_view url, const std::filesystem::path& target, std::uint64_t timeout_seconds,
                      const ExpectedFile& expected = {});

// True when `path` is a regular file (links followed); any error counts as false.
bool file_present(const std::filesystem::path& path);

// Runs job(0) ... job(count - 1), at most `permits` at a time, starting them in index
// order, and returns when all have ended. An exception escaping a job ends only that job.
// Blocks the calling thread, which takes part in the work.
void run_bounded(std::size_t count, std::size_t permits, const std::function<void(std::size_t index)>& job);

}  // namespace kivo
