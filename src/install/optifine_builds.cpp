/*
 * Ranks OptiFine builds and describes the chosen one as a version of its own. A patch name is
 * reduced to a key, and that key orders both the mirror's builds and the ids already installed, so
 * a change to it affects both choices. For the mirror's builds the type rank is compared before
 * the key. The remaining functions turn the choice into addresses and a version JSON without
 * touching disk or network.
 */
#include "install/optifine_builds.hpp"

#include <charconv>
#include <tuple>

#include <fmt/format.h>

#include "core/text.hpp"
#include "install/loader_versions.hpp"

namespace kivo {

namespace {

bool ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool contains_pre_any_case(std::string_view text) {
  // Adding to i rather than subtracting from size() matters: size() is unsigned, and size() - 3
  // would wrap around for texts shorter than three characters.
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    if (ascii_lower(text[i]) == 'p' && ascii_lower(text[i + 1]) == 'r' && ascii_lower(text[i + 2]) == 'e') return true;
  }
  return false;
}

// Releases above pre-releases, then letters, then number.
std::strong_ordering compare_keys(const OptiFineBuildKey& a, const OptiFineBuildKey& b) {
  // false sorts below true, so the release "I6" beats "J1_pre10" although J comes after I. Letters
  // compare by character code, so "J" is above "I".
  if (a.not_pre != b.not_pre) return a.not_pre <=> b.not_pre;
  if (auto c = a.letters.compare(b.letters); c != 0) return c <=> 0;
  return a.number <=> b.number;
}

constexpr std::string_view LAUNCH_WRAPPER_PATH = "net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar";

}  // namespace

// "I6" gives letters "I" and number 6. "J1_pre10" gives "J", 1 and a cleared not_pre; the 10 is
// not part of the key, so "J1_pre9" and "J1_pre10" tie and their list order decides.
OptiFineBuildKey optifine_patch_key(std::string_view patch) {
  OptiFineBuildKey key;
  std::size_t i = 0;
  while (i < patch.size() && ascii_letter(patch[i])) ++i;
  key.letters = std::string(patch.substr(0, i));
  std::size_t digits_to = i;
  while (digits_to < patch.size() && ascii_digit(patch[digits_to])) ++digits_to;
  if (digits_to > i) {
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(patch.data() + i, patch.data() + digits_to, n);
    key.number = ec == std::errc() ? n : 0;
  }
  key.not_pre = !contains_pre_any_case(patch);
  return key;
}

int optifine_type_rank(const std::optional<std::string>& type) {
  // An empty optional equals neither text and so falls through to 1.
  if (type == "HD_U") return 3;
  if (type == "HD") return 2;
  return 1;
}

const Json* best_optifine_build(const Json& builds) {
  if (!builds.is_array() || builds.empty()) return nullptr;
  const Json* best = nullptr;
  int best_rank = 0;
  OptiFineBuildKey best_key;
  for (const Json& build : builds) {
    int rank = optifine_type_rank(json_text(build, "type"));
    OptiFineBuildKey key = optifine_patch_key(json_text(build, "patch").value_or(""));
    // The keys are compared only when the ranks tie. Ranks start at 1, so the first build is
    // already above the initial 0, and ">=" lets a later equal build replace an earlier one.
    auto order = rank != best_rank ? rank <=> best_rank : compare_keys(key, best_key);
    if (best == nullptr || order >= 0) {
      best = &build;
      best_rank = rank;
      best_key = std::move(key);
    }
  }
  return best;
}

std::optional<OptiFineChoice> optifine_choice(const Json& build, std::string_view game_version) {
  auto patch = json_text(build, "patch");
  if (!patch || patch->empty()) return std::nullopt;
  // A build without a type is installed as "HD_U" here, yet optifine_type_rank gives it only 1, so
  // a build that names "HD" or "HD_U" is preferred to it.
  std::string type = json_text(build, "type").value_or("HD_U");
  auto id = optifine_version_id(game_version, type, *patch);
  if (!id) return std::nullopt;
  return OptiFineChoice{.type = std::move(type), .patch = std::move(*patch), .id = std::move(*id)};
}

std::strong_ordering compare_optifine_versions(std::string_view a, std::string_view b) {
  auto tail = [](std::string_view id) {
    // "1.20.1-OptiFine_HD_U_I6" is reduced to "I6". An id ending in "_J1_pre10" is reduced to
    // "pre10", which gives letters "pre", number 10 and still a pre-release.
    std::size_t underscore = id.rfind('_');
    return underscore == std::string_view::npos ? id : id.substr(underscore + 1);
  };
  return compare_keys(optifine_patch_key(tail(a)), optifine_patch_key(tail(b)));
}

std::optional<std::string> newest_optifine_version(const std::vector<std::string>& ids) {
  std::optional<std::string> newest;
  for (const std::string& id : ids) {
    if (!newest || compare_optifine_versions(id, *newest) >= 0) newest = id;
  }
  return newest;
}

std::string optifine_list_url(std::string_view game_version, const Services& services) {
  // The format supplies the slash after the mirror base, unlike the library base further down,
  // which has to bring its own.
  return fmt::format("{}/optifine/{}", services.mirror_base, text::percent_encode(game_version));
}

std::string optifine_jar_url(std::string_view game_version, const OptiFineChoice& build, const Services& services) {
  return fmt::format("{}/optifine/{}/{}/{}", services.mirror_base, text::percent_encode(game_version),
                     text::percent_encode(build.type), text::percent_encode(build.patch));
}

Json optifine_version_json(const std::string& id, const std::string& game_version, const Json& parent,
                           const Services& services) {
  Json doc = Json::object();
  doc["id"] = id;
  doc["inheritsFrom"] = game_version;
  doc["mainClass"] = "net.minecraft.launchwrapper.Launch";
  doc["type"] = "release";
  if (const Json* java = json_member(parent, "javaVersion")) doc["javaVersion"] = *java;
  auto legacy_arguments = json_text(parent, "minecraftArguments");
  // "arguments" takes precedence: a parent with both forms gets the structured one. Only the text
  // form repeats the parent's own arguments; the structured one holds just the tweak class.
  if (json_member(parent, "arguments") == nullptr && legacy_arguments) {
    doc["minecraftArguments"] = *legacy_arguments + " --tweakClass optifine.OptiFineTweaker";
  } else {
    doc["arguments"] = {{"game", Json::array({"--tweakClass", "optifine.OptiFineTweaker"})}};
  }
  Json artifact{{"path", LAUNCH_WRAPPER_PATH},
                {"url", fmt::format("{}{}", services.vendor_libraries_url, LAUNCH_WRAPPER_PATH)}};
  doc["libraries"] =
      Json::array({Json{{"downloads", {{"artifact", artifact}}}, {"name", "net.minecraft:launchwrapper:1.12"}}});
  return doc;
}

}  // namespace kivo
