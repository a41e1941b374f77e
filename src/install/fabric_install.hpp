#pragma once
// The Fabric install as two lists of named steps (core/work.hpp): the look-up that every
// call makes (is the game version supported, is the game installed, which loader
// version), and, when that Fabric version is not installed yet, the install itself.
#include <string>

#include "core/result.hpp"
#include "core/work.hpp"
#include "install/version_meta.hpp"

namespace kivo {

// What the steps of one Fabric install hand on to each other.
struct FabricState {
  std::string game;    // the game version asked for, used unchanged
  std::string loader;  // "loader-version": the loader version the service offers
  std::string id;      // "loader-version": fabric-loader-{loader}-{game}
  Json profile;        // "profile": the launcher profile as the service sent it
};

namespace fabric {

// "support": the service's loader list of the game version (the mirror's copy when
// chosen, then once the official service when the copy gave no usable answer) must be a
// non-empty array; else "Fabric не поддерживает версию {game}".
Status check_support(const WorkContext& ctx, FabricState& state);
// "game": installs the plain game version when it is missing.
Status ensure_game(const WorkContext& ctx, FabricState& state);
// "loader-version": the first loader of the list; a failed request is its text, no loader
// (or one that makes no plain id) "Fabric не поддерживает версию {game}".
Status find_loader(const WorkContext& ctx, FabricState& state);
// "profile": the launcher profile, always from the official service.
Status fetch_profile(const WorkContext& ctx, FabricState& state);
// "client-jar": the jar the profile names, verified; none is written when it names none.
Status fetch_client_jar(const WorkContext& ctx, FabricState& state);
// "version-json": the profile as the version JSON; from here on the version is installed.
Status write_version_file(const WorkContext& ctx, FabricState& state);
// "libraries": "скачиваю библиотеки Fabric...", then the profile's libraries.
Status fetch_libraries(const WorkContext& ctx, FabricState& state);
// "natives": the natives folder of the Fabric version.
Status unpack_natives(const WorkContext& ctx, FabricState& state);

}  // namespace fabric

// support, game, loader-version.
const Steps<FabricState>& fabric_lookup_steps();
// profile, client-jar, version-json, libraries (goes on), natives.
const Steps<FabricState>& fabric_install_steps();

// Installs Fabric for the game version `game` and answers the version id
// fabric-loader-{loader}-{game}; an installed Fabric version costs the look-up only.
Result<std::string> install_fabric(const WorkContext& ctx, const std::string& game);

}  // namespace kivo
