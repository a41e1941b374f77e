#pragma once
// What the Forge and NeoForge installs read of an installer jar: its install_profile.json
// and the version JSON it carries. Nothing in the jar is run or unpacked to disk.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "install/version_meta.hpp"
#include "platform/zip.hpp"

namespace kivo {

// The entry `name` of an opened archive, whole, as UTF-8 text. An entry the archive lacks
// or refuses to open fails with "нет файла {name} в установщике: {ZIP reader error}"; a
// failed read or a text that is not UTF-8 with the reader's own text.
Result<std::string> read_zip_entry_to_string(const zip::Reader& archive, std::string_view name);

// An installer jar opened, with its install_profile.json parsed.
struct InstallerJar {
  zip::Reader archive;
  Json profile;
};

// Opens `jar` as a ZIP archive and parses its install_profile.json. Errors: the file
// operation's or the ZIP reader's text, read_zip_entry_to_string's, or the JSON parser's.
Result<InstallerJar> open_installer_jar(const std::filesystem::path& jar);

// NeoForge: whether the installer is for `game_version`. A profile that names its game
// version (a text "minecraft") must name exactly this one; one that names none is taken.
bool neoforge_profile_accepts(const Json& profile, std::string_view game_version);

// NeoForge: the version JSON of an installer: "versionInfo" when it is an object; else
// "versionJson", read from the archive entry it names when it is a text, or the value
// itself. Fails with "не удалось найти versionInfo/install_profile.json NeoForge" when the
// profile is no object or has neither, or with the entry's read or parse error.
Result<Json> neoforge_version_json(const InstallerJar& installer);

}  // namespace kivo
