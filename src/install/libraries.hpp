#pragma once
// The operations on one library entry of version metadata: whether it applies to this
// system, which file stands for it and whether that file is a native jar, the Maven path
// of a coordinate text, the file's place below the libraries folder, and the addresses
// from which a missing library is fetched. All are pure: they read only their arguments.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/sources.hpp"
#include "install/version_meta.hpp"
#include "platform/os_facts.hpp"

namespace kivo {

// The operating-system test of one rule (library or argument rule): a rule without an
// "os" object with members, or whose "os" has no text "name", passes; one naming another
// system fails; one naming this system fails only for an excluded "arch".
bool os_rule_applies(const Json& rule, const PlatformFacts& facts = host_facts());

// True when the library applies to this system by its "rules" (none: it applies; an
// empty array: it does not; otherwise the last rule that applies decides, "allow" allowing).
bool library_rules_allow(const Library& library, const PlatformFacts& facts = host_facts());

// The file that stands for a library.
struct ArtifactChoice {
  // A LibraryArtifact, or the library entry itself; none when nothing is to be fetched.
  std::optional<Json> value;
  // The file is a native jar: unpacked into the natives folder, never on the class path.
  bool native = false;
  // `value` is the library entry itself (no artifact record): its "url", if any, names a
  // repository rather than the file.
  bool whole_library = false;
};

ArtifactChoice select_library_artifact(const Library& library, const PlatformFacts& facts = host_facts());

// group:artifact:version[:classifier][@ext] to group/as/path/artifact/version/artifact-version[-classifier].ext;
// the empty text for fewer than three parts.
std::string maven_path_from_coordinates(std::string_view coordinates);

// The library's "name" when it is a text.
std::optional<std::string> library_name(const Library& library);

// The place below the libraries folder of the file that `value` stands for: its "path",
// else the Maven path of `name`. None when there is neither, or when the path would leave
// the libraries folder.
std::optional<std::string> library_relative_path(const Json& value, const std::optional<std::string>& name);

// The Maven repository of a library's group (Fabric, Forge, NeoForge, else Maven Central).
std::string library_repository(std::string_view name, const Services& services = *constants::current());

// The addresses tried, in order, for a missing library: with a usable name, the mirror
// (when selected), the group's repository, the vendor's library server and Maven Central,
// each followed by the name's Maven path; then the chosen value's own "url". When the value
// is the library entry itself, a "url" ending in "/" is its repository and the Maven path
// is appended to it. Repeats are kept.
std::vector<std::string> library_download_candidates(const std::optional<std::string>& name,
                                                     const ArtifactChoice& choice, std::string_view mirror,
                                                     const Services& services = *constants::current());

// The file name under which an entry of a native jar is unpacked into the natives folder:
// the part of its name after the last "/" or "\". None for folder entries, anything under
// META-INF, and names whose last part is not a plain file name.
std::optional<std::string> native_entry_file_name(std::string_view entry_name);

}  // namespace kivo
