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

namespace kivo::platform {
namespace {

// 64 random bits from the system's random source, as hex.
std::string random_suffix() {
  std::uint64_t bits = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&bits), sizeof bits) != 1) {
    std::random_device device;  // the kernel's source as well, without OpenSSL's pool
    bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  return fmt::format("{:016x}", bits);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the error of close itself (it can carry a deferred write error).
  int close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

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
      target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), random_suffix());

  mode_t mode = 0666;  // narrowed by the umask, as for any newly created file
  bool keep_mode = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    keep_mode = true;
  }

  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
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

}  // namespace kivo::platform
