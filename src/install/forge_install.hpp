#pragma once
// The Forge and NeoForge installs as lists of named steps (core/work.hpp). Both read the
// version list of the loader's Maven repository, download an installer jar into the
// system's temporary folder, read the version JSON its profile carries, and install that
// with its client jar, libraries and natives. Neither runs the installer (nor anything
// else from the jar) nor installs the plain game version first.
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/work.hpp"
#include "install/installer_profile.hpp"
#include "install/version_meta.hpp"
#include "platform/scratch_file.hpp"

namespace kivo {

// One installer jar on its way: what the installer steps of both loaders hand on.
struct InstallerState {
  std::string game;                           // the game version asked for, used unchanged
  std::string version;                        // the loader version, as the metadata lists it
  std::string id;                             // forge-{version} or neoforge-{version}
  std::optional<platform::ScratchFile> file;  // "installer": removed when the state goes
  std::optional<InstallerJar> installer;      // "profile"
  Json doc;                                   // the version JSON the profile carries
};

// The version list of one install: Forge's chosen version, NeoForge's candidates.
struct LoaderListState {
  std::string game;
  std::vector<std::string> versions;
};

namespace forge {

// "version-list": the highest Forge version of the game version; "Forge недоступен для
// версии {game}" when the list cannot be fetched or none fits.
Status pick_version(const WorkContext& ctx, LoaderListState& state);
// "installer": "скачиваю установщик Forge {version}...", the installer jar.
Status fetch_installer(const WorkContext& ctx, InstallerState& state);
// "profile": the profile and its "versionInfo" (any JSON type); without one
// "{id}: старый установщик требует официальный установщик Forge — не поддерживается".
Status read_profile(const WorkContext& ctx, InstallerState& state);
// "loader-jar": the loader's own jar that an installer of the old kind carries (the
// profile's "install"."filePath"), copied to the libraries folder under the Maven path of
// "install"."path" unless a file is there. Forge's repository publishes that jar only
// under its "-universal" name, so no address of the library the document lists finds it.
// A profile or installer without it leaves the libraries to the downloads.
Status unpack_loader_jar(const WorkContext& ctx, InstallerState& state);
// "libraries": "скачиваю библиотеки...", then the document's libraries.
Status fetch_libraries(const WorkContext& ctx, InstallerState& state);

}  // namespace forge

namespace neoforge {

// "version-list": the candidates, newest first; "не удалось получить метаданные
// NeoForge" when the list cannot be fetched.
Status list_candidates(const WorkContext& ctx, LoaderListState& state);
// "installer": "скачиваю установщик NeoForge {version}...", the installer jar.
Status fetch_installer(const WorkContext& ctx, InstallerState& state);
// "profile": the installer's profile.
Status read_profile(const WorkContext& ctx, InstallerState& state);
// "version-document": the version JSON the profile carries (neoforge_version_json).
Status find_document(const WorkContext& ctx, InstallerState& state);
// "libraries": "скачиваю библиотеки NeoForge...", then the document's libraries.
Status fetch_libraries(const WorkContext& ctx, InstallerState& state);

}  // namespace neoforge

// Steps both installs end with: "client-jar" (the jar the document names, verified),
// "version-json" (the document as the installer carries it, under the id), "natives".
namespace loader_doc {
Status fetch_client_jar(const WorkContext& ctx, InstallerState& state);
Status write_version_file(const WorkContext& ctx, InstallerState& state);
Status unpack_natives(const WorkContext& ctx, InstallerState& state);
}  // namespace loader_doc

// Forge: installer, profile, loader-jar, client-jar, version-json, libraries (goes on), natives.
const Steps<InstallerState>& forge_install_steps();
// NeoForge, per candidate: installer, profile (then the game-version check), and
// version-document, client-jar, version-json, libraries (goes on), natives.
const Steps<InstallerState>& neoforge_read_steps();
const Steps<InstallerState>& neoforge_install_steps();

// Installs Forge for `game`: the highest Forge version whose name begins with
// "{game}-"; answers forge-{version}. An installed version costs the version list only.
Result<std::string> install_forge(const WorkContext& ctx, const std::string& game);

// Installs NeoForge for `game`: the newest NeoForge versions are tried one after the
// other (at most NEOFORGE_CANDIDATE_LIMIT, each a full installer download) until an
// installer names `game` (or names none) and installs; answers neoforge-{version}.
Result<std::string> install_neoforge(const WorkContext& ctx, const std::string& game);

}  // namespace kivo
