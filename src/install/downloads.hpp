#pragma once
// The download engine of the installers: one verified fetch of a file, and batches of
// fetches run by the process's one download scheduler (core/transfers.hpp).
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
#include "core/transfers.hpp"
#include "core/work.hpp"
#include "install/sources.hpp"
#include "install/version_meta.hpp"

namespace kivo {

// How many fetches run at once in the whole process, whatever the batches.
inline constexpr std::size_t DOWNLOAD_PERMITS = TRANSFER_SLOTS;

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
// A stop request cancels the transfer ("request cancelled"); its temporary file goes too.
// Temporary files that a killed process left in the target's folder go first
// (platform::remove_stale_temporaries). Runs on the calling thread, outside the scheduler: call it from a scheduled
// job.
Status fetch_verified(std::string_view url, const std::filesystem::path& target, std::uint64_t timeout_seconds,
                      const ExpectedFile& expected = {}, std::stop_token stop = {});

// fetch_verified as a batch of one on the scheduler of `ctx`, stopped by its token.
Status fetch_scheduled(const WorkContext& ctx, std::string_view url, const std::filesystem::path& target,
                       std::uint64_t timeout_seconds, const ExpectedFile& expected = {});

// True when `path` is a regular file (links followed); any error counts as false.
bool file_present(const std::filesystem::path& path);

// Runs job(0) ... job(count - 1) on the scheduler of `ctx` (at most DOWNLOAD_PERMITS jobs
// of all batches in the process at once, started in index order), and returns when all
// that started have ended. Once `ctx.stop` is requested no further job starts; the jobs
// pass the token to fetch_verified. Blocks the calling thread, which takes part.
TransferScheduler::Outcome run_transfers(const WorkContext& ctx, std::size_t count,
                                         const std::function<void(std::size_t index)>& job);

}  // namespace kivo
