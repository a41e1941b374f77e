#pragma once
// File work confined to one folder. The page names files inside an instance's game
// folder, and an archive names files inside a new instance; a symbolic link placed in
// such a folder must never carry a write, a create or a removal outside it.
//
// `resolve_links` says where a path really leads (every link followed, dangling ones
// too, as creating the path would follow them). The *_beneath operations then take a
// root folder (absolute, free of links) and a path relative to it made of plain
// components, and walk it one component at a time with O_NOFOLLOW: a link found on the
// way (one put there after the check, say) fails with the system's text instead of
// being followed. What they create (folders, files, a rename's new name) must fit the
// system's path limit as a whole: a longer path fails with "File name too long (os error
// 36)" before anything is made.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/files.hpp"

namespace kivo::platform {

// The absolute path `path` leads to with every symbolic link resolved, component by
// component; components that do not exist are kept as they are. More than 40 links on
// the way fail with the system's "Too many levels of symbolic links" text.
Result<std::filesystem::path> resolve_links(const std::filesystem::path& path);

// True when `path` is `root` or lies below it, compared component by component.
bool path_within(const std::filesystem::path& root, const std::filesystem::path& path);

// Creates `rel` and its missing parents below `root` (an empty `rel` is the root).
Status make_dirs_beneath(const std::filesystem::path& root, const std::filesystem::path& rel);

// An AtomicFile (platform/files.hpp) for the file `rel`, made in its folder; the parent
// folder must exist. A link at `rel` itself is never followed.
Result<AtomicFile> atomic_file_beneath(const std::filesystem::path& root, const std::filesystem::path& rel,
                                       AtomicFileOptions options = {});

// Replaces the file `rel` through an AtomicFile in its folder (platform/files.hpp); the
// parent folder must exist. The mode of a file already there is kept. A link at `rel`
// itself is replaced, not followed: callers pass the path with its links resolved.
Status write_file_atomic_beneath(const std::filesystem::path& root, const std::filesystem::path& rel,
                                 std::string_view bytes);

// Creates the file `rel` with `bytes`, written whole beside it first; fails with the
// system's "File exists" text when anything, even a link, already stands there.
Status write_new_file_beneath(const std::filesystem::path& root, const std::filesystem::path& rel,
                              std::string_view bytes);

// Copies the file `source` (links followed) to `rel` through an AtomicFile, replacing a
// file already there; the permission bits and the modification time go along.
Status copy_file_beneath(const std::filesystem::path& source, const std::filesystem::path& root,
                         const std::filesystem::path& rel);

// Renames `from` to `to` (both below `root`); fails with the system's "File exists"
// text when something is already at `to`.
Status rename_beneath(const std::filesystem::path& root, const std::filesystem::path& from,
                      const std::filesystem::path& to);

// Removes `rel`: a link or a file is unlinked, a folder is removed with everything below
// it. Links found inside are removed, never followed.
Status remove_beneath(const std::filesystem::path& root, const std::filesystem::path& rel);

// The end of a file: at most `max_bytes` read from the end (the file is not read
// whole), with the file's length at the time of the read.
struct FileTail {
  std::string bytes;
  std::uint64_t length = 0;
};
Result<FileTail> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace kivo::platform
