/*
 * Reads an installer jar in memory. open_installer_jar opens the archive and parses its profile,
 * and the two neoforge functions work on the result. The archive stays open inside InstallerJar
 * because the version JSON may be a second entry, which neoforge_version_json reads later through
 * the same entry reader. Failures come back as error texts.
 */
#include "install/installer_profile.hpp"

#include <array>

#include <fmt/format.h>

#include "core/net.hpp"
#include "core/text.hpp"

namespace kivo {

Result<std::string> read_zip_entry_to_string(const zip::Reader& archive, std::string_view name) {
  auto refused = [&](std::string_view why) { return fail(fmt::format("нет файла {} в установщике: {}", name, why)); };
  auto index = archive.find(name);
  if (!index) return refused(zip::kNotFound);
  auto stream = archive.open_entry(*index);
  if (!stream) return refused(stream.error());
  std::string out;
  std::array<char, 64 * 1024> buffer;
  while (true) {
    auto n = (*stream)->read(buffer);
    if (!n) return fail(n.error());
    // A read of zero bytes marks the end, so an empty entry gives an empty text.
    if (*n == 0) break;
    out.append(buffer.data(), *n);
  }
  // Checked on the whole text, since a 64 KiB chunk can end inside a multi-byte character.
  if (!text::is_valid_utf8(out)) return fail("stream did not contain valid UTF-8");
  return out;
}

Result<InstallerJar> open_installer_jar(const std::filesystem::path& jar) {
  auto archive = zip::Reader::open(jar);
  if (!archive) return fail(archive.error());
  auto text = read_zip_entry_to_string(*archive, "install_profile.json");
  if (!text) return fail(text.error());
  auto profile = net::parse_json(*text);
  if (!profile) return fail(profile.error());
  return InstallerJar{.archive = std::move(*archive), .profile = std::move(*profile)};
}

bool neoforge_profile_accepts(const Json& profile, std::string_view game_version) {
  auto named = json_text(profile, "minecraft");
  return !named || *named == game_version;
}

Result<Json> neoforge_version_json(const InstallerJar& installer) {
  const Json& profile = installer.profile;
  if (const Json* info = json_member(profile, "versionInfo"); info != nullptr && info->is_object()) return *info;
  const Json* named = json_member(profile, "versionJson");
  if (named == nullptr) return fail("не удалось найти versionInfo/install_profile.json NeoForge");
  // A value that is not a text is taken as the version JSON itself, without a check that it is an
  // object.
  if (!named->is_string()) return *named;
  auto text = read_zip_entry_to_string(installer.archive, named->get_ref<const std::string&>());
  if (!text) return fail(text.error());
  auto doc = net::parse_json(*text);
  if (!doc) return fail(doc.error());
  return doc;
}

}  // namespace kivo
