#pragma once
// What the loader installs share: the client jar a loader's version JSON names, and the
// temporary installer jar of the Forge and NeoForge installs.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/work.hpp"
#include "install/version_meta.hpp"
#include "platform/scratch_file.hpp"

namespace kivo {

// The client jar that the record `client` ({"url", "sha1", "size"}) describes, fetched
// from `url` to versions/<id>/<id>.jar (time-out 600 s), replacing what is there, verified
// against the record's "sha1" and "size" where it carries them. A failure leaves no jar,
// so an old one never passes for the new version.
Status fetch_client_jar_from(const WorkContext& ctx, const std::string& id, const Json& client, std::string_view url);

// The client jar that `doc` names ("downloads"."client" with a non-empty "url"), fetched
// to versions/<id>/<id>.jar (time-out 600 s), replacing what is there, verified against
// the record's "sha1" and "size" where it carries them (fetch_client_jar_from). Nothing
// happens when `doc` names no jar.
Status fetch_named_client_jar(const WorkContext& ctx, const std::string& id, const Json& doc);

// Downloads an installer jar (time-out 900 s) into a new file of the system's temporary
// folder named "{prefix}{8 random hex digits}.jar", created exclusively. The file is
// removed when the returned object goes, whatever happened; a failed download leaves
// nothing. Errors: the download's text, or the system's when the file cannot be made.
Result<platform::ScratchFile> download_installer(const WorkContext& ctx, std::string_view url, std::string_view prefix);

}  // namespace kivo
