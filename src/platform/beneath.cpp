/*
 * Works on files and folders named by a path relative to a root, without following links below
 * that root. plain_parts() checks the relative path, open_dirs() walks it one open folder at a
 * time, and the operations then act on a folder descriptor and a single name instead of a full
 * path. Functions that create or rename check the length of the resulting path before they change
 * anything. resolve_links(), path_within() and read_file_tail() stand apart: they take ordinary
 * paths and use none of this walk.
 */
#include "platform/beneath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace fs = std::filesystem;

namespace kivo::platform {
namespace {

constexpr int kMaxLinks = 40;

Status os_fail() {
  return fail(last_os_error_text());
}

// The plain components of a relative path; anything else is refused.
Result<std::vector<std::string>> plain_parts(const fs::path& rel) {
  if (rel.has_root_path()) return fail(os_error_text(EINVAL));
  std::vector<std::string> parts;
  for (const fs::path& p : rel) {
    std::string s = p.string();
    // Empty and "." parts come from paths such as "a/" or "./a". A path made only of these gives
    // an empty list, which means the root itself.
    if (s.empty() || s == ".") continue;
    // A NUL would cut the name short once it is passed on as a C string, and a different file
    // would be named.
    if (s == ".." || s.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
    parts.push_back(std::move(s));
  }
  return parts;
}

// A path that the system could not name whole (PATH_MAX with its final NUL) is not made
// at all: walking it one folder at a time would succeed, but nothing could open it later.
Status fits_path_limit(const fs::path& root, const std::vector<std::string>& parts) {
  std::size_t length = root.native().size();
  // The 1 is for the separator before each part. The sum leaves out the final NUL, hence ">="
  // below: with a limit of 4096, 4095 characters still fit.
  for (const std::string& part : parts) length += 1 + part.size();
  if (length >= PATH_MAX) return fail(os_error_text(ENAMETOOLONG));
  return {};
}

Result<UniqueFd> open_root(const fs::path& root) {
  // A link at the root's own path is followed here; only the parts below it are opened with
  // O_NOFOLLOW.
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(last_os_error_text());
  return fd;
}

// Opens the folder made of the first `count` parts below root, never following a link;
// with `create`, missing folders are made on the way.
Result<UniqueFd> open_dirs(const fs::path& root, const std::vector<std::string>& parts, std::size_t count,
                           bool create) {
  auto fd = open_root(root);
  if (!fd) return fail(fd.error());
  UniqueFd cur = std::move(*fd);
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = parts[i].c_str();
    bool taken = false;
    if (create && ::mkdirat(cur.get(), name, 0777) != 0) {
      // EEXIST is the normal case for a folder that is already there; whether it really is a
      // folder is settled by the open below.
      if (errno != EEXIST) return fail(last_os_error_text());
      taken = true;
    }
    // O_NOFOLLOW guards only the last component of a path. Opening a single name relative to the
    // folder already held therefore refuses a link at every level.
    UniqueFd next(::openat(cur.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      // A file where the last folder should be: creating that folder is what failed.
      if (taken && errno == ENOTDIR && i + 1 == count) return fail(os_error_text(EEXIST));
      // Folders made before the failing step stay.
      return fail(last_os_error_text());
    }
    cur = std::move(next);
  }
  return cur;
}

// The parent folder of a non-empty relative path and the last component's name.
struct Parent {
  UniqueFd dir;
  std::string name;
};

Result<Parent> open_parent(const fs::path& root, const fs::path& rel) {
  auto parts = plain_parts(rel);
  if (!parts) return fail(parts.error());
  // An empty list would mean the root itself, which has no name below the root. This also keeps
  // remove_beneath() from removing the root.
  if (parts->empty()) return fail(os_error_text(EINVAL));
  // Leaves out the last part, which may not exist yet, and makes no folders: the parent has to be
  // there already.
  auto dir = open_dirs(root, *parts, parts->size() - 1, false);
  if (!dir) return fail(dir.error());
  return Parent{std::move(*dir), parts->back()};
}

Status remove_at(int dirfd, const std::string& name) {
  struct stat st {};
  // Looks at the entry itself, so a link to a folder is unlinked like a file and its target stays
  // untouched.
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_fail();
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dirfd, name.c_str(), 0) != 0) return os_fail();
    return {};
  }
  // O_NOFOLLOW again, in case the name has become a link since the check above.
  int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return os_fail();
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // The error text is taken before close(), which may change errno. On success the descriptor
    // belongs to the DIR and is closed by closedir().
    Status st_err = os_fail();
    ::close(fd);
    return st_err;
  }
  // The names are gathered first because removing entries while readdir() is still running may
  // upset the listing.
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  Status result;
  // The folder stays open during the loop, since its descriptor is the base for removing the
  // children. The first failure stops the work, and what was already removed is gone.
  for (const std::string& n : names) {
    result = remove_at(::dirfd(dir), n);
    if (!result) break;
  }
  ::closedir(dir);
  if (!result) return result;
  if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) return os_fail();
  return {};
}

}  // namespace

