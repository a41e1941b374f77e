#pragma once
// The plain game install as its list of named steps (core/work.hpp). Each step is a
// function of the context and of the install's state, so a test can prepare a state and
// run one step alone; install_vanilla (install/installers.hpp) runs the whole list.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/work.hpp"
#include "install/version_meta.hpp"

namespace kivo {

// What the steps of one plain install hand on to each other.
struct VanillaState {
  std::string version;                               // the id asked for, used unchanged
  Json manifest;                                     // "manifest"
  std::string metadata_url;                          // "version-entry": the entry's "url"
  VersionJson doc;                                   // "version-metadata": used as fetched
  std::optional<std::filesystem::path> asset_index;  // "asset-index": the index file to read, when there is one
};

namespace vanilla {

// The vendor's version manifest (always from the vendor, time-out 30 s).
Status fetch_manifest(const WorkContext& ctx, VanillaState& state);
// The version's entry in the manifest: "версия {version} не найдена в манифесте" when
// there is none (or the version is not a plain name).
Status find_version_entry(const WorkContext& ctx, VanillaState& state);
// The version metadata from the entry's address (the mirror's when chosen, time-out 120 s).
Status fetch_version_metadata(const WorkContext& ctx, VanillaState& state);
// The client jar, when the metadata names one: always fetched, verified before it
// replaces what is there; a failed fetch leaves no jar, so an old one never passes for
// the new version.
Status fetch_client_jar(const WorkContext& ctx, VanillaState& state);
// versions/<version>/<version>.json, written only once the jar is in place: from here on
// the version counts as installed.
Status write_version_file(const WorkContext& ctx, VanillaState& state);
// "скачиваю ресурсы...", then the asset index: read from disk when present, else fetched
// and verified. A failed fetch is the step's failure (the install goes on without objects).
Status fetch_asset_index(const WorkContext& ctx, VanillaState& state);
// The index's objects that are not on disk yet, then one line with the count of those
// that failed (when any) and "ассеты загружены". An unreadable index is a failure without
// a line.
Status fetch_asset_objects(const WorkContext& ctx, VanillaState& state);
// "скачиваю библиотеки...", then the document's libraries (failures are lines of their own).
Status fetch_libraries(const WorkContext& ctx, VanillaState& state);
// "распаковываю natives...", then the natives folder; a failure ends the install, the
// version stays installed.
Status unpack_natives(const WorkContext& ctx, VanillaState& state);

}  // namespace vanilla

// The plain install in order: manifest, version-entry, version-metadata, client-jar,
// version-json, asset-index (goes on, logging "не удалось скачать индекс ассетов: {error}"),
// asset-objects (goes on), libraries, natives.
const Steps<VanillaState>& vanilla_install_steps();

}  // namespace kivo
