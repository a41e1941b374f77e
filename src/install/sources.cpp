/*
 * Decides which server a download comes from, checks the downloaded file and reads the game's
 * version manifest. The address functions share one test for the mirror and otherwise keep to the
 * vendor's servers. The manifest readers treat a document of the wrong shape as holding no
 * versions instead of failing.
 */
#include "install/sources.hpp"

#include <cctype>

#include <fmt/format.h>
#include "core/digest.hpp"
#include "core/net.hpp"
#include "core/text.hpp"
#include "platform/os_error.hpp"

namespace kivo {

namespace fs = std::filesystem;

bool mirror_selected(std::string_view mirror) {
  // The length is tested first, which keeps both index accesses in range for empty or
  // one-character texts.
  return mirror.size() == 2 && (mirror[0] == 'r' || mirror[0] == 'R') && (mirror[1] == 'u' || mirror[1] == 'U');
}

std::string mirror_url(std::string_view mirror, std::string_view url, const Services& services) {
  const std::string& from = services.vendor_meta_base;
  // An empty search text would be found at every position without moving pos forward, and the loop
  // below would never end.
  if (!mirror_selected(mirror) || from.empty()) return std::string(url);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = url.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(url.substr(pos, hit - pos));
    out.append(services.mirror_base);
    // The search goes on in the original url behind the match, so inserted mirror text is never
    // searched or replaced again.
    pos = hit + from.size();
  }
  out.append(url.substr(pos));
  return out;
}

std::string resolve_client_jar_url(std::string_view mirror, std::string_view version_id, std::string_view url,
                                   const Services& services) {
  if (!mirror_selected(mirror)) return std::string(url);
  // The given url is not rewritten but dropped: the mirror's address is built from the version id
  // alone.
  return fmt::format("{}/version/{}/client", services.mirror_base, version_id);
}

std::string asset_object_url(std::string_view mirror, std::string_view hash, const Services& services) {
  // Objects lie in folders named by the first two characters of their hash, so "ab12..." becomes
  // "ab/ab12...". substr also copes with a shorter hash.
  std::string_view hh = hash.substr(0, 2);
  if (mirror_selected(mirror)) return fmt::format("{}/assets/{}/{}", services.mirror_base, hh, hash);
  return fmt::format("{}/{}/{}", services.vendor_assets_url, hh, hash);
}

bool is_sha1_hex(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    // The cast is required: std::isxdigit has undefined behaviour for negative values, which a
    // plain char can hold for non-ASCII bytes.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return text::ascii_iequals(a, b);
}

}  // namespace

Status verify_download(const fs::path& file, std::string_view url, const Json& sha1, const Json& size) {
  std::optional<std::string> expected_sha1;
  // A checksum that is not 40 hex digits counts as not given and does not reject the file.
  if (sha1.is_string() && is_sha1_hex(sha1.get_ref<const std::string&>())) expected_sha1 = sha1.get<std::string>();
  std::optional<std::int64_t> expected_size = json_as_int(size);
  // A negative size also counts as not given. It has to go before the unsigned cast below, which
  // would turn -1 into a huge expected size.
  if (expected_size && *expected_size < 0) expected_size.reset();
  // With nothing to compare, the result is success without even looking whether the file exists.
  if (!expected_sha1 && !expected_size) return {};

  // Each failed check deletes the file, so callers must not use it after an error. A failure to
  // delete is ignored in favour of the check's own message.
  auto reject = [&](std::string what) -> Status {
    std::error_code ignored;
    fs::remove(file, ignored);
    return fail(fmt::format("{}: {}", url, what));
  };
  // The size comes first because it needs no reading of the contents; a mismatch spares hashing
  // the whole file.
  if (expected_size) {
    std::error_code ec;
    auto actual = fs::file_size(file, ec);
    if (ec) return reject(fmt::format("не удалось прочитать файл: {}", platform::os_error_text(ec)));
    if (actual != static_cast<std::uintmax_t>(*expected_size)) {
      return reject(fmt::format("размер файла {} байт, ожидалось {}", actual, *expected_size));
    }
  }
  if (expected_sha1) {
    auto actual = file_digest_hex(DigestKind::sha1, file);
    if (!actual) return reject(fmt::format("не удалось прочитать файл: {}", actual.error()));
    // is_sha1_hex accepts both letter cases, so the comparison has to ignore case too.
    if (!equal_ignoring_case(*actual, *expected_sha1)) {
      return reject(fmt::format("SHA-1 файла {} не совпадает с ожидаемым {}", *actual, *expected_sha1));
    }
  }
  return {};
}

std::vector<std::string> release_versions_from_manifest(const Json& manifest) {
  std::vector<std::string> ids;
  if (!has_members(manifest)) return ids;
  const Json* versions = json_member(manifest, "versions");
  if (versions == nullptr || !versions->is_array()) return ids;
  for (const Json& entry : *versions) {
    auto type = json_text(entry, "type");
    auto id = json_text(entry, "id");
    if (type && *type == "release" && id) ids.push_back(std::move(*id));
  }
  return ids;
}

std::optional<std::string> manifest_version_url(const Json& manifest, std::string_view version) {
  if (!is_plain_name(version) || !has_members(manifest)) return std::nullopt;
  const Json* versions = json_member(manifest, "versions");
  if (versions == nullptr || !versions->is_array()) return std::nullopt;
  for (const Json& entry : *versions) {
    auto id = json_text(entry, "id");
    if (!id || *id != version) continue;
    // A matching entry without a url text does not end the search; a later entry with the same id
    // can still supply one.
    if (auto url = json_text(entry, "url")) return url;
  }
  return std::nullopt;
}

Result<std::vector<std::string>> get_release_versions() {
  auto manifest = net::get_json(constants::version_manifest_url(), 30);
  if (!manifest) return fail(manifest.error());
  // A reply that parses but holds no "versions" array gives a successful, empty list, not an
  // error.
  return release_versions_from_manifest(*manifest);
}

}  // namespace kivo
