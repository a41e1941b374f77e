// The plain game install end to end against the fake vendor world.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "install/installers.hpp"
#include "install/loader_versions.hpp"
#include "world_fixture.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::FakeWorld;
using test::names;
using test::tree;
using Set = std::set<std::string>;

using VanillaInstall = test::WorldTest;

// The number of files to expect under "objects": names that share a hash share one file.
std::size_t unique_hashes(const Json& index) {
  Set hashes;
  for (const auto& [name, object] : index["objects"].items()) hashes.insert(object["hash"].get<std::string>());
  return hashes.size();
}

// Hidden temporary siblings left anywhere below the data folder.
std::vector<std::string> leftovers() {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(data_dir())) {
    if (e.path().filename().string().starts_with(".")) out.push_back(e.path().string());
  }
  return out;
}

TEST_F(VanillaInstall, LeavesTheFileSetOfTheGivenSystem) {
  struct Case {
    const char* version;
    const PlatformFacts* facts;
    // Paths relative to the libraries folder. The set is compared whole, so a library meant for
    // the other system fails the test just as a missing one does.
    Set libraries;
    // Unpacked file name to its contents.
    std::map<std::string, std::string> natives;
  };
  // The system comes from the facts in each row, not from the machine running the test. In the
  // modern rows "winonly" appears only for Windows and "linuxonly" only for Linux, while "notosx"
  // appears for both.
  const std::vector<Case> cases = {
      {FakeWorld::MODERN,
       &windows_facts(),
       {"com/mojang/logging/1.1.1/logging-1.1.1.jar", "org/ow2/asm/asm/9.6/asm-9.6.jar",
        "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar",
        "org/lwjgl/lwjgl-jemalloc/3.3.1/lwjgl-jemalloc-3.3.1-natives-windows.jar",
        "com/example/winonly/1.0/winonly-1.0.jar", "com/example/notosx/1.0/notosx-1.0.jar",
        "net/fabricmc/tiny-mappings-parser/0.3.0/tiny-mappings-parser-0.3.0.jar",
        "org/spongepowered/mixin/0.8.5/mixin-0.8.5.jar", "org/example/central-only/2.0/central-only-2.0.jar"},
       {{"lwjgl.dll", "lwjgl dll"}, {"lwjgl.dll.sha1", "sum"}, {"jemalloc.dll", "jemalloc dll"}}},
      {FakeWorld::MODERN,
       &linux_facts(),
       {"com/mojang/logging/1.1.1/logging-1.1.1.jar", "org/ow2/asm/asm/9.6/asm-9.6.jar",
        "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
        "org/lwjgl/lwjgl-jemalloc/3.3.1/lwjgl-jemalloc-3.3.1-natives-linux.jar",
        "com/example/linuxonly/1.0/linuxonly-1.0.jar", "com/example/notosx/1.0/notosx-1.0.jar",
        "net/fabricmc/tiny-mappings-parser/0.3.0/tiny-mappings-parser-0.3.0.jar",
        "org/spongepowered/mixin/0.8.5/mixin-0.8.5.jar", "org/example/central-only/2.0/central-only-2.0.jar"},
       {{"liblwjgl.so", "lwjgl so"}, {"libjemalloc.so", "jemalloc so"}}},
      {FakeWorld::LEGACY,
       &windows_facts(),
       {"com/mojang/patchy/1.1/patchy-1.1.jar",
        "org/lwjgl/lwjgl/lwjgl/2.9.4-nightly-20150209/lwjgl-2.9.4-nightly-20150209.jar",
        "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
        "lwjgl-platform-2.9.4-nightly-20150209-natives-windows.jar",
        "tv/twitch/twitch-platform/6.5/twitch-platform-6.5-natives-windows-64.jar"},
       {{"lwjgl64.dll", "lwjgl2 dll"}, {"OpenAL64.dll", "openal dll"}, {"twitchsdk.dll", "t64"}}},
      {FakeWorld::LEGACY,
       &linux_facts(),
       {"com/mojang/patchy/1.1/patchy-1.1.jar",
        "org/lwjgl/lwjgl/lwjgl/2.9.4-nightly-20150209/lwjgl-2.9.4-nightly-20150209.jar",
        "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
        "lwjgl-platform-2.9.4-nightly-20150209-natives-linux.jar"},
       {{"liblwjgl64.so", "lwjgl2 so"}, {"libopenal64.so", "openal so"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.facts->os_name);
    // Two rows install the same version for different systems. Without a clean folder the
    // libraries and natives of the Windows row would still be there when the Linux row is
    // compared.
    fs::remove_all(data_dir());
    test::LogLines lines;
    const std::string id = c.version;

    auto st = install_vanilla(context(lines.sink(), *c.facts), id);
    ASSERT_TRUE(st) << st.error();

    EXPECT_EQ(lines.lines(),
              (std::vector<std::string>{"версия " + id + ": скачиваю jar...", "скачиваю ресурсы...", "ассеты загружены",
                                        "скачиваю библиотеки...", "распаковываю natives..."}));
    const Json& doc = world.version(id);
    // The JSON on disk is compared with the serialized form of the document, whereas the jar and
    // the asset index below must match the served bytes exactly.
    EXPECT_EQ(test::read_bytes(version_json_path(id)), serialize_version_json(doc).value());
    std::string client_url = doc["downloads"]["client"]["url"];
    // The document holds full addresses and the world looks bodies up by path, so the server's
    // base is cut off the front.
    EXPECT_EQ(test::read_bytes(version_jar_path(id)), *world.body(client_url.substr(world.base().size())));

    std::string index_id = doc["assetIndex"]["id"];
    std::string index_url = doc["assetIndex"]["url"];
    EXPECT_EQ(test::read_bytes(assets_dir() / "indexes" / (index_id + ".json")),
              *world.body(index_url.substr(world.base().size())));
    auto objects = tree(assets_dir() / "objects");
    // The count and the loop work together: the loop finds every expected object with the right
    // bytes, and the equal count leaves no room for an extra file.
    EXPECT_EQ(objects.size(), unique_hashes(world.asset_index(index_id)));
    for (const auto& [name, object] : world.asset_index(index_id)["objects"].items()) {
      std::string hash = object["hash"];
      // An object lies in a folder named after the first two characters of its hash, so "ab12..."
      // is stored as "ab/ab12...".
      ASSERT_EQ(objects[hash.substr(0, 2) + "/" + hash], *world.body("/assets/" + hash.substr(0, 2) + "/" + hash));
    }

    auto libraries = tree(libraries_dir());
    EXPECT_EQ(names(libraries), c.libraries);
    for (const auto& [path, bytes] : libraries) {
      // Comparing inside EXPECT_TRUE makes a mismatch print the library's path instead of the
      // bytes of a whole jar.
      EXPECT_TRUE(world.body("/mirror/libraries/" + path) == bytes) << path;
    }
    // Both names and contents must match, so an archive entry unpacked by mistake would show up
    // here.
    EXPECT_EQ(tree(natives_dir(id)), c.natives);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(VanillaInstall, ASecondInstallFetchesOnlyMetadataAndTheClientJar) {
  ASSERT_TRUE(install_vanilla(context(log.sink()), FakeWorld::MODERN));
  // The server keeps one growing list of requests. This count marks where the second install
  // begins in it, and only the paths after the mark are compared below.
  std::size_t before = server.request_count();
  auto first_files = tree(data_dir());

  test::LogLines again;
  ASSERT_TRUE(install_vanilla(context(again.sink()), FakeWorld::MODERN));
  auto paths = request_paths();
  std::vector<std::string> second(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end());
  std::string jar_url = world.version(FakeWorld::MODERN)["downloads"]["client"]["url"];
  // The list is exact and ordered. The asset index, objects and libraries are found on disk and
  // not asked for again, while the manifest, version document and client jar are fetched every
  // time.
  EXPECT_EQ(second,
            (std::vector<std::string>{"/mc/game/version_manifest_v2.json", world.version_path(FakeWorld::MODERN),
                                      jar_url.substr(world.base().size())}));
  EXPECT_EQ(tree(data_dir()), first_files);

  // The dispatcher does not even look at the network for an installed version.
  test::LogLines dispatch;
  std::size_t now = server.request_count();
  // install_version checks first whether the version is installed, while install_vanilla above ran
  // all its steps again.
  auto id = install_version(context(dispatch.sink()), FakeWorld::MODERN, "vanilla");
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, FakeWorld::MODERN);
  EXPECT_EQ(server.request_count(), now);
  EXPECT_EQ(dispatch.lines(), std::vector<std::string>{"версия 1.20.1 уже установлена — пропускаю установку."});
}

TEST_F(VanillaInstall, TheMirrorServesEverythingButTheManifest) {
  // Has to be set before context() is called, because that is where the mirror is handed to the
  // install.
  settings.mirror = "RU";
  ASSERT_TRUE(install_vanilla(context(log.sink()), FakeWorld::MODERN));
  auto paths = request_paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "/mc/game/version_manifest_v2.json");
  // Starts at 1 because the manifest, checked just above, is the one request that does not go to
  // the mirror.
  for (std::size_t i = 1; i < paths.size(); ++i) EXPECT_TRUE(paths[i].starts_with("/mirror/")) << paths[i];
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/mirror/version/1.20.1/client"), 1);
  // Ten is the size of the library set in the modern Windows row above, as context() uses the
  // Windows facts by default.
  EXPECT_EQ(names(tree(libraries_dir())).size(), 10u);
}

TEST_F(VanillaInstall, DispatcherRunsThePlainInstallForAnyOtherLoaderText) {
  fs::create_directories(versions_dir() / FakeWorld::MODERN);
  test::write_bytes(version_jar_path(FakeWorld::MODERN), "a jar without its json is not installed");
  // "Forge" and " forge" differ from the loader's name only in case and a space. Loader names are
  // matched exactly, so both end up in the plain install, as the empty text does.
  for (std::string loader : {"Forge", " forge", "vanilla", ""}) {
    SCOPED_TRACE(loader);
    // The version JSON is what makes a version installed. Without removing it, the second pass
    // would be skipped as already installed. On the first pass there is nothing to remove, which
    // is not an error.
    fs::remove(version_json_path(FakeWorld::MODERN));
    test::LogLines lines;
    auto id = install_version(context(lines.sink()), FakeWorld::MODERN, loader);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, FakeWorld::MODERN);
    ASSERT_FALSE(lines.lines().empty());
    EXPECT_EQ(lines.lines().front(), "устанавливаю версию 1.20.1...");
    EXPECT_TRUE(version_installed(FakeWorld::MODERN));
  }
}

TEST_F(VanillaInstall, ReleaseVersionsInManifestOrder) {
  auto ids = get_release_versions();
  ASSERT_TRUE(ids) << ids.error();
  // The whole list is compared, so the order counts and an extra id would fail the test.
  EXPECT_EQ(*ids, (std::vector<std::string>{FakeWorld::MODERN, FakeWorld::LEGACY, FakeWorld::OLDEST}));
}

TEST_F(VanillaInstall, UnknownOrUnsafeVersionsAreNotInTheManifest) {
  // The text is looked up among the manifest's ids before a path is built from it. "../1.20.1" and
  // "1.20.1/" equal no id, so they get the same answer as an unknown version.
  for (std::string version : {"9.9.9", "../1.20.1", "", "1.20.1/"}) {
    auto st = install_vanilla(context(log.sink()), version);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "версия " + version + " не найдена в манифесте");
  }
  // None of the refused texts may get as far as creating a folder.
  EXPECT_FALSE(fs::exists(versions_dir()));
}

}  // namespace
}  // namespace kivo
