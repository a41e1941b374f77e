#include "support/fake_loaders.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "core/digest.hpp"

namespace kivo::test {

namespace {

using Json = nlohmann::json;

// These prefixes begin and end with a slash, because the code appends names to them directly.
constexpr const char* FORGE_DIR = "/forge/net/minecraftforge/forge/";
constexpr const char* NEOFORGE_DIR = "/neoforge/releases/net/neoforged/neoforge/";
constexpr const char* FABRIC_LOADERS = "/fabric-meta/v2/versions/loader/";
constexpr const char* REAL_FORGE_MAVEN = "https://maven.minecraftforge.net/";

// The text is both the class name and its content, so jars made for different names differ in
// their checksums too.
std::string class_jar(const std::string& what) {
  return zip_bytes({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}, {"x/" + what + ".class", what}});
}

// The real loader record of `version` in the shared loader list, or one in its shape.
Json fabric_loader_record(const std::string& version) {
  // The list is read on the first call and kept for later ones.
  static const Json list = testdata_json("fabric/meta-v2/loader.json");
  for (const Json& entry : list) {
    if (entry.value("version", "") == version) return entry;
  }
  // Lets a test offer a version that the recorded list does not have; such a record is marked as
  // not stable.
  return {{"separator", "."},
          {"build", 0},
          {"maven", "net.fabricmc:fabric-loader:" + version},
          {"version", version},
          {"stable", false}};
}

}  // namespace

Json testdata_json(const std::string& relative) {
  // `relative` must not start with a slash, since joining an absolute path would drop the test
  // data folder.
  std::ifstream in(std::filesystem::path(KIVO_TESTDATA_DIR) / relative, std::ios::binary);
  if (!in) throw std::runtime_error("missing test data " + relative);
  return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Versions are written in the order given and the last one is also named as latest and release, so
// a caller lists the newest last.
std::string maven_metadata(const std::string& group, const std::string& artifact,
                           const std::vector<std::string>& versions) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n";
  out += fmt::format("  <groupId>{}</groupId>\n  <artifactId>{}</artifactId>\n  <versioning>\n", group, artifact);
  // back() needs at least one version. An empty list leaves out latest and release but still gives
  // a complete document.
  if (!versions.empty()) {
    out += fmt::format("    <latest>{}</latest>\n    <release>{}</release>\n", versions.back(), versions.back());
  }
  out += "    <versions>\n";
  for (const std::string& v : versions) out += fmt::format("      <version>{}</version>\n", v);
  out += "    </versions>\n    <lastUpdated>20240101000000</lastUpdated>\n  </versioning>\n</metadata>\n";
  return out;
}

