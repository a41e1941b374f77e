/*
 * Replaces files atomically through a locked temporary sibling, and builds the copy, read and
 * folder helpers around that. create() resolves links and opens the folder, create_in() makes the
 * sibling there, the write calls fill it, sync() closes it and commit() renames it into place.
 * Sibling and final name are both reached through one open folder descriptor, so they stay
 * together even if the folder's path changes meanwhile. A non-empty temp_ means that the object
 * still owes the removal of a sibling, while the lock shows remove_stale_temporaries that the
 * writer lives.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

#include "platform/beneath.hpp"
#include "platform/os_error.hpp"

namespace fs = std::filesystem;

namespace kivo::platform {
namespace {

// Long enough for any name the file system takes (255 bytes) once the sibling's dot,
// random part and ".tmp" are added.
constexpr std::size_t kNameKept = 200;
constexpr int kCreateAttempts = 8;
constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kSuffixDigits = 16;

// An empty text passes, so the length is the caller's to check. Capitals fail because
// random_name_suffix prints lower case only.
bool is_lower_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// ".<name>.<16 hex digits>.tmp", the name of a sibling made by AtomicFile.
bool is_temporary_name(std::string_view n) {
  // The tail is 1 + 16 + 4 = 21 bytes, so the shortest match has 23: the leading dot, one byte of
  // name and the tail, as in ".a.0123456789abcdef.tmp".
  constexpr std::size_t tail = 1 + kSuffixDigits + kTempEnd.size();
  if (n.size() < 2 + tail || n.front() != '.' || !n.ends_with(kTempEnd)) return false;
  // Cutting from the end leaves the name part free to hold dots of its own.
  std::string_view suffix = n.substr(n.size() - tail);
  return suffix.front() == '.' && is_lower_hex(suffix.substr(1, kSuffixDigits));
}

}  // namespace

std::string random_name_suffix() {
  std::uint64_t bits = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&bits), sizeof bits) != 1) {
    std::random_device device;  // the kernel's source as well, without OpenSSL's pool
    // Each draw gives 32 bits: the first fills the upper half, the second the lower.
    bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  // The zero padding matters: 255 becomes "00000000000000ff", and a shorter text would not be
  // recognised by is_temporary_name.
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
  // A bare name such as "a.txt" has no parent path, and opening an empty path fails.
  if (dir.empty()) dir = ".";
  // A handle on the folder alone: it needs no read permission, only what creating a
  // file in it needs.
  UniqueFd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return fail(last_os_error_text());
  auto file = create_in(std::move(folder), place.filename().string(), options);
  // create_in knows only the bare name; the full path is put in here, and write_file_atomic takes
  // the folder to sweep from it.
  if (file) file->target_ = std::move(place);
  return file;
}

Result<AtomicFile> AtomicFile::create_in(UniqueFd folder, std::string name, AtomicFileOptions options) {
  mode_t mode = options.mode & 07777;
  bool set_mode = options.exact_mode;
  struct stat st {};
  // A regular file already in place overrules both `mode` and `exact_mode`. When nothing is there,
  // or a link is, the requested mode stays.
  if (options.keep_mode && ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    // The mode given to openat is cut by the umask: 0664 under a umask of 022 would come out as
    // 0644. The later fchmod puts the carried-over bits back.
    set_mode = true;
  }

  AtomicFile file;
  file.folder_ = std::move(folder);
  file.name_ = std::move(name);
  file.target_ = file.name_;
  file.replace_ = options.replace;
  file.flush_ = options.flush;
  // Only the sibling's name is shortened, to at most 1 + 200 + 21 = 222 bytes; name_ keeps its
  // full length for the rename.
  const std::string kept = file.name_.substr(0, kNameKept);
  for (int attempt = 0; attempt < kCreateAttempts && !file.fd_.valid(); ++attempt) {
    std::string temp = fmt::format(".{}.{}.tmp", kept, random_name_suffix());
    // O_EXCL turns anything already under that name, a link included, into EEXIST, which leads to
    // another random name; other errors end the attempt.
    file.fd_ = UniqueFd(
        ::openat(file.folder_.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.fd_.valid()) {
      // Recorded only after the exclusive creation worked, so abandon() cannot unlink a file that
      // this object did not make.
      file.temp_ = std::move(temp);
    } else if (errno != EEXIST) {
      return fail(last_os_error_text());
    }
  }
  if (!file.fd_.valid()) return fail(os_error_text(EEXIST));
  // The lock tells remove_stale_temporaries that this sibling is still being written; a
  // duplicate keeps it once sync() has closed the sibling itself.
  if (::flock(file.fd_.get(), LOCK_EX | LOCK_NB) == 0)
    file.lock_ = UniqueFd(::fcntl(file.fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (set_mode && ::fchmod(file.fd_.get(), mode) != 0)
    return fail(last_os_error_text());  // the sibling goes with `file`
  return file;
}

// temp_ is exchanged rather than moved because a moved-from string need not be empty; a leftover
// name would make the destructor of `other` delete the sibling that now belongs here.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      fd_(std::move(other.fd_)),
      lock_(std::move(other.lock_)),
      name_(std::move(other.name_)),
      temp_(std::exchange(other.temp_, {})),
      target_(std::move(other.target_)),
      replace_(other.replace_),
      flush_(other.flush_) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    // Must come before folder_ is replaced, since the old sibling can only be unlinked through the
    // old folder. The self-assignment test keeps this from deleting the object's own sibling.
    abandon();
    folder_ = std::move(other.folder_);
    fd_ = std::move(other.fd_);
    lock_ = std::move(other.lock_);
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

// Can be called repeatedly: once temp_ is empty nothing is unlinked, which is also why the
// destructor does no harm after a commit.
void AtomicFile::abandon() {
  fd_.reset();
  if (!temp_.empty()) ::unlinkat(folder_.get(), temp_.c_str(), 0);
  temp_.clear();
  lock_.reset();
}

// The text is built before this call starts, so the close and unlink in abandon() cannot change
// the errno it describes.
Status AtomicFile::fail_and_abandon(std::string text) {
  abandon();
  return fail(std::move(text));
}

// One call may take only part of the buffer: if 4 of 10 bytes go out, the next round writes the
// other 6. A failure leaves the sibling with partial content until the object is dropped or
// abandoned, so the caller must not go on to commit().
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

Status AtomicFile::write_from(const UniqueFd& source) {
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(source.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    // Zero bytes read is the end of the source; an empty source therefore succeeds without
    // writing.
    if (n == 0) return {};
    if (auto w = write(std::string_view(buf.data(), static_cast<std::size_t>(n))); !w) return w;
  }
}

// Belongs after the last write, which would stamp the time anew, and before sync(), which closes
// the descriptor and makes this fail.
Status AtomicFile::set_modified_time(std::int64_t seconds, std::int64_t nanoseconds) {
  if (!fd_.valid()) return fail(os_error_text(EBADF));
  const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                             {.tv_sec = static_cast<time_t>(seconds), .tv_nsec = static_cast<long>(nanoseconds)}};
  if (::futimens(fd_.get(), times) != 0) return fail(last_os_error_text());
  return {};
}

// pwrite does not move the file position, so a later write() still continues where the previous
// one ended.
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
  // No sibling is left to flush: it was renamed or abandoned. A closed descriptor with temp_ still
  // set means an earlier sync() succeeded, and the next line lets commit() pass.
  if (temp_.empty()) return fail(os_error_text(EBADF));
  if (!fd_.valid()) return {};
  // The flush has to precede the rename, or a power cut could leave the final name on a file whose
  // data never reached the disk.
  if (flush_ && ::fsync(fd_.get()) != 0) return fail_and_abandon(last_os_error_text());
  // Some file systems report a failed write only at close, so its result counts too.
  if (int err = fd_.close(); err != 0) return fail_and_abandon(os_error_text(err));
  return {};
}

Status AtomicFile::commit() {
  if (auto synced = sync(); !synced) return synced;
  const int dir = folder_.get();
  if (replace_) {
    if (::renameat(dir, temp_.c_str(), dir, name_.c_str()) != 0) return fail_and_abandon(last_os_error_text());
  } else if (::renameat2(dir, temp_.c_str(), dir, name_.c_str(), RENAME_NOREPLACE) != 0) {
    // These two say that the flag or the call is unsupported; anything else, such as EEXIST, is a
    // real failure.
    if (errno != EINVAL && errno != ENOSYS) return fail_and_abandon(last_os_error_text());
    // A file system without RENAME_NOREPLACE: a hard link is made only where nothing stands.
    if (::linkat(dir, temp_.c_str(), dir, name_.c_str(), 0) != 0) return fail_and_abandon(last_os_error_text());
    ::unlinkat(dir, temp_.c_str(), 0);
  }
  // From here the destructor has nothing to unlink.
  temp_.clear();
  lock_.reset();
  if (!flush_) return {};
  // create() opens the folder with O_PATH, and fsync refuses such a descriptor, so the folder is
  // opened again for reading.
  if (UniqueFd synced(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); synced.valid()) ::fsync(synced.get());
  return {};
}

Status write_file_atomic(const fs::path& target, std::string_view bytes, AtomicFileOptions options) {
  auto file = AtomicFile::create(target, options);
  if (!file) return fail(file.error());
  if (auto written = file->write(bytes); !written) return written;
  // What killed writers left beside the record goes too (this writer's sibling is locked,
  // and already holds its bytes: a kill from here on leaves no empty sibling).
  remove_stale_temporaries(file->target().parent_path());
  return file->commit();
}

std::size_t remove_stale_temporaries(const fs::path& folder, std::int64_t empty_min_age_seconds) {
  UniqueFd dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid()) return 0;
  std::vector<std::string> names;
  {
    // closedir() closes the descriptor it was given, so the stream gets a duplicate and dir_fd
    // stays usable for the calls below.
    DIR* dir = ::fdopendir(::fcntl(dir_fd.get(), F_DUPFD_CLOEXEC, 0));
    if (dir == nullptr) return 0;
    while (const dirent* e = ::readdir(dir)) {
      if (is_temporary_name(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
  }
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::size_t removed = 0;
  for (const std::string& name : names) {
    UniqueFd fd(::openat(dir_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // With the limit at 5, an empty sibling aged 3 seconds is skipped and one aged 5 goes on to
    // the lock test.
    if (st.st_size == 0 && now - st.st_mtim.tv_sec < empty_min_age_seconds) continue;
    // flock works per open file, so even a writer in this same process refuses the lock here; that
    // spares the sibling of write_file_atomic.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is alive
    // Still the file that was checked, not a new one under the same name.
    struct stat again {};
    if (::fstatat(dir_fd.get(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_ino != st.st_ino ||
        again.st_dev != st.st_dev)
      continue;
    if (::unlinkat(dir_fd.get(), name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

Status make_dirs(const fs::path& path) {
  if (path.empty()) return {};
  auto is_dir = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  // Trying first instead of looking first tolerates another process making the same folder at the
  // same moment.
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  int err = errno;
  if (err == ENOENT) {
    // The parents first, then this folder once more.
    const fs::path parent = path.parent_path();
    // Ends the recursion where no higher folder is left to create.
    if (parent.empty() || parent == path) return fail(os_error_text(err));
    if (auto made = make_dirs(parent); !made) return made;
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    err = errno;
  }
  // Also settles a trailing slash: for "a/b/" the recursion already makes "a/b", the second mkdir
  // reports EEXIST, and the folder is there.
  if (is_dir()) return {};
  return fail(os_error_text(err));
}

Status copy_file_new(const fs::path& source, const fs::path& target) {
  auto in = open_regular_file(source);
  if (!in) return fail(in.error());
  struct stat st {};
  if (::fstat(in->get(), &st) != 0) return fail(last_os_error_text());
  // With `replace` off, an occupied target is noticed only in commit(), after the whole copy was
  // written to the sibling.
  auto out = AtomicFile::create(target, {.mode = st.st_mode & 07777,
                                         .keep_mode = false,
                                         .exact_mode = true,
                                         .replace = false,
                                         .follow_links = false,
                                         .flush = false});
  if (!out) return fail(out.error());
  if (auto copied = out->write_from(*in); !copied) return copied;
  if (auto timed = out->set_modified_time(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); !timed) return timed;
  return out->commit();
}

Result<fs::path> keep_beside_dated(const fs::path& path) {
  auto real = resolve_links(path);
  if (!real) return fail(real.error());
  std::tm local{};
  const std::time_t now = std::time(nullptr);
  ::localtime_r(&now, &local);
  const std::string base = fmt::format("{}.unreadable-{:%Y%m%d-%H%M%S}", real->filename().string(), local);
  // Tries the plain name, then "-2" up to "-99", before giving up with EEXIST.
  for (int n = 1; n < 100; ++n) {
    fs::path kept = real->parent_path() / (n == 1 ? base : fmt::format("{}-{}", base, n));
    // A second name for the same file: nothing is copied, and the writer that follows
    // renames its new file over the old name only.
    if (::link(real->c_str(), kept.c_str()) == 0) return kept;
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK) return fail(last_os_error_text());
    // A file system without hard links: a copy.
    auto copied = copy_file_new(*real, kept);
    if (copied) return kept;
    // The name was taken while the copy ran: try the next number. The error carries only text,
    // hence the comparison of texts.
    if (copied.error() != os_error_text(EEXIST)) return fail(copied.error());
  }
  return fail(os_error_text(EEXIST));
}

Result<UniqueFd> open_regular_file(const fs::path& path, int flags) {
  // O_NONBLOCK: opening a pipe without a writer would wait for one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags));
  if (!fd.valid()) return fail(last_os_error_text());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(last_os_error_text());
  // Opening a folder read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(os_error_text(ENXIO));
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return fail(last_os_error_text());
  return fd;
}

// The view given to `sink` points into a reused buffer and holds only during that call. An empty
// file never calls it, and a read error can come after chunks were already delivered.
Status read_file_chunks(const fs::path& path, const std::function<void(std::string_view)>& sink) {
  auto opened = open_regular_file(path);
  if (!opened) return fail(opened.error());
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(opened->get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) return {};
    sink(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

Result<std::string> read_file_bytes(const fs::path& path) {
  std::string out;
  if (auto read = read_file_chunks(path, [&](std::string_view chunk) { out.append(chunk); }); !read)
    return fail(read.error());
  return out;
}

}  // namespace kivo::platform
