/*
 * Downloads one file, leaving the comparison of size and SHA-1 to the HTTP layer. The scheduled
 * variant runs the same fetch as a single job, and the error text it returns can be classified
 * afterwards as a mismatch or another failure.
 */
#include "core/fetch.hpp"

#include <array>

#include "core/net.hpp"
#include "core/runtime.hpp"
#include "platform/files.hpp"

namespace kivo {

Status fetch_verified(std::string_view url, const std::filesystem::path& target, std::uint64_t timeout_seconds,
                      const ExpectedFile& expected, std::stop_token stop) {
  // What a killed install left in this folder (its writers are gone) goes first.
  if (target.has_parent_path()) platform::remove_stale_temporaries(target.parent_path());
  net::DownloadOptions options;
  options.expected_size = expected.size;
  options.expected_sha1 = expected.sha1;
  options.stop = std::move(stop);
  auto done = net::download_file(url, target, timeout_seconds, options);
  if (!done) return fail(done.error());
  return {};
}

Status fetch_scheduled(const WorkContext& ctx, std::string_view url, const std::filesystem::path& target,
                       std::uint64_t timeout_seconds, const ExpectedFile& expected) {
  // This is what the caller gets if the job does not run. The job writes the variable by
  // reference, so run must not return while the job is still active.
  Status outcome = WorkContext::stop_failure();
  ctx.runtime().transfers().run(
      1, [&](std::size_t) { outcome = fetch_verified(url, target, timeout_seconds, expected, ctx.stop); }, ctx.stop);
  return outcome;
}

bool is_verification_failure(std::string_view error, std::string_view url) {
  if (!error.starts_with(url) || !error.substr(url.size()).starts_with(": ")) return false;
  const std::string_view what = error.substr(url.size() + 2);
  constexpr std::array kinds = {net::SIZE_MISMATCH, net::SHA1_MISMATCH, net::SHA256_MISMATCH};
  for (std::string_view kind : kinds) {
    // A prefix test, because the message goes on with details after the kind.
    if (what.starts_with(kind)) return true;
  }
  return false;
}

}  // namespace kivo
