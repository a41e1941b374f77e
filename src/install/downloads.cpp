/*
 * Turns loosely typed metadata into download expectations and passes batches of jobs, with the
 * stop token of the work context, to the scheduler shared by the process.
 */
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
  // A negative number would wrap to a huge unsigned length in the cast, so it sets no expected
  // size.
  if (auto n = json_as_int(size); n && *n >= 0) expected.size = static_cast<std::uint64_t>(*n);
  return expected;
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
