#pragma once
// The loaders' side of the fake vendor world: the Fabric metadata service, the Forge and
// NeoForge Maven repositories with installer jars zipped from the real installer data of
// the shared test data, and the mirror's OptiFine build lists and jars. Everything is
// put into a FakeWorld, which serves it:
//
//   FakeLoaders loaders(world);
//   loaders.fabric("1.20.1", {"0.15.0"});
//   loaders.forge_versions({FakeLoaders::LEGACY_FORGE});
//   loaders.forge_installer(FakeLoaders::LEGACY_FORGE, loaders.legacy_forge_installer());
//
// Paths: /fabric-meta/v2/versions/loader/<game>[/] and .../<game>/<loader>/profile/json
// (the mirror copies them under /mirror/fabric-meta/v2/), /fabric/ (Fabric's Maven),
// /forge/net/minecraftforge/forge/ and /neoforge/releases/net/neoforged/neoforge/
// (maven-metadata.xml and <v>/<name>-<v>-installer.jar), /mirror/optifine/<game> and
// /mirror/optifine/<game>/<type>/<patch>.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_world.hpp"

namespace kivo::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// One JSON document of the shared test data, by its path below testdata/.
nlohmann::json testdata_json(const std::string& relative);

// maven-metadata.xml as a Maven repository publishes it, listing `versions` in order.
std::string maven_metadata(const std::string& group, const std::string& artifact,
                           const std::vector<std::string>& versions);

// An installer jar: a manifest, install_profile.json holding `profile`, a class file of
// the installer program (never run), then `extra`.
std::string installer_jar(const nlohmann::json& profile, const ZipEntries& extra = {});

// How a NeoForge installer carries its version JSON.
enum class NeoForgeShape {
  version_info,        // "versionInfo": the document
  version_json_entry,  // "versionJson": "version.json", and that entry in the jar
  version_json_gone,   // "versionJson": "version.json", without that entry
  published,           // as NeoForge publishes them: "json": "/version.json" and the entry
};

class FakeLoaders {
 public:
  static constexpr const char* LEGACY_FORGE = "1.7.10-10.13.4.1614-1.7.10";
  static constexpr const char* MODERN_FORGE = "1.20.1-47.2.0";

  explicit FakeLoaders(FakeWorld& world);

  // Fabric: `loader_versions` become the loader list of `game` (the first is the one an
  // install takes), each with its launcher profile and library jars. Versions found in
  // the shared loader list keep its records.
  void fabric(const std::string& game, const std::vector<std::string>& loader_versions);
  // The profile published for a game and loader version.
  nlohmann::json fabric_profile(const std::string& game, const std::string& loader) const;
  static std::string fabric_list_path(const std::string& game, bool closing_slash);
  static std::string fabric_profile_path(const std::string& game, const std::string& loader);

  // Forge and NeoForge: the repository's version list, and one installer jar.
  void forge_versions(const std::vector<std::string>& versions);
  void forge_installer(const std::string& version, std::string jar);
  void neoforge_versions(const std::vector<std::string>& versions);
  void neoforge_installer(const std::string& version, std::string jar);
  static std::string forge_installer_path(const std::string& version);
  static std::string neoforge_installer_path(const std::string& version);

  // The real 1.7.10 installer profile with its version document inside; its library
  // addresses point at this world, which serves the libraries, and the first of each
  // library's "checksums" is the SHA-1 of the jar served.
  nlohmann::json legacy_forge_profile() const;
  // Its installer, carrying the loader's own jar (the profile's "install"."filePath"),
  // which the repository serves only under that "-universal" name, as Forge's does.
  std::string legacy_forge_installer();
  // The real 1.20.1 installer: a profile without the document, which sits in the jar as
  // version.json.
  std::string modern_forge_installer() const;

  // A NeoForge version document for `game` in the shape of the real 21.1.255 one (its
  // first libraries, served by this world with their digests), id "neoforge-<version>".
  nlohmann::json neoforge_version_json(const std::string& version, const std::string& game);
  // A NeoForge installer for `game` (its profile names it as "minecraft", unless `game`
  // is empty) carrying its document as `shape` says.
  std::string neoforge_installer_for(const std::string& version, const std::string& game, NeoForgeShape shape);

  // OptiFine: one build record in the mirror's shape, with its jar served; `type` or
  // `patch` null leaves the member out. The list itself is set with optifine_builds.
  nlohmann::json optifine_build(const std::string& game, const nlohmann::json& type, const nlohmann::json& patch);
  void optifine_builds(const std::string& game, const nlohmann::json& list);
  static std::string optifine_list_path(const std::string& game);
  static std::string optifine_jar_path(const std::string& game, const std::string& type, const std::string& patch);

  // The set that kivo-fakeworld serves: Fabric 0.15.0 for 1.20.1 (and an empty list for
  // 1.12.2), the legacy and modern Forge installers, OptiFine builds for 1.20.1 and 1.12.2.
  void standard_set();

 private:
  // Serves a jar for each library of a version document below `repo`, at its Maven path
  // (the document's own addresses point there).
  void serve_libraries(const nlohmann::json& doc, const std::string& repo);

  FakeWorld& world_;
  std::string base_;
};

}  // namespace kivo::test
