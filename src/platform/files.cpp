#include "platform/files.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace kivo::platform {

std::string random_name_suffix() {
  std::uint64_t bits = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&bits), sizeof bits) != 1) {
    std::random_device device;  // the kernel's source as well, without OpenSSL's pool
    bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  return fmt::format("{:016x}", bits);
}

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path temp =
      target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), random_name_suffix());

  mode_t mode = 0666;  // narrowed by the umask, as for any newly created file
  bool keep_mode = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    keep_mode = true;
  }

  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (fd.get() < 0) return fail(last_os_error_text());

  auto abandon = [&](std::string text) {
    ::unlink(temp.c_str());
    return fail(std::move(text));
  };
  if (keep_mode && ::fchmod(fd.get(), mode) != 0) return abandon(last_os_error_text());
  if (auto written = write_all(fd.get(), bytes); !written) return abandon(written.error());
  if (::fsync(fd.get()) != 0) return abandon(last_os_error_text());
  if (int err = fd.close(); err != 0) return abandon(os_error_text(err));
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(last_os_error_text());

  // Make the rename itself durable; a folder that cannot be synced does not undo the write.
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(last_os_error_text());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace kivo::platform
