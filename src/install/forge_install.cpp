/*
 * Installs Forge and NeoForge from their installer jars by running named steps over an
 * InstallerState. A temporary jar is fetched, its profile opened and the version document copied
 * into state.doc; the remaining steps work mostly from that document. Forge settles on one version
 * before it downloads anything, while NeoForge goes through candidates, because its game check
 * reads the profile inside the jar. Steps dereference what earlier ones left in the state, so they
 * must run in the listed order.
 */
#include "install/forge_install.hpp"

#include <fmt/format.h>

#include "core/net.hpp"
#include "core/paths.hpp"
#include "install/downloads.hpp"
#include "install/libraries.hpp"
#include "install/library_downloads.hpp"
#include "install/loader_files.hpp"
#include "install/loader_versions.hpp"
#include "install/maven_versions.hpp"
#include "install/natives.hpp"
#include "platform/os_error.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t METADATA_TIMEOUT_SECONDS = 40;

// "скачиваю установщик {loader} {version}...", then the jar into a new temporary file.
Status fetch_installer_jar(const WorkContext& ctx, InstallerState& state, std::string_view loader,
                           const std::string& url, std::string_view prefix) {
  ctx.status(fmt::format("скачиваю установщик {} {}...", loader, state.version));
  auto file = download_installer(ctx, url, prefix);
  if (!file) return fail(file.error());
  // The state now owns the temporary file, which has to outlive this step because open_profile
  // reads it by path.
  state.file = std::move(*file);
  return {};
}

// The status line, then the document's libraries; their failures are lines of their own.
Status fetch_document_libraries(const WorkContext& ctx, InstallerState& state, std::string line) {
  ctx.status(std::move(line));
  // Failed downloads do not fail the step, so the natives step still gets its turn.
  download_libraries(ctx, state.doc);
  return {};
}

Status open_profile(InstallerState& state) {
  // Needs the installer step to have run: state.file is an optional, and using it while empty is
  // undefined.
  auto installer = open_installer_jar(state.file->path());
  if (!installer) return fail(installer.error());
  state.installer = std::move(*installer);
  return {};
}

}  // namespace

namespace forge {

Status pick_version(const WorkContext& ctx, LoaderListState& state) {
  const std::string unavailable = fmt::format("Forge недоступен для версии {}", state.game);
  auto metadata = net::get_text(forge_metadata_url(*ctx.services), METADATA_TIMEOUT_SECONDS);
  if (!metadata) return fail(unavailable);
  auto version = pick_forge_version(scan_maven_metadata_versions(*metadata), state.game);
  if (!version) return fail(unavailable);
  // On success the list holds exactly one version, which install_forge relies on when it takes
  // front(). A failed fetch and an empty pick give the same text.
  state.versions = {std::move(*version)};
  return {};
}

Status fetch_installer(const WorkContext& ctx, InstallerState& state) {
  return fetch_installer_jar(ctx, state, "Forge", forge_installer_url(state.version, *ctx.services), "kivo_forge_");
}

Status read_profile(const WorkContext&, InstallerState& state) {
  if (auto st = open_profile(state); !st) return st;
  const Json* info = json_member(state.installer->profile, "versionInfo");
  if (info == nullptr) {
    return fail(
        fmt::format("{}: старый установщик требует официальный установщик Forge — не поддерживается", state.id));
  }
  // A copy, so the document no longer depends on the profile that info points into.
  state.doc = *info;
  return {};
}

Status unpack_loader_jar(const WorkContext& ctx, InstallerState& state) {
  const Json* install = json_member(state.installer->profile, "install");
  // From here to the archive look-up, anything missing ends the step with success, since not every
  // installer carries the loader's jar. Only a folder that cannot be created or a failed
  // extraction is an error.
  if (install == nullptr) return {};
  auto entry = json_text(*install, "filePath");
  auto coordinates = json_text(*install, "path");
  if (!entry || !coordinates) return {};
  // The null JSON stands in for a library's own record, so the path can come only from the
  // coordinates.
  auto relative = library_relative_path(Json(), coordinates);
  if (!relative) return {};
  const fs::path target = libraries_dir(ctx.root) / *relative;
  // An existing file is kept as it is; its content is not compared with the jar's entry.
  if (file_present(target)) return {};
  const zip::Reader& archive = state.installer->archive;
  auto index = archive.find(*entry);
  if (!index) return {};
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(platform::os_error_text(ec));
  return archive.extract_file(*index, target);
}

Status fetch_libraries(const WorkContext& ctx, InstallerState& state) {
  return fetch_document_libraries(ctx, state, "скачиваю библиотеки...");
}

}  // namespace forge

namespace neoforge {

Status list_candidates(const WorkContext& ctx, LoaderListState& state) {
  auto metadata = net::get_text(neoforge_metadata_url(*ctx.services), METADATA_TIMEOUT_SECONDS);
  if (!metadata) return fail("не удалось получить метаданные NeoForge");
  // An empty candidate list is still a success here; install_neoforge then makes no round of its
  // loop and reports the game version as not supported.
  state.versions = neoforge_candidates(scan_maven_metadata_versions(*metadata));
  return {};
}

Status fetch_installer(const WorkContext& ctx, InstallerState& state) {
  return fetch_installer_jar(ctx, state, "NeoForge", neoforge_installer_url(state.version, *ctx.services),
                             "kivo_neoforge_");
}

Status read_profile(const WorkContext&, InstallerState& state) {
  return open_profile(state);
}

Status find_document(const WorkContext&, InstallerState& state) {
  auto doc = neoforge_version_json(*state.installer);
  if (!doc) return fail(doc.error());
  state.doc = std::move(*doc);
  return {};
}

Status fetch_libraries(const WorkContext& ctx, InstallerState& state) {
  return fetch_document_libraries(ctx, state, "скачиваю библиотеки NeoForge...");
}

}  // namespace neoforge

