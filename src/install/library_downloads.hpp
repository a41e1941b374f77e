#pragma once
// Fetching the missing libraries of one version metadata document.
#include <cstddef>

#include "core/work.hpp"
#include "install/downloads.hpp"
#include "install/version_meta.hpp"

namespace kivo {

struct LibraryDownloadSummary {
  std::size_t fetched = 0;  // downloaded and verified now
  std::size_t failed = 0;   // logged as not fetched
};

// Makes sure every library of `version`'s "libraries" that applies to the context's facts
// is present below its data folder's libraries folder. A present file is neither fetched
// nor verified again. A missing one is tried at, in order: the mirror (when the context's
// mirror selects it), the
// group's Maven repository, the vendor's library server and Maven Central, each with the
// Maven path of its name, then the address the metadata gives (a name-only library whose
// "url" ends in "/" names a repository: its Maven path is appended). At most
// DOWNLOAD_PERMITS transfers run at once in the process; libraries sharing one target are
// fetched by one job, one after the other.
//
// Never fails: each library that cannot be fetched gives one line
// "библиотека не скачалась: {error}". Blocks until every library has been handled, or
// until a stop request has ended the transfers (what a stop cancels gives no line).
LibraryDownloadSummary download_libraries(const WorkContext& ctx, const VersionJson& version);

}  // namespace kivo
