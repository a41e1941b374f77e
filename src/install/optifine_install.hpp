#pragma once
// The OptiFine install as lists of named steps (core/work.hpp): the best build of the
// mirror's list (or, without a list, the newest OptiFine version already installed for
// the game version), then, unless that build is installed, the plain game, the OptiFine
// jar as the client jar of a version of its own, and a version JSON that inherits from
// the game version and starts it through the launch wrapper.
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/work.hpp"
#include "install/optifine_builds.hpp"
#include "install/version_meta.hpp"

namespace kivo {

struct OptiFineState {
  std::string game;                     // the game version asked for, used unchanged
  Json builds;                          // "build-list": the mirror's answer; null when none
  std::optional<OptiFineChoice> build;  // "build": the build to install
  std::string installed;                // "build": without a list, the installed version taken
  Json parent;                          // "parent": the game version's JSON
  Json doc;                             // "version-json": the OptiFine version's JSON
};

namespace optifine {

// "build-list": the mirror's build list (always the mirror, 30 s); a failed request
// counts as no list.
Status fetch_build_list(const WorkContext& ctx, OptiFineState& state);
// "build": the best build of a non-empty list, else the newest installed OptiFine
// version of the game (JSON and jar present); "для Minecraft {game} нет сборок OptiFine"
// when there is neither, or when the best build has no patch or makes no plain id.
Status choose_build(const WorkContext& ctx, OptiFineState& state);
// "game": the plain game version, unless its JSON and jar are both there.
Status ensure_game(const WorkContext& ctx, OptiFineState& state);
// "parent": versions/{game}/{game}.json, read and parsed.
Status read_parent(const WorkContext& ctx, OptiFineState& state);
// "jar": the folder versions/<id>, then the OptiFine jar as <id>.jar (900 s).
Status fetch_jar(const WorkContext& ctx, OptiFineState& state);
// "version-json": the OptiFine version JSON, written.
Status write_version_file(const WorkContext& ctx, OptiFineState& state);
// "libraries": "скачиваю библиотеки OptiFine...", the launch wrapper.
Status fetch_libraries(const WorkContext& ctx, OptiFineState& state);
// "natives": the natives folder of the OptiFine version.
Status unpack_natives(const WorkContext& ctx, OptiFineState& state);

}  // namespace optifine

// build-list, build.
const Steps<OptiFineState>& optifine_lookup_steps();
// game, parent, jar, version-json, libraries (goes on), natives.
const Steps<OptiFineState>& optifine_install_steps();

// Installs OptiFine for `game` as the version {game}-OptiFine_{type}_{patch} and answers
// its id (or the id of the installed version it fell back to).
Result<std::string> install_optifine(const WorkContext& ctx, const std::string& game);

}  // namespace kivo
