#pragma once
// One verified fetch of a file, alone or as a batch of one on the process's download
// scheduler (core/transfers.hpp). Every download of the program goes through here.
//
// The body streams into a hidden temporary sibling of the target with an unpredictable
// name (created exclusively, platform/files.hpp), is hashed while it streams, and is
// renamed over the target only when its length and digest match what was expected; a
// failed, mismatched or stopped fetch leaves the target as it was and no sibling behind.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/work.hpp"

namespace kivo {

// What a downloaded file must match.
struct ExpectedFile {
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha1;  // hexadecimal, any letter case; any other text never matches
};

// Fetches `url` to `target` (folders created), verified against `expected` while it
// streams. On success the target holds the verified file; on any failure the target is
// as it was before. Errors: the HTTP helpers' texts ("URL: ..."), a mismatch as
// "URL: size mismatch ..." or "URL: sha1 mismatch ...", file errors as the system's text.
// A stop request cancels the transfer ("request cancelled"); its temporary file goes too.
// Temporary files that a killed process left in the target's folder go first
// (platform::remove_stale_temporaries). Runs on the calling thread, outside the scheduler: call it from a scheduled job.
Status fetch_verified(std::string_view url, const std::filesystem::path& target, std::uint64_t timeout_seconds,
                      const ExpectedFile& expected = {}, std::stop_token stop = {});

// fetch_verified as a batch of one on the scheduler of `ctx`, stopped by its token.
Status fetch_scheduled(const WorkContext& ctx, std::string_view url, const std::filesystem::path& target,
                       std::uint64_t timeout_seconds, const ExpectedFile& expected = {});

// True when `error`, a failure of fetch_verified for `url`, says that the whole body
// arrived but did not match the expected length or digest.
bool is_verification_failure(std::string_view error, std::string_view url);

}  // namespace kivo
