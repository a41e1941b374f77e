#pragma once
// The plain game install and the one entry into the installers.
//
// Both block (network and file work on the calling thread and on the download
// scheduler's lanes); asynchronous callers run them on the blocking pool. They work below
// the context's data folder with its service table, facts and download region, report
// through its status lines only, and end early when its stop token is set.
#include <string>

#include "core/result.hpp"
#include "core/work.hpp"

namespace kivo {

// Installs the plain game version `version`: the steps of vanilla_install_steps()
// (install/vanilla_steps.hpp): the manifest entry, the version metadata, the client jar
// (verified), the version JSON (written only after the jar is in place), the asset index
// and objects, the libraries and the natives. Asset and library failures are logged and
// the install goes on; everything else ends it with its error text.
Status install_vanilla(const WorkContext& ctx, const std::string& version);

// Makes sure the version to launch is installed and answers its id. The loaders
// "forge", "fabric", "neoforge" and "optifine" (exact bytes) go to their installers; any
// other loader text installs the plain game version unless it is installed already.
Result<std::string> install_version(const WorkContext& ctx, const std::string& version, const std::string& loader);

}  // namespace kivo
