#pragma once
// The plain game install and the one entry into the installers.
//
// All of these block (network and file work on the calling thread plus the download
// batches' own helpers); asynchronous callers run them on the blocking pool. They report
// through status lines only and read nothing of the settings but `mirror`.
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/result.hpp"
#include "install/downloads.hpp"
#include "platform/os_facts.hpp"

namespace kivo {

// Installs the plain game version `version` into the data folder: the manifest entry,
// the version metadata, the client jar (verified), the version JSON (written only after
// the jar is in place), the asset index and objects, the libraries and the natives.
// Asset and library failures are logged and the install goes on; everything else ends it
// with its error text.
Status install_vanilla(const std::string& version, const InstallLog& log, const AppConfig& settings,
                       const PlatformFacts& facts = host_facts());
Status install_vanilla(const std::string& version, const InstallLog& log, const AppConfig& settings,
                       const PlatformFacts& facts, const Services& services);

// Makes sure the version to launch is installed and answers its id. The loaders
// "forge", "fabric", "neoforge" and "optifine" (exact bytes) go to their installers; any
// other loader text installs the plain game version unless it is installed already.
Result<std::string> install_version(const std::string& version, const std::string& loader, const InstallLog& log,
                                    const AppConfig& settings, const PlatformFacts& facts = host_facts());

}  // namespace kivo
