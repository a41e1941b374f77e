/*
 * Creates a uniquely named file, writes and hashes it through one open descriptor, and unlinks it
 * when the object goes unless it is kept. A moved-from object has fd_ -1 and removed_ set, so one
 * object at a time is responsible for the file. write advances the file position while digest_hex
 * reads by explicit offset, so hashing does not disturb further writing.
 */
#include "platform/scratch_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace kivo::platform {

Result<ScratchFile> ScratchFile::create(const std::filesystem::path& dir, std::string_view prefix,
                                        std::string_view suffix, std::size_t digits) {
  digits = std::clamp<std::size_t>(digits, 1, 16);
  // Attempts 0 to 16 allow 17 names; an error other than EEXIST ends the loop at once.
  for (int attempt = 0;; ++attempt) {
    auto path = dir / (std::string(prefix) + random_name_suffix().substr(0, digits) + std::string(suffix));
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return ScratchFile(std::move(path), fd);
    // A name already taken (by chance, or planted) is never opened; another is drawn.
    if (errno != EEXIST || attempt == 16) return fail(last_os_error_text());
  }
}

ScratchFile::ScratchFile(ScratchFile&& o) noexcept
    : path_(std::move(o.path_)),
      fd_(std::exchange(o.fd_, -1)),
      keep_(o.keep_),
      removed_(std::exchange(o.removed_, true)) {}

ScratchFile& ScratchFile::operator=(ScratchFile&& o) noexcept {
  if (this != &o) {
    // `old` takes the present file and, at the end of the block, closes it and removes it unless
    // it was kept.
    ScratchFile old(std::move(*this));
    path_ = std::move(o.path_);
    fd_ = std::exchange(o.fd_, -1);
    keep_ = o.keep_;
    removed_ = std::exchange(o.removed_, true);
  }
  return *this;
}

ScratchFile::~ScratchFile() {
  if (!keep_) remove();
  if (fd_ >= 0) ::close(fd_);
}

void ScratchFile::remove() {
  if (removed_ || fd_ < 0) return;
  ::unlink(path_.c_str());
  removed_ = true;
}

Status ScratchFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    // A write may take only part: after 3 of 10 bytes the loop goes on with the other 7.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> ScratchFile::digest_hex(DigestKind kind) const {
  Digest digest(kind);
  std::array<char, 65536> buf;
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd_, buf.data(), buf.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) return digest.hex_final();
    digest.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    offset += n;
  }
}

}  // namespace kivo::platform