Result<fs::path> resolve_links(const fs::path& path) {
  std::error_code ec;
  fs::path abs = path.is_absolute() ? path : fs::absolute(path, ec);
  if (ec) return fail(os_error_text(ec));
  std::deque<fs::path> todo;
  // Components wait in a queue, and cur holds the part already resolved. Since cur has no links
  // left in it, ".." can simply take its parent.
  for (const fs::path& p : abs.relative_path()) todo.push_back(p);
  fs::path cur = abs.root_path();
  int links = 0;
  while (!todo.empty()) {
    fs::path c = std::move(todo.front());
    todo.pop_front();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // ".." at the root stays at the root, as the system does it.
      if (cur != cur.root_path()) cur = cur.parent_path();
      continue;
    }
    fs::path next = cur / c;
    // An error here does not fail the call: a component that does not exist is appended as
    // written, so paths yet to be created can be resolved.
    fs::file_status st = fs::symlink_status(next, ec);
    if (!ec && fs::is_symlink(st)) {
      // Ends a circle of links, which would otherwise refill the queue forever.
      if (++links > kMaxLinks) return fail(os_error_text(ELOOP));
      fs::path target = fs::read_symlink(next, ec);
      if (ec) return fail(os_error_text(ec));
      std::vector<fs::path> parts;
      for (const fs::path& p : target.relative_path()) parts.push_back(p);
      // The target's parts go before the rest of the path. With /a/l/x and l pointing to ../b, cur
      // is still /a and the queue becomes "..", "b", "x", giving /b/x. An absolute target restarts
      // from its root instead.
      todo.insert(todo.begin(), parts.begin(), parts.end());
      if (target.is_absolute()) cur = target.root_path();
      continue;
    }
    cur = std::move(next);
  }
  return cur;
}

// Compares text only and resolves no links. Whole components are compared, so /a/bc is not within
// /a/b, while a path is within itself; a trailing slash makes no difference.
bool path_within(const fs::path& root, const fs::path& path) {
  auto strip = [](const fs::path& p) {
    std::vector<fs::path> parts;
    for (const fs::path& c : p.lexically_normal()) {
      if (!c.empty()) parts.push_back(c);
    }
    return parts;
  };
  std::vector<fs::path> r = strip(root);
  std::vector<fs::path> p = strip(path);
  if (p.size() < r.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] != p[i]) return false;
  }
  return true;
}

Status make_dirs_beneath(const fs::path& root, const fs::path& rel) {
  auto parts = plain_parts(rel);
  if (!parts) return fail(parts.error());
  // Comes before open_dirs(), so a path that is too long leaves no folders behind.
  if (auto fits = fits_path_limit(root, *parts); !fits) return fits;
  auto dir = open_dirs(root, *parts, parts->size(), true);
  if (!dir) return fail(dir.error());
  return {};
}

Result<AtomicFile> atomic_file_beneath(const fs::path& root, const fs::path& rel, AtomicFileOptions options) {
  auto parts = plain_parts(rel);
  if (!parts) return fail(parts.error());
  if (auto fits = fits_path_limit(root, *parts); !fits) return fail(fits.error());
  auto parent = open_parent(root, rel);
  if (!parent) return fail(parent.error());
  // Hands over the open parent folder and a bare name, so the path is not walked a second time.
  return AtomicFile::create_in(std::move(parent->dir), std::move(parent->name), options);
}

