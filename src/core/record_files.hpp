#pragma once
// Record files that a writer is about to replace (the settings, an instance.json): one
// that no longer reads is kept beside itself under a dated name first, so that a broken
// or hand-edited file is never lost to the defaults written over it.
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.hpp"

namespace kivo {

// Whether a record file's text reads as its record.
using RecordCheck = std::function<bool(std::string_view text)>;

// Nothing to do when nothing stands at `file` or when its text passes `reads`. Otherwise
// (unreadable, not UTF-8, not the record) the file is kept as
// "<name>.unreadable-YYYYMMDD-HHMMSS" and one line on the developer's log (standard error)
// names both. Failure: the text of the failed keeping; the caller then writes nothing.
Status keep_if_unreadable(const std::filesystem::path& file, const RecordCheck& reads);

}  // namespace kivo
