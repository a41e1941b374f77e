#include "launch/java.hpp"

#include <charconv>
#include <regex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "install/version_meta.hpp"
#include "platform/file_identity.hpp"

namespace kivo {
namespace {

// A decimal signed 32-bit number with an optional sign; nothing for anything else.
std::optional<std::int32_t> parse_i32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

std::optional<std::filesystem::path> search_runtime(const std::filesystem::path& folder, const PlatformFacts& facts,
                                                    std::set<platform::FileIdentity>& seen) {
  std::error_code ec;
  for (const auto& name : facts.java_executables) {
    auto candidate = folder / "bin" / name;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  // A folder reached again through a link has been searched already (or is being
  // searched further up): stop there instead of going round.
  auto identity = platform::file_identity(folder);
  if (!identity || !seen.insert(*identity).second) return std::nullopt;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    if (auto found = search_runtime(it->path(), facts, seen)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::int32_t java_major_for_mc_version(std::string_view version) {
  auto parts = split_dots(version);
  if (parts.size() < 2 || parts[0] != "1") return 8;
  auto minor = parse_i32(parts[1]);
  if (!minor || *minor <= 16) return 8;
  if (*minor == 17) return 16;
  if (*minor == 18 || *minor == 19) return 17;
  if (*minor == 20) {
    if (parts.size() < 3) return 17;
    auto patch = parse_i32(parts[2]);
    return patch && *patch >= 5 ? 21 : 17;
  }
  return 21;
}

std::optional<std::int32_t> declared_java_major(const nlohmann::json& version_json) {
  const Json* java = json_member(version_json, "javaVersion");
  if (java == nullptr || !java->is_object()) return std::nullopt;
  auto major = json_int(*java, "majorVersion");
  if (!major || *major < 1) return std::nullopt;
  // Beyond the 32-bit range the value keeps its low 32 bits, as a cast would.
  return static_cast<std::int32_t>(*major);
}

std::int32_t required_java_major(const std::filesystem::path& root, std::string_view id) {
  // A loader's document (Fabric, Forge, NeoForge) seldom states a Java of its own: the
  // game version it inherits from does. An id that is no plain name (it would name a file
  // outside the versions folder) or is not installed leaves only its text.
  if (auto chain = load_version_chain(std::string(id), versions_dir(root))) {
    for (const VersionJson& doc : *chain)
      if (auto major = declared_java_major(doc)) return *major;
  }
  static const std::regex release(R"(1\.\d+(\.\d+)?)");
  std::match_results<std::string_view::const_iterator> m;
  if (std::regex_search(id.begin(), id.end(), m, release)) {
    return java_major_for_mc_version(std::string_view(&*m[0].first, static_cast<std::size_t>(m[0].length())));
  }
  return java_major_for_mc_version(id);
}

std::int32_t required_java_major(std::string_view id) {
  return required_java_major(data_dir(), id);
}

std::int64_t java_major(std::string version) {
  return required_java_major(version);
}

std::int32_t java_major_from_version_output(std::string_view text) {
  static const std::regex old_naming(R"(version\s+"1\.(\d+))");
  static const std::regex new_naming(R"(version\s+"(\d+))");
  std::match_results<std::string_view::const_iterator> m;
  for (const auto* pattern : {&old_naming, &new_naming}) {
    if (std::regex_search(text.begin(), text.end(), m, *pattern)) {
      if (auto v = parse_i32(std::string_view(&*m[1].first, static_cast<std::size_t>(m[1].length())))) return *v;
    }
  }
  return 0;
}

std::optional<std::string> java_mismatch_line(std::int32_t found, std::string_view id, std::int32_t required) {
  if (found == required || found <= 0 || required <= 0) return std::nullopt;
  return fmt::format("Java {}.x не подходит для {} (нужна {}.x) — лучше включить авто-Java.", found, id, required);
}

std::filesystem::path managed_runtime_folder(const std::filesystem::path& runtime_dir, std::int32_t major) {
  return runtime_dir / fmt::format("jre-{}", major);
}

std::optional<std::filesystem::path> find_java_executable(const std::filesystem::path& folder,
                                                          const PlatformFacts& facts) {
  std::set<platform::FileIdentity> seen;
  return search_runtime(folder, facts, seen);
}

std::string missing_java_text(const PlatformFacts& facts) {
  return fmt::format("в скачанном архиве Java нет {}",
                     facts.java_executables.empty() ? "java" : facts.java_executables[0]);
}

std::string runtime_release_url(std::string_view latest_base, std::int32_t major, const PlatformFacts& facts) {
  return fmt::format("{}/{}/hotspot?architecture={}&heap_size=normal&image_type=jre&os={}&vendor=eclipse", latest_base,
                     major, facts.runtime_arch, facts.runtime_os);
}

std::optional<ArchiveLink> find_archive_link(const nlohmann::json& listing) {
  if (listing.is_array()) {
    for (const auto& element : listing) {
      if (auto found = find_archive_link(element)) return found;
    }
    return std::nullopt;
  }
  if (!listing.is_object()) return std::nullopt;
  auto from = [](const Json& holder) -> std::optional<ArchiveLink> {
    auto link = json_text(holder, "link");
    if (!link) return std::nullopt;
    return ArchiveLink{*link, json_text(holder, "checksum")};
  };
  if (auto own = from(listing)) return own;
  if (const Json* package = json_member(listing, "package"); package != nullptr && package->is_object()) {
    if (auto found = from(*package)) return found;
  }
  if (const Json* binary = json_member(listing, "binary")) return find_archive_link(*binary);
  return std::nullopt;
}

Status check_archive_checksum(const std::optional<std::string>& published, std::string_view actual_sha256) {
  if (!published) return fail(std::string(NO_CHECKSUM_TEXT));
  if (text::to_lower(*published) != text::to_lower(actual_sha256)) {
    return fail(fmt::format("контрольная сумма архива Java не совпадает: ожидалась {}, получена {}",
                            text::to_lower(*published), text::to_lower(actual_sha256)));
  }
  return {};
}

}  // namespace kivo
