#include "install/downloads.hpp"

#include <system_error>

#include "core/net.hpp"
#include "core/runtime.hpp"
#include "platform/files.hpp"

namespace kivo {

namespace fs = std::filesystem;

ExpectedFile expected_file(const Json& sha1, const Json& size) {
  ExpectedFile expected;
  if (sha1.is_string() && is_sha1_hex(sha1.get_ref<const std::string&>())) expected.sha1 = sha1.get<std::string>();
  if (auto n = json_as_int(size); n && *n >= 0) expected.size = static_cast<std::uint64_t>(*n);
  return expected;
}

Status fetch_verified(std::string_view url, const fs::path& target, std::uint64_t timeout_seconds,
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

Status fetch_scheduled(const WorkContext& ctx, std::string_view url, const fs::path& target,
                       std::uint64_t timeout_seconds, const ExpectedFile& expected) {
  Status outcome = WorkContext::stop_failure();
  run_transfers(ctx, 1,
                [&](std::size_t) { outcome = fetch_verified(url, target, timeout_seconds, expected, ctx.stop); });
  return outcome;
}

bool file_present(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

TransferScheduler::Outcome run_transfers(const WorkContext& ctx, std::size_t count,
                                         const std::function<void(std::size_t)>& job) {
  return ctx.runtime().transfers().run(count, job, ctx.stop);
}

}  // namespace kivo
