#pragma once
// Unpacking a downloaded runtime archive (tar.gz, or ZIP) into a folder, through
// libarchive.
#include <filesystem>

#include "core/result.hpp"
#include "platform/scratch_file.hpp"

namespace kivo::platform {

// Unpacks the whole archive into `target` (an existing folder), reading it from its
// start through the file's open descriptor. Each entry lands at the plain components of
// its stored name below `target`: a root, a drive or network prefix, "." and ".." are
// dropped, so "/etc/x" lands at etc/x and "../../x/y" at x/y. Folders, files (with their
// permission bits, set-id bits removed), symbolic links and hard links within the
// archive are made; other kinds of entry are skipped; nothing is written through a
// link. Failure: libarchive's text for a damaged or unreadable archive or an entry that
// cannot be written; what was unpacked before stays.
Status extract_archive(const ScratchFile& archive, const std::filesystem::path& target);

}  // namespace kivo::platform
