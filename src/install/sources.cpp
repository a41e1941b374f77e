#include "install/sources.hpp"

#include <array>
#include <cctype>
#include <fstream>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "platform/os_error.hpp"

namespace kivo {

namespace fs = std::filesystem;

DownloadEndpoints& download_endpoints() {
  static DownloadEndpoints table;
  return table;
}

bool mirror_selected(std::string_view mirror) {
  return mirror.size() == 2 && (mirror[0] == 'r' || mirror[0] == 'R') && (mirror[1] == 'u' || mirror[1] == 'U');
}

std::string mirror_url(std::string_view mirror, std::string_view url, const DownloadEndpoints& endpoints) {
  const std::string& from = endpoints.vendor_meta_base;
  if (!mirror_selected(mirror) || from.empty()) return std::string(url);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = url.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(url.substr(pos, hit - pos));
    out.append(endpoints.mirror_base);
    pos = hit + from.size();
  }
  out.append(url.substr(pos));
  return out;
}

std::string resolve_client_jar_url(std::string_view mirror, std::string_view version_id, std::string_view url,
                                   const DownloadEndpoints& endpoints) {
  if (!mirror_selected(mirror)) return std::string(url);
  return fmt::format("{}/version/{}/client", endpoints.mirror_base, version_id);
}

std::string asset_object_url(std::string_view mirror, std::string_view hash, const DownloadEndpoints& endpoints) {
  std::string_view hh = hash.substr(0, 2);
  if (mirror_selected(mirror)) return fmt::format("{}/assets/{}/{}", endpoints.mirror_base, hh, hash);
  return fmt::format("{}/{}/{}", endpoints.vendor_assets_url, hh, hash);
}

bool is_sha1_hex(std::string_view text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

namespace {

// The SHA-1 of a whole file in lower-case hex, or the read error.
Result<std::string> file_sha1(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(platform::last_os_error_text());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1) return fail("SHA-1 недоступен");
  std::array<char, 64 * 1024> buffer;
  while (in) {
    in.read(buffer.data(), buffer.size());
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return fail(platform::last_os_error_text());
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

Status verify_download(const fs::path& file, std::string_view url, const Json& sha1, const Json& size) {
  std::optional<std::string> expected_sha1;
  if (sha1.is_string() && is_sha1_hex(sha1.get_ref<const std::string&>())) expected_sha1 = sha1.get<std::string>();
  std::optional<std::int64_t> expected_size = json_as_int(size);
  if (expected_size && *expected_size < 0) expected_size.reset();
  if (!expected_sha1 && !expected_size) return {};

  auto reject = [&](std::string what) -> Status {
    std::error_code ignored;
    fs::remove(file, ignored);
    return fail(fmt::format("{}: {}", url, what));
  };
  if (expected_size) {
    std::error_code ec;
    auto actual = fs::file_size(file, ec);
    if (ec) return reject(fmt::format("не удалось прочитать файл: {}", platform::os_error_text(ec)));
    if (actual != static_cast<std::uintmax_t>(*expected_size)) {
      return reject(fmt::format("размер файла {} байт, ожидалось {}", actual, *expected_size));
    }
  }
  if (expected_sha1) {
    auto actual = file_sha1(file);
    if (!actual) return reject(fmt::format("не удалось прочитать файл: {}", actual.error()));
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
    if (auto url = json_text(entry, "url")) return url;
  }
  return std::nullopt;
}

}  // namespace kivo
