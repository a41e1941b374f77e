/*
 * Turns one library entry of version metadata into decisions: whether it applies here, which
 * record stands for its file, where that file goes and where it can be fetched.
 * library_rules_allow filters, then select_library_artifact makes an ArtifactChoice, whose value
 * and flags feed library_relative_path and library_download_candidates. Both of these use
 * maven_path_from_coordinates on the library's name. No state is kept between calls, and missing
 * JSON members lead to defaults or empty results.
 */
#include "install/libraries.hpp"

#include <algorithm>

namespace kivo {

bool os_rule_applies(const Json& rule, const PlatformFacts& facts) {
  const Json* os = json_member(rule, "os");
  if (os == nullptr || !has_members(*os)) return true;
  auto name = json_text(*os, "name");
  if (!name) return true;
  if (*name != facts.os_name) return false;
  // The arch is looked up in an exclusion list, not compared with the running architecture, so an
  // arch that is not listed passes.
  auto arch = json_text(*os, "arch");
  return !arch ||
         std::find(facts.excluded_arches.begin(), facts.excluded_arches.end(), *arch) == facts.excluded_arches.end();
}

bool library_rules_allow(const Library& library, const PlatformFacts& facts) {
  if (!has_members(library)) return true;
  const Json* rules = json_member(library, "rules");
  if (rules == nullptr || !rules->is_array()) return true;
  // Each rule that applies overwrites the verdict. With an allow without "os" followed by a
  // disallow for "osx", a system named "osx" ends at false, while elsewhere the second rule is
  // skipped and true stays.
  bool allowed = false;
  for (const Json& rule : *rules) {
    if (!os_rule_applies(rule, facts)) continue;
    auto action = json_text(rule, "action");
    // An action that is missing or other than "allow" refuses, even after an earlier allow.
    allowed = action && *action == "allow";
  }
  return allowed;
}

namespace {

// Keeps empty parts, so "a::b" gives three and the later coordinates hold their positions. The
// parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// "downloads"."artifact" when "downloads" is an object with members holding it.
std::optional<Json> plain_artifact(const Library& library) {
  const Json* downloads = json_member(library, "downloads");
  if (downloads == nullptr || !has_members(*downloads)) return std::nullopt;
  const Json* artifact = json_member(*downloads, "artifact");
  if (artifact == nullptr) return std::nullopt;
  return *artifact;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a replacement containing `from` is not expanded
  // again. `from` must not be empty: it would be found every time and the loop would not end.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

}  // namespace

// The shapes are tested in order, and the first one present settles the answer. A "classifiers" or
// "natives" object without an entry for this system gives the plain artifact as a non-native file,
// or no value; it does not go on to the name-only case.
ArtifactChoice select_library_artifact(const Library& library, const PlatformFacts& facts) {
  // 1. A native jar named by its coordinates' classifier.
  if (auto name = json_text(library, "name")) {
    auto parts = split(*name, ':');
    if (parts.size() >= 4) {
      // An "@" tail is cut off before the comparison: "g:a:1:natives-linux@jar" gives
      // "natives-linux".
      std::string_view classifier = parts[3].substr(0, parts[3].find('@'));
      if (classifier.size() >= 8 && classifier.starts_with("natives-")) {
        // A native jar for another system is marked native but has no value, so nothing is fetched
        // for it.
        if (classifier != facts.natives_classifier) return {std::nullopt, true, false};
        const Json* downloads = json_member(library, "downloads");
        const Json* artifact = downloads == nullptr ? nullptr : json_member(*downloads, "artifact");
        if (artifact != nullptr) return {*artifact, true, false};
        return {library, true, true};
      }
    }
  }
  // 2. A classifier map on the library itself.
  if (const Json* classifiers = json_member(library, "classifiers");
      classifiers != nullptr && classifiers->is_object()) {
    if (const Json* native = json_member(*classifiers, facts.natives_classifier)) return {*native, true, false};
    return {plain_artifact(library), false, false};
  }
  // 3. Old-style natives: the system's classifier, "${arch}" standing for the word size.
  if (const Json* natives = json_member(library, "natives"); natives != nullptr && natives->is_object()) {
    // When the map has no text for this system, the facts' own classifier serves as the key. With
    // arch_bits "64", "natives-windows-${arch}" becomes "natives-windows-64".
    std::string key = json_text(*natives, facts.os_name).value_or(facts.natives_classifier);
    key = replace_all(std::move(key), "${arch}", facts.arch_bits);
    const Json* downloads = json_member(library, "downloads");
    if (downloads != nullptr && has_members(*downloads)) {
      const Json* classifiers = json_member(*downloads, "classifiers");
      if (classifiers != nullptr && has_members(*classifiers)) {
        if (const Json* native = json_member(*classifiers, key)) return {*native, true, false};
      }
    }
    return {plain_artifact(library), false, false};
  }
  // 4. A plain artifact.
  if (auto artifact = plain_artifact(library)) return {std::move(artifact), false, false};
  // 5. Only a name: the library entry stands for its file.
  if (has_members(library) && json_member(library, "name") != nullptr) return {library, false, true};
  return {};
}

std::string maven_path_from_coordinates(std::string_view coordinates) {
  std::string_view extension = "jar";
  // The extension comes off before the split, so it cannot end up in the version or classifier:
  // "g.h:a:1:c@zip" gives "g/h/a/1/a-1-c.zip".
  if (std::size_t at = coordinates.find('@'); at != std::string_view::npos) {
    extension = coordinates.substr(at + 1);
    coordinates = coordinates.substr(0, at);
  }
  auto parts = split(coordinates, ':');
  if (parts.size() < 3) return {};
  std::string group(parts[0]);
  // Only the group's dots become folders; a version such as 1.2.3 keeps its own.
  std::replace(group.begin(), group.end(), '.', '/');
  std::string artifact(parts[1]);
  std::string version(parts[2]);
  std::string suffix = parts.size() >= 4 ? "-" + std::string(parts[3]) : "";
  return group + "/" + artifact + "/" + version + "/" + artifact + "-" + version + suffix + "." +
         std::string(extension);
}

std::optional<std::string> library_name(const Library& library) {
  return json_text(library, "name");
}

std::optional<std::string> library_relative_path(const Json& value, const std::optional<std::string>& name) {
  std::string candidate;
  // A "path" that is an empty text still wins over the name, and the result is then none.
  if (auto path = json_text(value, "path")) {
    candidate = std::move(*path);
  } else if (name) {
    candidate = maven_path_from_coordinates(*name);
  }
  // The check covers a path given by the metadata as well as one built from the name.
  if (candidate.empty() || !is_safe_relative_path(candidate)) return std::nullopt;
  return candidate;
}

std::string library_repository(std::string_view name, const Services& services) {
  if (name.starts_with("net.fabricmc")) return services.fabric_maven_url;
  if (name.starts_with("net.minecraftforge")) return services.forge_maven_url;
  if (name.starts_with("net.neoforged") || name.starts_with("org.neoforged")) return services.neoforge_maven_url;
  return services.maven_central_url;
}

std::vector<std::string> library_download_candidates(const std::optional<std::string>& name,
                                                     const ArtifactChoice& choice, std::string_view mirror,
                                                     const Services& services) {
  std::vector<std::string> candidates;
  std::string maven_path = name ? maven_path_from_coordinates(*name) : std::string();
  // A non-empty Maven path proves that `name` is set, so *name may be read below. The repository
  // addresses are joined without a separator and must end in "/", whereas mirror_base gets its
  // slash here.
  if (!maven_path.empty()) {
    if (mirror_selected(mirror)) candidates.push_back(services.mirror_base + "/libraries/" + maven_path);
    candidates.push_back(library_repository(*name, services) + maven_path);
    candidates.push_back(services.vendor_libraries_url + maven_path);
    candidates.push_back(services.maven_central_url + maven_path);
  }
  if (choice.value) {
    if (auto url = json_text(*choice.value, "url"); url && !url->empty()) {
      // For a name-only entry, a url "R/" gives "R/" plus the Maven path. Without the final slash,
      // or without a Maven path, the url is used as it stands.
      if (choice.whole_library && url->ends_with('/') && !maven_path.empty()) {
        candidates.push_back(*url + maven_path);
      } else {
        candidates.push_back(std::move(*url));
      }
    }
  }
  return candidates;
}

std::optional<std::string> native_entry_file_name(std::string_view entry_name) {
  if (entry_name.ends_with('/') || entry_name.find("META-INF") != std::string_view::npos) return std::nullopt;
  // Both separators count, so "a/b\c.dll" is reduced to "c.dll". Entries in different folders can
  // therefore yield the same file name.
  std::size_t slash = entry_name.find_last_of("/\\");
  std::string_view file = slash == std::string_view::npos ? entry_name : entry_name.substr(slash + 1);
  if (!is_plain_name(file)) return std::nullopt;
  return std::string(file);
}

}  // namespace kivo
