#include "platform/files.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <random>
#include <utility>

#include "platform/beneath.hpp"
#include "platform/os_error.hpp"

namespace fs = std::filesystem;

namespace kivo::platform {
namespace {

// Long enough for any name the file system takes (255 bytes) once the sibling's dot,
// random part and ".tmp" are added.
constexpr std::size_t kNameKept = 200;
constexpr int kCreateAttempts = 8;

}  // namespace

std::string random_name_suffix() {
  std::uint64_t bits = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&bits), sizeof bits) != 1) {
    std::random_device device;  // the kernel's source as well, without OpenSSL's pool
    bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  return fmt::format("{:016x}", bits);
}

Result<AtomicFile> AtomicFile::create(const fs::path& target, AtomicFileOptions options) {
  fs::path place = target;
  if (options.follow_links) {
    auto real = resolve_links(target);
    if (!real) return fail(real.error());
    place = std::move(*real);
  }
  fs::path dir = place.parent_path();
  if (dir.empty()) dir = ".";
  // A handle on the folder alone: it needs no read permission, only what creating a
  // file in it needs.
  UniqueFd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return fail(last_os_error_text());
  auto file = create_in(std::move(folder), place.filename().string(), options);
  if (file) file->target_ = std::move(place);
  return file;
}

Result<AtomicFile> AtomicFile::create_in(UniqueFd folder, std::string name, AtomicFileOptions options) {
  mode_t mode = options.mode & 07777;
  bool set_mode = options.exact_mode;
  struct stat st {};
  if (options.keep_mode && ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    set_mode = true;
  }

  AtomicFile file;
  file.folder_ = std::move(folder);
  file.name_ = std::move(name);
  file.target_ = file.name_;
  file.replace_ = options.replace;
  file.flush_ = options.flush;
  const std::string kept = file.name_.substr(0, kNameKept);
  for (int attempt = 0; attempt < kCreateAttempts && !file.fd_.valid(); ++attempt) {
    std::string temp = fmt::format(".{}.{}.tmp", kept, random_name_suffix());
    file.fd_ = UniqueFd(
        ::openat(file.folder_.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.fd_.valid()) {
      file.temp_ = std::move(temp);
    } else if (errno != EEXIST) {
      return fail(last_os_error_text());
    }
  }
  if (!file.fd_.valid()) return fail(os_error_text(EEXIST));
  if (set_mode && ::fchmod(file.fd_.get(), mode) != 0)
    return fail(last_os_error_text());  // the sibling goes with `file`
  return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      fd_(std::move(other.fd_)),
      name_(std::move(other.name_)),
      temp_(std::exchange(other.temp_, {})),
      target_(std::move(other.target_)),
      replace_(other.replace_),
      flush_(other.flush_) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    abandon();
    folder_ = std::move(other.folder_);
    fd_ = std::move(other.fd_);
    name_ = std::move(other.name_);
    temp_ = std::exchange(other.temp_, {});
    target_ = std::move(other.target_);
    replace_ = other.replace_;
    flush_ = other.flush_;
  }
  return *this;
}

AtomicFile::~AtomicFile() {
  abandon();
}

void AtomicFile::abandon() {
  fd_.reset();
  if (!temp_.empty()) ::unlinkat(folder_.get(), temp_.c_str(), 0);
  temp_.clear();
}

Status AtomicFile::fail_and_abandon(std::string text) {
  abandon();
  return fail(std::move(text));
}

Status AtomicFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status AtomicFile::write_at(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Status AtomicFile::sync() {
  if (temp_.empty()) return fail(os_error_text(EBADF));
  if (!fd_.valid()) return {};
  if (flush_ && ::fsync(fd_.get()) != 0) return fail_and_abandon(last_os_error_text());
  if (int err = fd_.close(); err != 0) return fail_and_abandon(os_error_text(err));
  return {};
}

Status AtomicFile::commit() {
  if (auto synced = sync(); !synced) return synced;
  const int dir = folder_.get();
  if (replace_) {
    if (::renameat(dir, temp_.c_str(), dir, name_.c_str()) != 0) return fail_and_abandon(last_os_error_text());
  } else if (::renameat2(dir, temp_.c_str(), dir, name_.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return fail_and_abandon(last_os_error_text());
    // A file system without RENAME_NOREPLACE: a hard link is made only where nothing stands.
    if (::linkat(dir, temp_.c_str(), dir, name_.c_str(), 0) != 0) return fail_and_abandon(last_os_error_text());
    ::unlinkat(dir, temp_.c_str(), 0);
  }
  temp_.clear();
  if (!flush_) return {};
  if (UniqueFd synced(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); synced.valid()) ::fsync(synced.get());
  return {};
}

Status write_file_atomic(const fs::path& target, std::string_view bytes, AtomicFileOptions options) {
  auto file = AtomicFile::create(target, options);
  if (!file) return fail(file.error());
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

Result<std::string> read_file_bytes(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(last_os_error_text());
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