std::string installer_jar(const Json& profile, const ZipEntries& extra) {
  // The installer class is only a stub, so the jar can be read but not run. `extra` is added after
  // these entries and should not repeat their names.
  ZipEntries entries{
      {"META-INF/", ""},
      {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: net.minecraftforge.installer.SimpleInstaller\n"},
      {"net/minecraftforge/installer/SimpleInstaller.class", "\xCA\xFE\xBA\xBE installer"},
      {"install_profile.json", profile.dump(4)}};
  entries.insert(entries.end(), extra.begin(), extra.end());
  return zip_bytes(entries);
}

FakeLoaders::FakeLoaders(FakeWorld& world) : world_(world), base_(world.base()) {}

std::string FakeLoaders::fabric_list_path(const std::string& game, bool closing_slash) {
  return FABRIC_LOADERS + game + (closing_slash ? "/" : "");
}

std::string FakeLoaders::fabric_profile_path(const std::string& game, const std::string& loader) {
  return fmt::format("{}{}/{}/profile/json", FABRIC_LOADERS, game, loader);
}

Json FakeLoaders::fabric_profile(const std::string& game, const std::string& loader) const {
  // Must stay the prefix that fabric() passes to serve_libraries, or the profile would name
  // addresses where no jar is served. The libraries carry only a name and this repository, so the
  // reader has to work out each jar's path itself.
  const std::string repo = base_ + "/fabric/";
  return {
      {"id", fmt::format("fabric-loader-{}-{}", loader, game)},
      {"inheritsFrom", game},
      {"releaseTime", "2023-12-02T15:48:02+0000"},
      {"time", "2023-12-02T15:48:02+0000"},
      {"type", "release"},
      {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
      {"arguments",
       {{"game", Json::array()}, {"jvm", Json::array({"-DFabricMcEmu= net.minecraft.client.main.Main "})}}},
      {"libraries", Json::array({{{"name", "net.fabricmc:sponge-mixin:0.12.5+mixin.0.8.5"}, {"url", repo}},
                                 {{"name", "net.fabricmc:intermediary:" + game}, {"url", repo}},
                                 {{"name", "net.fabricmc:fabric-loader:" + loader}, {"url", repo}}})},
  };
}

// For each loader version this adds a list entry and publishes the profile with its libraries, so
// every version in the list can be installed. The list keeps the caller's order.
void FakeLoaders::fabric(const std::string& game, const std::vector<std::string>& loader_versions) {
  Json list = Json::array();
  for (const std::string& loader : loader_versions) {
    list.push_back({
        {"loader", fabric_loader_record(loader)},
        {"intermediary", {{"maven", "net.fabricmc:intermediary:" + game}, {"version", game}, {"stable", true}}},
        {"launcherMeta",
         {{"version", 2},
          {"min_java_version", 8},
          {"libraries", {{"client", Json::array()}, {"common", Json::array()}, {"server", Json::array()}}},
          {"mainClass",
           {{"client", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
            {"server", "net.fabricmc.loader.impl.launch.knot.KnotServer"}}}}},
    });
    Json profile = fabric_profile(game, loader);
    world_.put(fabric_profile_path(game, loader), profile.dump());
    serve_libraries(profile, "/fabric/");
  }
  // Both spellings of the address give the same list, so it does not matter whether a client asks
  // with the closing slash.
  world_.put(fabric_list_path(game, false), list.dump());
  world_.put(fabric_list_path(game, true), list.dump());
}

std::string FakeLoaders::forge_installer_path(const std::string& version) {
  // The version appears twice: "1.20.1-47.2.0" gives
  // /forge/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar.
  return fmt::format("{}{}/forge-{}-installer.jar", FORGE_DIR, version, version);
}

std::string FakeLoaders::neoforge_installer_path(const std::string& version) {
  return fmt::format("{}{}/neoforge-{}-installer.jar", NEOFORGE_DIR, version, version);
}

// Publishes the list alone. A version named here has no installer until forge_installer is called
// for it.
void FakeLoaders::forge_versions(const std::vector<std::string>& versions) {
  world_.put(std::string(FORGE_DIR) + "maven-metadata.xml", maven_metadata("net.minecraftforge", "forge", versions));
}

void FakeLoaders::forge_installer(const std::string& version, std::string jar) {
  world_.put(forge_installer_path(version), std::move(jar));
}

void FakeLoaders::neoforge_versions(const std::vector<std::string>& versions) {
  world_.put(std::string(NEOFORGE_DIR) + "maven-metadata.xml", maven_metadata("net.neoforged", "neoforge", versions));
}

void FakeLoaders::neoforge_installer(const std::string& version, std::string jar) {
  world_.put(neoforge_installer_path(version), std::move(jar));
}

// `repo` is a path on this server. A library's own "url" is only checked for being there and its
// value is not read, so the caller must pass the path that those addresses lead to. A document
// without libraries publishes nothing.
void FakeLoaders::serve_libraries(const Json& doc, const std::string& repo) {
  for (const Json& lib : doc.value("libraries", Json::array())) {
    const std::string name = lib.value("name", "");
    if (name.empty()) continue;
    // Libraries that name a repository are served there, the others where the candidates
    // of a name-only library find them: on the vendor's library server.
    const bool named_repo = lib.contains("url");
    world_.put_library(named_repo ? repo : "/libraries/", maven_path(name), class_jar(name));
  }
}

Json FakeLoaders::legacy_forge_profile() const {
  Json profile = testdata_json("forge/installer_manifests/1.7.10-10.13.4.1614-1.7.10.json");
  // Taken by reference, so the changes land in the profile that is returned.
  for (Json& lib : profile["versionInfo"]["libraries"]) {
    // Only an exact match is redirected; libraries with another address, or none, keep what the
    // record says.
    if (lib.value("url", "") == REAL_FORGE_MAVEN) lib["url"] = base_ + "/forge/";
    // The checksums name the jars this world serves (the first one is the jar's SHA-1).
    if (lib.contains("checksums")) {
      // Has to hash the same class_jar(name) that serve_libraries publishes, or the downloaded jar
      // would not fit its checksum.
      lib["checksums"][0] = digest_hex(DigestKind::sha1, class_jar(lib["name"].get<std::string>()));
    }
  }
  return profile;
}

// Publishes the libraries and the universal jar as a side effect, but not the installer it
// returns; that is left to forge_installer.
std::string FakeLoaders::legacy_forge_installer() {
  Json profile = legacy_forge_profile();
  // As in Forge's repository, the loader's own jar is published only under its
  // "-universal" name, which is not the Maven path of the library that names it: the
  // installer carries it.
  const std::string loader = profile["install"]["path"];
  // This copy without the loader's library is used only for publishing. The installer gets the
  // full profile, so whoever reads it still sees the loader's library and has to take its jar from
  // the installer.
  Json others = profile["versionInfo"];
  others["libraries"] = Json::array();
  for (const Json& lib : profile["versionInfo"]["libraries"]) {
    if (lib.value("name", "") != loader) others["libraries"].push_back(lib);
  }
  serve_libraries(others, "/forge/");
  // The recorded file name serves twice, as the entry inside the installer and as the last part of
  // the address on the server, with the same bytes in both places.
  const std::string universal = profile["install"]["filePath"];
  const std::string universal_jar = class_jar("forge universal");
  world_.put(std::string(FORGE_DIR) + LEGACY_FORGE + "/" + universal, universal_jar);
  return installer_jar(profile, {{universal, universal_jar}, {"big_logo.png", "\x89PNG logo"}});
}

// Unlike the legacy installer, this one publishes nothing and changes nothing: both recorded
// documents go in as they are, with the library addresses and checksums they were recorded with.
std::string FakeLoaders::modern_forge_installer() const {
  Json profile = testdata_json("forge/installer_manifests/1.20.1-47.2.0.json");
  Json version = testdata_json("forge/version_manifests/1.20.1-47.2.0.json");
  return installer_jar(profile, {{"version.json", version.dump(4)}, {"data/client.lzma", "LZMA patches"}});
}

// Turns a recorded version document into one for the given version and game, and publishes the
// jars it names.
Json FakeLoaders::neoforge_version_json(const std::string& version, const std::string& game) {
  Json doc = testdata_json("neoforge/version_manifests/21.1.255.json");
  doc["id"] = "neoforge-" + version;
  doc["inheritsFrom"] = game;
  Json libraries = Json::array();
  for (const Json& real : doc["libraries"]) {
    // The result keeps at most the first three recorded libraries, so every library it names has a
    // jar on this server.
    if (libraries.size() == 3) break;
    Json lib = real;
    Json& artifact = lib["downloads"]["artifact"];
    const std::string path = artifact["path"];
    // A library without a name uses its path as the text for the jar.
    const std::string bytes = class_jar(lib.value("name", path));
    // Address, checksum and size are changed together, because the recorded ones describe the real
    // jar and would not fit these bytes.
    artifact["url"] = base_ + "/neoforge/releases/" + path;
    artifact["sha1"] = digest_hex(DigestKind::sha1, bytes);
    artifact["size"] = bytes.size();
    world_.put_library("/neoforge/releases/", path, bytes);
    libraries.push_back(std::move(lib));
  }
  // Replaced only after the loop, which is still walking the old array until then.
  doc["libraries"] = std::move(libraries);
  return doc;
}

// Starts from a recorded Forge profile and gives it NeoForge's names. `shape` decides where the
// version document is found, which is the part an installer reader has to cope with.
std::string FakeLoaders::neoforge_installer_for(const std::string& version, const std::string& game,
                                                NeoForgeShape shape) {
  Json profile = testdata_json("forge/installer_manifests/1.20.1-47.2.0.json");
  profile.erase("icon");
  // The recorded pointer to the version document goes, so that only the chosen shape says where it
  // is.
  profile.erase("json");
  profile["profile"] = "NeoForge";
  profile["version"] = "neoforge-" + version;
  // An empty game leaves the field out of the profile, so a reader has to learn the game
  // elsewhere; the version document still inherits from FakeWorld::MODERN.
  if (game.empty()) {
    profile.erase("minecraft");
  } else {
    profile["minecraft"] = game;
  }
  const Json doc = neoforge_version_json(version, game.empty() ? FakeWorld::MODERN : game);
  ZipEntries extra;
  switch (shape) {
    case NeoForgeShape::version_info:
      // The document sits inside the profile and there is no entry of its own.
      profile["versionInfo"] = doc;
      break;
    case NeoForgeShape::version_json_entry:
      profile["versionJson"] = "version.json";
      extra.emplace_back("version.json", doc.dump(4));
      break;
    case NeoForgeShape::version_json_gone:
      // The profile names an entry that is not added to the jar, for tests of an incomplete
      // installer.
      profile["versionJson"] = "version.json";
      break;
    case NeoForgeShape::published:
      // The pointer begins with a slash but the entry's name does not, so a reader has to drop the
      // slash to find it.
      profile["json"] = "/version.json";
      extra.emplace_back("version.json", doc.dump(4));
      break;
  }
  return installer_jar(profile, extra);
}

std::string FakeLoaders::optifine_list_path(const std::string& game) {
  return "/mirror/optifine/" + game;
}

std::string FakeLoaders::optifine_jar_path(const std::string& game, const std::string& type, const std::string& patch) {
  return fmt::format("/mirror/optifine/{}/{}/{}", game, type, patch);
}

// Makes one list record and, when it is complete, publishes its jar. Type and patch are JSON
// values so that a test can pass null and get a record without that field.
Json FakeLoaders::optifine_build(const std::string& game, const Json& type, const Json& patch) {
  // The id is the first 24 hex digits of a hash over the arguments, so the same build gets the
  // same id each time and different builds get different ones.
  Json build{{"_id", digest_hex(DigestKind::sha1, game + type.dump() + patch.dump()).substr(0, 24)},
             {"mcversion", game},
             {"__v", 0},
             {"forge", "Forge 47.1.0"}};
  if (!type.is_null()) build["type"] = type;
  if (!patch.is_null()) build["patch"] = patch;
  // Without both texts no file name or address can be formed, so the record is listed without a
  // jar. "1.20.1", "HD_U" and "I6" give OptiFine_1.20.1_HD_U_I6.jar, served at
  // /mirror/optifine/1.20.1/HD_U/I6.
  if (type.is_string() && patch.is_string()) {
    const std::string t = type, p = patch;
    build["filename"] = fmt::format("OptiFine_{}_{}_{}.jar", game, t, p);
    world_.put(optifine_jar_path(game, t, p), zip_bytes({{"optifine/OptiFineTweaker.class", "tweaker " + t + " " + p},
                                                         {"optifine/Config.class", "config"},
                                                         {"changelog.txt", "OptiFine " + game + " " + t + " " + p}}));
  }
  return build;
}

// Takes the records as they are and does not publish their jars; optifine_build has done that
// while making them.
void FakeLoaders::optifine_builds(const std::string& game, const Json& list) {
  world_.put(optifine_list_path(game), list.dump());
  // The launch wrapper that OptiFine versions start through, on the vendor's library server.
  world_.put_library("/libraries/", maven_path("net.minecraft:launchwrapper:1.12"),
                     class_jar("net.minecraft:launchwrapper:1.12"));
}

void FakeLoaders::standard_set() {
  fabric(FakeWorld::MODERN, {"0.15.0", "0.14.25"});
  // The legacy game gets an empty list and not a missing page, so a client learns that Fabric has
  // no loader for it.
  world_.put(fabric_list_path(FakeWorld::LEGACY, false), "[]");
  world_.put(fabric_list_path(FakeWorld::LEGACY, true), "[]");
  // The middle version is listed but gets no installer here. The newest stands last, as
  // maven_metadata expects, while the Fabric call above lists its newest first.
  forge_versions({LEGACY_FORGE, "1.20.1-47.1.0", MODERN_FORGE});
  // Building this installer also publishes its libraries, so this one line makes the whole legacy
  // Forge available.
  forge_installer(LEGACY_FORGE, legacy_forge_installer());
  forge_installer(MODERN_FORGE, modern_forge_installer());
  optifine_builds(FakeWorld::MODERN, Json::array({optifine_build(FakeWorld::MODERN, "HD_U", "I5"),
                                                  optifine_build(FakeWorld::MODERN, "HD_U", "I6"),
                                                  optifine_build(FakeWorld::MODERN, "HD_U", "J1_pre3")}));
  optifine_builds(FakeWorld::LEGACY, Json::array({optifine_build(FakeWorld::LEGACY, "HD_U", "G5")}));
}

}  // namespace kivo::test
