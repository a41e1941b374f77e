#pragma once
// Fetching the missing libraries of one version metadata document.
#include <cstddef>

#include "core/config.hpp"
#include "install/downloads.hpp"
#include "install/version_meta.hpp"
#include "platform/os_facts.hpp"

namespace kivo {

struct LibraryDownloadSummary {
  std::size_t fetched = 0;  // downloaded and verified now
  std::size_t failed = 0;   // logged as not fetched
};

// Makes sure every library of `version`'s "libraries" that applies to `facts` is present
// below the libraries folder. A present file is neither fetched nor verified again. A
// missing one is tried at, in order: the mirror (when settings.mirror selects it), the
// group's Maven repository, the vendor's library server and Maven Central, each with the
// Maven path of its name, then the address the metadata gives (a name-only library whose
// "url" ends in "/" names a repository: its Maven path is appended). At most
// DOWNLOAD_PERMITS libraries are fetched at once; libraries sharing one target are
// fetched by one job, one after the other.
//
// Never fails: each library that cannot be fetched gives one line
// "библиотека не скачалась: {error}". Blocks until every library has been handled.
LibraryDownloadSummary download_libraries(const AppConfig& settings, const VersionJson& version, const InstallLog& log,
                                          const PlatformFacts& facts = host_facts());
LibraryDownloadSummary download_libraries(const AppConfig& settings, const VersionJson& version, const InstallLog& log,
                                          const PlatformFacts& facts, const Services& services);

}  // namespace kivo
