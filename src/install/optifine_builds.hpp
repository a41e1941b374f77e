#pragma once
// Which OptiFine build an install takes from the mirror's build list, the order of
// installed OptiFine versions, and the version JSON of an OptiFine version.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/sources.hpp"
#include "install/version_meta.hpp"

namespace kivo {

// The sort key of a build name ("I6", "J1_pre10").
struct OptiFineBuildKey {
  std::string letters;      // the leading ASCII letters, case kept: "J"
  std::int64_t number = 0;  // the digits right after them; 0 when none or too large: 1
  bool not_pre = true;      // false when the name, lower-cased, holds "pre"

  bool operator==(const OptiFineBuildKey&) const = default;
};

OptiFineBuildKey optifine_patch_key(std::string_view patch);

// "HD_U" 3, "HD" 2, anything else (or no text) 1.
int optifine_type_rank(const std::optional<std::string>& type);

// The best build of a non-empty build list (a JSON array): the greatest by type rank,
// then releases above pre-releases, then letters, then number; the later of equal ones.
// nullptr for anything but a non-empty array.
const Json* best_optifine_build(const Json& builds);
const Json* best_optifine_build(const Json&& builds) = delete;  // the result points into `builds`

// What an install of one build uses: its type ("HD_U" when the build gives no text), its
// patch and the version id "{game}-OptiFine_{type}_{patch}". None when the build has no
// non-empty patch text or the id would not be a plain name.
struct OptiFineChoice {
  std::string type;
  std::string patch;
  std::string id;
};
std::optional<OptiFineChoice> optifine_choice(const Json& build, std::string_view game_version);

// The order of two installed OptiFine version ids by the key of the text after their
// last "_" (the whole id without one): releases above pre-releases, then letters, then
// number. The type does not count.
std::strong_ordering compare_optifine_versions(std::string_view a, std::string_view b);

// The newest of installed OptiFine version ids by compare_optifine_versions, the last in
// the given order among equal ones; none for an empty list.
std::optional<std::string> newest_optifine_version(const std::vector<std::string>& ids);

// The mirror's build list of a game version and the jar of one build; the texts in the
// path are percent-encoded.
std::string optifine_list_url(std::string_view game_version, const Services& services = *constants::current());
std::string optifine_jar_url(std::string_view game_version, const OptiFineChoice& build,
                             const Services& services = *constants::current());

// The version JSON of an OptiFine version: it inherits from the game version, starts the
// game through the launch wrapper with the OptiFine tweak class, copies the parent's
// "javaVersion", and lists the launch wrapper as its one library (from the vendor's
// library server). The tweak class joins the parent's "minecraftArguments" text when the
// parent has no "arguments"; otherwise it goes into "arguments"."game".
Json optifine_version_json(const std::string& id, const std::string& game_version, const Json& parent,
                           const Services& services = *constants::current());

}  // namespace kivo