namespace loader_doc {

Status fetch_client_jar(const WorkContext& ctx, InstallerState& state) {
  return fetch_named_client_jar(ctx, state.id, state.doc);
}

Status write_version_file(const WorkContext& ctx, InstallerState& state) {
  return write_version_json(versions_dir(ctx.root), state.id, state.doc);
}

Status unpack_natives(const WorkContext& ctx, InstallerState& state) {
  return extract_natives(ctx, state.doc, state.id);
}

}  // namespace loader_doc

const Steps<InstallerState>& forge_install_steps() {
  // loader-jar and client-jar both come before version-json, so a failure in either ends the
  // install before that file is written. loader-jar also precedes libraries, because the downloads
  // cannot supply that jar.
  static const Steps<InstallerState> steps = {
      {"installer", forge::fetch_installer},
      {"profile", forge::read_profile},
      {"loader-jar", forge::unpack_loader_jar},
      {"client-jar", loader_doc::fetch_client_jar},
      {"version-json", loader_doc::write_version_file},
      {"libraries", forge::fetch_libraries},
      {"natives", loader_doc::unpack_natives},
  };
  return steps;
}

const Steps<InstallerState>& neoforge_read_steps() {
  // Kept apart from the install steps so that install_neoforge can compare the profile with the
  // game version, and look for an installed copy, before anything is written for the version.
  static const Steps<InstallerState> steps = {
      {"installer", neoforge::fetch_installer},
      {"profile", neoforge::read_profile},
  };
  return steps;
}

const Steps<InstallerState>& neoforge_install_steps() {
  static const Steps<InstallerState> steps = {
      {"version-document", neoforge::find_document},    {"client-jar", loader_doc::fetch_client_jar},
      {"version-json", loader_doc::write_version_file}, {"libraries", neoforge::fetch_libraries},
      {"natives", loader_doc::unpack_natives},
  };
  return steps;
}

Result<std::string> install_forge(const WorkContext& ctx, const std::string& game) {
  const std::string work = "install forge " + game;
  LoaderListState list{.game = game};
  if (auto st = run_steps(ctx, work, Steps<LoaderListState>{{"version-list", forge::pick_version}}, list); !st) {
    return fail(st.error());
  }
  InstallerState state{.game = game, .version = list.versions.front()};
  // Dereferenced without a check: a version that makes no plain id must never get through
  // pick_forge_version.
  state.id = *forge_version_id(state.version);  // the pick keeps plain ids only
  // Unlike in install_neoforge, this comes before the installer download, as the version list
  // alone settles the id.
  if (version_installed(ctx.root, state.id)) {
    ctx.status(fmt::format("Forge {} уже установлен — пропускаю установку.", state.version));
    return state.id;
  }
  // The temporary installer goes with `state`, whatever the outcome.
  if (auto st = run_steps(ctx, work, forge_install_steps(), state); !st) return fail(st.error());
  return state.id;
}

Result<std::string> install_neoforge(const WorkContext& ctx, const std::string& game) {
  const std::string work = "install neoforge " + game;
  LoaderListState list{.game = game};
  if (auto st = run_steps(ctx, work, Steps<LoaderListState>{{"version-list", neoforge::list_candidates}}, list); !st) {
    return fail(st.error());
  }
  std::string last_error;
  for (const std::string& version : list.versions) {
    auto id = neoforge_version_id(version);
    if (!id) continue;  // a name that makes no plain folder name is passed over unfetched
    // Each candidate gets a fresh state, so nothing of a rejected one carries over and its
    // temporary installer is removed when the round ends, before the next download.
    InstallerState state{.game = game, .version = version, .id = *id};
    const std::string candidate = work + " " + version;
    if (auto st = run_steps(ctx, candidate, neoforge_read_steps(), state); !st) {
      // A stop makes the running step fail as well. Without this test it would be taken for a
      // fault of the candidate, and the loop would move on to the next one.
      if (ctx.stopped()) return fail(st.error());
      last_error = st.error();
      continue;
    }
    // A mismatch is no error and leaves last_error alone. If the first candidate fails to download
    // and the second is for another game version, the final text still carries the first one's
    // failure.
    if (!neoforge_profile_accepts(state.installer->profile, game)) continue;
    // The check has to wait for the profile: an installed version may belong to another game
    // version, and its id does not settle that here.
    if (version_installed(ctx.root, state.id)) {
      ctx.status(fmt::format("NeoForge {} уже установлен — пропускаю установку.", version));
      return state.id;
    }
    // A failed install moves on to the next, older candidate. Files that the failed one has
    // already written are not removed here.
    if (auto st = run_steps(ctx, candidate, neoforge_install_steps(), state); !st) {
      if (ctx.stopped()) return fail(st.error());
      last_error = st.error();
      continue;
    }
    return state.id;
  }
  // Reached when no candidate was installed. A stop during the last rounds must not be reported as
  // a game version that NeoForge does not support.
  if (ctx.stopped()) return fail(std::string(WORK_STOPPED_TEXT));
  // last_error is the text of the latest candidate that failed, or empty when the list was empty
  // or every candidate was merely passed over.
  return fail(fmt::format("NeoForge не поддерживает {} — попробуйте версию 1.20.2 и новее (для 1.20.1 нужен Forge). {}",
                          game, last_error));
}

}  // namespace kivo
