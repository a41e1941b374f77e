#pragma once
// The argument machinery of the game's command line: the launch placeholders and the
// two ways of filling them, the argument lists of version metadata with their rules,
// and the splitting of a user's text (Java arguments, the wrapper) into arguments.
// Everything here is pure: values in, values out.
#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "install/version_meta.hpp"
#include "platform/os_facts.hpp"

namespace kivo {

// Placeholder name (case-sensitive) to value.
using PlaceholderMap = std::map<std::string, std::string, std::less<>>;

// The names of every placeholder a launch fills, in the order the map is built.
// "library_directory" (the libraries folder) is what Forge and NeoForge arguments use
// together with "classpath_separator" to name their module path.
inline constexpr std::array<std::string_view, 24> LAUNCH_PLACEHOLDERS = {
    "auth_player_name",  "version_name",        "game_directory",    "assets_root",
    "assets_index_name", "game_assets",         "auth_uuid",         "auth_access_token",
    "auth_session",      "auth_xuid",           "user_type",         "user_properties",
    "version_type",      "client_id",           "clientversionid",   "natives_directory",
    "classpath",         "classpath_separator", "library_directory", "launcher_name",
    "launcher_version",  "resolution_width",    "resolution_height", "java",
};

// The features a launch enables; every other feature named by metadata counts as off.
inline constexpr std::array<std::string_view, 1> LAUNCH_FEATURES = {"has_custom_resolution"};

// Fills "${name}" placeholders: a known name becomes its value, an unknown one the
// empty text. "${}" and an unclosed "${" stay; inserted values are not scanned again.
std::string substitute_placeholders(std::string_view text, const PlaceholderMap& values);

// The same, but an unknown placeholder stays as written (the legacy argument string).
std::string substitute_legacy_placeholders(std::string_view text, const PlaceholderMap& values);

// Whether an argument entry with this non-empty "rules" array is used: the last rule
// that applies decides; a rule that is not an object (or is empty) allows; the default
// action is "allow"; a rule naming features applies only when each named feature is
// enabled and not asked for with `false`.
bool argument_rules_allow(const Json& rules, const PlatformFacts& facts = host_facts());

// The texts of one "jvm" or "game" list, placeholders filled. Not an array: nothing.
std::vector<std::string> expand_version_arguments(const Json& list, const PlaceholderMap& values,
                                                  const PlatformFacts& facts = host_facts());

// Cuts a user's text into arguments: white space separates; '...' and "..." quote (a
// doubled quote inside stands for itself); a backslash outside quotes takes the next
// character literally, inside double quotes only before '"' or '\'. Quoted empty texts
// are kept as empty arguments.
std::vector<std::string> split_arguments(std::string_view text);

}  // namespace kivo
