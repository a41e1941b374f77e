#pragma once
// Unpacking a version's native libraries into versions/<id>/natives.
#include <string>

#include "core/result.hpp"
#include "core/work.hpp"
#include "install/version_meta.hpp"

namespace kivo {

// Fills the natives folder of version `id` below the context's data folder from every
// native jar of the version chain (`version` first, then its "inheritsFrom" parents read
// from the versions folder) that applies to the context's facts and is present below the
// libraries folder. Entries are unpacked flat
// by their file name; folder entries, anything under META-INF and names that are not plain
// file names are passed over. A later entry, a later library and a parent's natives
// replace files of the same name; other files in the folder stay.
//
// Every file is written to a temporary sibling and renamed over its name, so a game that
// has the old file loaded (or a second extraction running at the same time) never sees a
// truncated library. Blocks; the first failure ends the extraction with its text.
Status extract_natives(const WorkContext& ctx, const VersionJson& version, const std::string& id);

}  // namespace kivo
