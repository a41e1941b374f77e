#pragma once
// Writing a file whole without ever leaving a half-written one behind.
//
// The files the launcher writes go through AtomicFile: the bytes go into a hidden
// temporary sibling of the target with an unpredictable name (created exclusively, so
// nothing already there is reused), which is flushed to disk, renamed over the target,
// and made durable by flushing the folder. A reader sees the old content or the new
// one, never a mix or a truncated file. Until commit() succeeds the sibling is removed
// on every way out: a failed step, abandon(), or the writer going out of scope (a
// stopped download just drops it).
//
// A symbolic link at the target is kept: the sibling is made beside the file the link
// finally leads to and renamed over that one, so a file shared through a link keeps
// getting the changes. A link chain is followed to its end; a dangling link gets its
// file created where it points.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace kivo::platform {

struct AtomicFileOptions {
  // Permission bits of a new file, narrowed by the umask as for any new file ...
  unsigned mode = 0666;
  // ... unless a regular file already stands at the target: its bits carry over.
  bool keep_mode = true;
  // `mode` is set as given, the umask not applied (a copy taking its source's bits).
  bool exact_mode = false;
  // false: commit() fails with the system's "File exists" text when anything, a link
  // included, stands at the target, and leaves it as it is.
  bool replace = true;
  // false: a link at the target is not followed; the rename replaces the link itself.
  bool follow_links = true;
  // false: neither the file nor the folder is flushed to disk. For bulk writers alone
  // (downloads, the files of an import), where a wait for the disk per file would cost
  // more than the whole transfer; the rename still happens only once the file is whole.
  bool flush = true;
};

class AtomicFile {
 public:
  // Makes the temporary sibling of `target`, whose folder must exist. Failure: the OS
  // error text ("Too many levels of symbolic links (os error 40)" for a loop of links).
  static Result<AtomicFile> create(const std::filesystem::path& target, AtomicFileOptions options = {});
  // The same inside an open folder (the confined writers of platform/beneath): `name` is
  // one plain component and is never followed, whatever the options say.
  static Result<AtomicFile> create_in(UniqueFd folder, std::string name, AtomicFileOptions options = {});

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Appends the whole buffer. Failure: the OS error text.
  Status write(std::string_view bytes);
  // Appends what is left to read from `source` (a copy). Failure: the OS error text.
  Status write_from(const UniqueFd& source);
  // Writes at an offset of the file (a header patched once its values are known).
  Status write_at(std::uint64_t offset, std::string_view bytes);
  // Flushes the content to disk (unless the options say not to) and closes the sibling.
  // commit() does this itself when it was not done; it is apart so that a caller can tell
  // a failed flush from a failed rename.
  Status sync();
  // Sets the file's modification time (a copy keeping its source's); the access time is
  // left as the system sets it.
  Status set_modified_time(std::int64_t seconds, std::int64_t nanoseconds);
  // Renames the sibling over the target and flushes the folder (a folder that cannot be
  // flushed does not undo the write). After a failure the sibling is removed and the
  // target is as it was.
  Status commit();
  // Removes the sibling now; later calls fail.
  void abandon();

  // The file the rename replaces: the target with its links resolved.
  const std::filesystem::path& target() const { return target_; }

 private:
  AtomicFile() = default;
  Status fail_and_abandon(std::string text);

  UniqueFd folder_;
  UniqueFd fd_;
  UniqueFd lock_;     // the sibling's lock, held from creation until the rename or removal
  std::string name_;  // the target's name in folder_
  std::string temp_;  // the sibling's name in folder_; empty once renamed or removed
  std::filesystem::path target_;
  bool replace_ = true;
  bool flush_ = true;
};

// 16 hex digits from the system's random source, for names of temporary files.
std::string random_name_suffix();

// An AtomicFile holds a lock on its sibling from before its first byte until the rename,
// so a sibling left by a process that was killed is told from one still being written:
// it is unlocked. This removes the unlocked siblings in `folder` (".<name>.<16 hex
// digits>.tmp", as AtomicFile names them) and gives their count; an empty one only when
// it is older than `empty_min_age_seconds` (it may have been made a moment ago, its
// writer not yet holding the lock).
std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::int64_t empty_min_age_seconds = 5);

// Creates `path` and its missing parents as the system's recursive folder creation does:
// a folder already there is fine; anything else in the way fails with its own text, a
// file at `path` itself with "File exists (os error 17)" and one above it with "Not a
// directory (os error 20)".
Status make_dirs(const std::filesystem::path& path);

// Copies the file `source` (links followed) to `target`, where nothing may stand yet,
// through an AtomicFile (not flushed: a bulk copy); the permission bits and the
// modification time go along, as the system's file copy keeps them.
Status copy_file_new(const std::filesystem::path& source, const std::filesystem::path& target);

// Keeps the file at `path` (links followed) beside itself under a dated name,
// "<name>.unreadable-YYYYMMDD-HHMMSS" (local time; "-2", "-3"... when taken), before a
// writer replaces a file that no longer reads. Gives the new path; the file itself stays.
Result<std::filesystem::path> keep_beside_dated(const std::filesystem::path& path);

// Writes `bytes` as the new content of `target` through an AtomicFile (the record files:
// settings, instance.json, servers.dat, version JSONs, markers), removing before the rename the
// siblings that killed writers left in its folder. Failure: the OS error text of the
// failed step; the target is then unchanged and no sibling is left.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, AtomicFileOptions options = {});

// Opens `path` (links followed, unless `flags` hold O_NOFOLLOW) for reading without ever
// blocking: a pipe, a socket or a device in a file's place fails with "No such device or
// address (os error 6)" instead of waiting for a writer or reading forever, a folder with
// "Is a directory (os error 21)". The descriptor is a plain blocking one.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags = 0);

// Reads the regular file at `path` (links followed, opened by open_regular_file) from
// start to end, handing each chunk to `sink`. Failure: the OS error text.
Status read_file_chunks(const std::filesystem::path& path, const std::function<void(std::string_view)>& sink);

// The whole content of the regular file at `path` (links followed), opened by
// open_regular_file. Failure: the OS error text.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace kivo::platform
