/*
 * Reads version names out of a maven-metadata.xml text, picks the ones to install and builds the
 * matching addresses. The scanned list feeds two different pickers: the Forge one filters by game
 * version and ranks numerically, while the NeoForge one trusts the list's own order. None of these
 * functions makes a request or keeps state between calls.
 */
#include "install/maven_versions.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "core/text.hpp"
#include "install/loader_versions.hpp"

namespace kivo {

std::vector<std::string> scan_maven_metadata_versions(std::string_view metadata) {
  static constexpr std::string_view open = "<version>";
  static constexpr std::string_view close = "</version>";
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = metadata.find(open, pos)) != std::string_view::npos) {
    std::size_t text_from = pos + open.size();
    // The element's text cannot hold "<", so it ends at the next "<", which must begin
    // the closing tag; otherwise the next "<version>" is tried.
    std::size_t text_to = metadata.find('<', text_from);
    if (text_to == std::string_view::npos) break;
    if (text_to > text_from && metadata.substr(text_to, close.size()) == close) {
      out.emplace_back(metadata.substr(text_from, text_to - text_from));
      pos = text_to + close.size();
    } else {
      // Resume on the "<" itself, not behind it: in "<version><version>1</version>" that "<" opens
      // the element that does count.
      pos = text_to;
    }
  }
  return out;
}

namespace {

std::int64_t version_piece(std::string_view piece) {
  // One sign at most: "+5" and "-5" are numbers, "+-5" is not.
  if (!piece.empty() && piece.front() == '+') {
    // std::from_chars reads a leading "-" but no "+", so the plus is dropped by hand. A minus
    // behind it has to be refused here, or "+-5" would be read as -5.
    piece.remove_prefix(1);
    if (!piece.empty() && piece.front() == '-') return 0;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // The end check makes a partly numeric piece count as 0: "10beta" is 0, not 10.
  if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

std::vector<std::int64_t> version_numbers(std::string_view version) {
  // Only the first dash cuts. "1.20.1-47.2.0-beta" leaves "47.2.0-beta", whose pieces are 47, 2
  // and 0, the last because "0-beta" is not a number.
  if (std::size_t dash = version.find('-'); dash != std::string_view::npos) version.remove_prefix(dash + 1);
  std::vector<std::int64_t> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = version.find('.', start);
    out.push_back(version_piece(version.substr(start, dot == std::string_view::npos ? dot : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

std::strong_ordering compare_loader_versions(std::string_view a, std::string_view b) {
  const auto x = version_numbers(a);
  const auto y = version_numbers(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    std::int64_t p = i < x.size() ? x[i] : 0;
    std::int64_t q = i < y.size() ? y[i] : 0;
    if (p != q) return p <=> q;
  }
  return std::strong_ordering::equal;
}

std::optional<std::string> pick_forge_version(const std::vector<std::string>& versions, std::string_view game_version) {
  // The dash ends the game version: for "1.20" the prefix "1.20-" does not match "1.20.1-47.2.0".
  const std::string prefix = std::string(game_version) + "-";
  std::optional<std::string> best;
  for (const std::string& v : versions) {
    if (!v.starts_with(prefix) || !forge_version_id(v)) continue;
    // ">=" keeps the later of equal versions, as a stable sort taking the last would.
    if (!best || compare_loader_versions(v, *best) >= 0) best = v;
  }
  return best;
}

std::vector<std::string> neoforge_candidates(const std::vector<std::string>& versions) {
  std::vector<std::string> out;
  // Nothing is sorted here, so newest first holds only while the metadata lists its versions
  // oldest first.
  for (auto it = versions.rbegin(); it != versions.rend() && out.size() < NEOFORGE_CANDIDATE_LIMIT; ++it) {
    out.push_back(*it);
  }
  return out;
}

std::string forge_metadata_url(const Services& services) {
  // The path is appended without a separator, so the configured base has to end in "/".
  return services.forge_maven_url + "net/minecraftforge/forge/maven-metadata.xml";
}

std::string forge_installer_url(std::string_view version, const Services& services) {
  const std::string v = text::percent_encode(version);
  return fmt::format("{}net/minecraftforge/forge/{}/forge-{}-installer.jar", services.forge_maven_url, v, v);
}

std::string neoforge_metadata_url(const Services& services) {
  return services.neoforge_maven_url + "net/neoforged/neoforge/maven-metadata.xml";
}

std::string neoforge_installer_url(std::string_view version, const Services& services) {
  const std::string v = text::percent_encode(version);
  return fmt::format("{}net/neoforged/neoforge/{}/neoforge-{}-installer.jar", services.neoforge_maven_url, v, v);
}

}  // namespace kivo