namespace {

Status write_whole_beneath(const fs::path& root, const fs::path& rel, std::string_view bytes,
                           AtomicFileOptions options) {
  auto file = atomic_file_beneath(root, rel, options);
  if (!file) return fail(file.error());
  // A failed write returns before commit() is reached.
  if (auto w = file->write(bytes); !w) return w;
  return file->commit();
}

}  // namespace

Status write_file_atomic_beneath(const fs::path& root, const fs::path& rel, std::string_view bytes) {
  return write_whole_beneath(root, rel, bytes, {});
}

Status write_new_file_beneath(const fs::path& root, const fs::path& rel, std::string_view bytes) {
  return write_whole_beneath(root, rel, bytes, {.keep_mode = false, .replace = false});
}

Status copy_file_beneath(const fs::path& source, const fs::path& root, const fs::path& rel) {
  auto in = open_regular_file(source);
  if (!in) return fail(in.error());
  struct stat st {};
  // Mode and times are read from the open descriptor, so they belong to the same file as the bytes
  // copied.
  if (::fstat(in->get(), &st) != 0) return os_fail();
  auto out = atomic_file_beneath(root, rel, {.mode = st.st_mode & 0777, .keep_mode = false, .exact_mode = true});
  if (!out) return fail(out.error());
  if (auto copied = out->write_from(*in); !copied) return copied;
  // Set after the content, because each write would move the modification time again.
  if (auto timed = out->set_modified_time(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); !timed) return timed;
  return out->commit();
}

Status rename_beneath(const fs::path& root, const fs::path& from, const fs::path& to) {
  auto a = open_parent(root, from);
  if (!a) return fail(a.error());
  auto to_parts = plain_parts(to);
  if (!to_parts) return fail(to_parts.error());
  if (auto fits = fits_path_limit(root, *to_parts); !fits) return fits;
  auto b = open_parent(root, to);
  if (!b) return fail(b.error());
  if (::renameat2(a->dir.get(), a->name.c_str(), b->dir.get(), b->name.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL can mean that the file system lacks the flag, ENOSYS that the kernel lacks the call.
  // EINVAL also comes from moving a folder into itself; the plain rename below then fails in the
  // same way.
  if (errno != EINVAL && errno != ENOSYS) return os_fail();
  // A file system without RENAME_NOREPLACE: check, then rename.
  struct stat st {};
  if (::fstatat(b->dir.get(), b->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return fail(os_error_text(EEXIST));
  if (::renameat(a->dir.get(), a->name.c_str(), b->dir.get(), b->name.c_str()) != 0) return os_fail();
  return {};
}

Status remove_beneath(const fs::path& root, const fs::path& rel) {
  auto parent = open_parent(root, rel);
  if (!parent) return fail(parent.error());
  return remove_at(parent->dir.get(), parent->name);
}

// With 1000 bytes in the file and a limit of 300, reading starts at 700 and length is 1000. If 50
// bytes are added meanwhile, 350 are read, the last 300 are kept and length is 1050.
Result<FileTail> read_file_tail(const fs::path& path, std::size_t max_bytes) {
  auto opened = open_regular_file(path);
  if (!opened) return fail(opened.error());
  const UniqueFd& fd = *opened;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(last_os_error_text());
  std::uint64_t start = 0;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Only a regular file has a size to count back from; other files are read from where they stand
  // and cut afterwards.
  if (S_ISREG(st.st_mode) && size > max_bytes) {
    start = size - max_bytes;
    if (::lseek(fd.get(), static_cast<off_t>(start), SEEK_SET) < 0) return fail(last_os_error_text());
  }
  FileTail tail;
  std::string& out = tail.bytes;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size - start, max_bytes)));
  std::vector<char> buf(1 << 16);
  std::uint64_t read_total = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) break;
    read_total += static_cast<std::uint64_t>(n);
    // Trimming waits until more than twice the limit plus one buffer has piled up, since each cut
    // moves the kept bytes to the front. Memory stays bounded without a move after every read.
    out.append(buf.data(), static_cast<std::size_t>(n));
    // A file that grows while it is read: keep only its end.
    if (out.size() > 2 * max_bytes + buf.size()) out.erase(0, out.size() - max_bytes);
  }
  if (out.size() > max_bytes) out.erase(0, out.size() - max_bytes);
  // Counts the skipped start and every byte read, including those trimmed away.
  tail.length = start + read_total;
  return tail;
}

}  // namespace kivo::platform
