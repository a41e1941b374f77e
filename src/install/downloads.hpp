#pragma once
// The download engine of the installers: verified fetches (core/fetch.hpp) of what the
// metadata names, and batches of them run by the process's one download scheduler
// (core/transfers.hpp).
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
#include "core/fetch.hpp"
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

// The metadata's "sha1" and "size" as expectations: a SHA-1 counts only as a text of
// 40 hexadecimal digits, a length only as a non-negative integer.
ExpectedFile expected_file(const Json& sha1, const Json& size);

// True when `path` is a regular file (links followed); any error counts as false.
bool file_present(const std::filesystem::path& path);

// Runs job(0) ... job(count - 1) on the scheduler of `ctx` (at most DOWNLOAD_PERMITS jobs
// of all batches in the process at once, started in index order), and returns when all
// that started have ended. Once `ctx.stop` is requested no further job starts; the jobs
// pass the token to fetch_verified. Blocks the calling thread, which takes part.
TransferScheduler::Outcome run_transfers(const WorkContext& ctx, std::size_t count,
                                         const std::function<void(std::size_t index)>& job);

}  // namespace kivo
