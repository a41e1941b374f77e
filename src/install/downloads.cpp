#include "install/downloads.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "core/net.hpp"

namespace kivo {

namespace fs = std::filesystem;

ExpectedFile expected_file(const Json& sha1, const Json& size) {
  ExpectedFile expected;
  if (sha1.is_string() && is_sha1_hex(sha1.get_ref<const std::string&>())) expected.sha1 = sha1.get<std::string>();
  if (auto n = json_as_int(size); n && *n >= 0) expected.size = static_cast<std::uint64_t>(*n);
  return expected;
}

Status fetch_verified(std::string_view url, const fs::path& target, std::uint64_t timeout_seconds,
                      const ExpectedFile& expected) {
  net::DownloadOptions options;
  options.expected_size = expected.size;
  options.expected_sha1 = expected.sha1;
  auto done = net::download_file(url, target, timeout_seconds, options);
  if (!done) return fail(done.error());
  return {};
}

bool file_present(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

void run_bounded(std::size_t count, std::size_t permits, const std::function<void(std::size_t)>& job) {
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        job(i);
      } catch (...) {
        // A job that ended abnormally is passed over; the batch goes on.
      }
    }
  };
  std::size_t helpers = std::min(std::max<std::size_t>(permits, 1), count) - 1;
  std::vector<std::jthread> threads;
  threads.reserve(helpers);
  for (std::size_t k = 0; k < helpers; ++k) threads.emplace_back(worker);
  worker();
}

}  // namespace kivo
