// The Forge and NeoForge installs against the fake world, with installer jars zipped from
// the real installer data: which version is taken and which installers are downloaded
// (from the request log), what is written, the error texts, and a temporary folder left
// empty after every outcome, a stop included.
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/digest.hpp"
#include "core/paths.hpp"
#include "install/forge_install.hpp"
#include "install/installers.hpp"
#include "install/loader_versions.hpp"
#include "loader_fixture.hpp"
#include "support/poll.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeLoaders;
using test::NeoForgeShape;
using test::Reply;
using Strings = std::vector<std::string>;

const std::string FORGE_METADATA = "/forge/net/minecraftforge/forge/maven-metadata.xml";
const std::string NEOFORGE_METADATA = "/neoforge/releases/net/neoforged/neoforge/maven-metadata.xml";
const std::string LEGACY_ID = std::string("forge-") + FakeLoaders::LEGACY_FORGE;
// The text ends in a full stop and a space because the error of a candidate, if there is one, is
// appended directly to it. The tests compare it both bare and with such an error behind it.
const std::string UNSUPPORTED_NEOFORGE =
    "NeoForge не поддерживает 1.20.1 — попробуйте версию 1.20.2 и новее (для 1.20.1 нужен Forge). ";

using ForgeInstall = test::LoaderTest;

TEST_F(ForgeInstall, LegacyInstallerInstallsTheDocumentItCarries) {
  settings.mirror = "ru";  // the repository is Forge's own whatever the region
  // The expected version stands in the middle, so taking the first or the last entry would fail.
  // 1.7.2 belongs to another game, and of the two for 1.7.10, 10.13.4 is higher than 10.13.2.
  loaders.forge_versions({"1.7.10-10.13.2.1291", FakeLoaders::LEGACY_FORGE, "1.7.2-10.12.2.1161"});
  loaders.forge_installer(FakeLoaders::LEGACY_FORGE, loaders.legacy_forge_installer());
  auto id = install_forge(context(log.sink()), "1.7.10");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, LEGACY_ID);
  EXPECT_EQ(log.lines(),
            (Strings{"скачиваю установщик Forge 1.7.10-10.13.4.1614-1.7.10...", "скачиваю библиотеки..."}));

  const Strings paths = request_paths();
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0], FORGE_METADATA);
  EXPECT_EQ(paths[1], FakeLoaders::forge_installer_path(FakeLoaders::LEGACY_FORGE));
  // The trailing 1 limits the count to version folders, since the metadata file beside them starts
  // with "maven". The single request is therefore the installer, and nothing else was fetched from
  // any version folder.
  EXPECT_EQ(requests_below("/forge/net/minecraftforge/forge/1"), 1u) << "one installer download";

  // The document is written as the installer carries it: its own id is not the folder's.
  const json info = loaders.legacy_forge_profile()["versionInfo"];
  EXPECT_EQ(test::read_bytes(version_json_path(LEGACY_ID)), serialize_version_json(info));
  EXPECT_EQ(info["id"], "1.7.10-Forge10.13.4.1614-1.7.10");
  for (const char* lib :
       {"net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/forge-1.7.10-10.13.4.1614-1.7.10.jar",
        "net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar",
        "org/scala-lang/scala-library/2.11.1/scala-library-2.11.1.jar", "com/google/guava/guava/17.0/guava-17.0.jar"}) {
    EXPECT_TRUE(fs::is_regular_file(libraries_dir() / lib)) << lib;
  }
  // Together with the loop above, which checks named files, the equal count shows that no library
  // was left out and no extra file was written.
  EXPECT_EQ(test::names(test::tree(libraries_dir())).size(), info["libraries"].size());
  // The loader's own jar is the one the installer carries: no address of the library has it.
  const json profile = loaders.legacy_forge_profile();
  // filePath is the name of the jar as the installer carries it, while path is the Maven
  // coordinate that decides where the jar goes under the libraries folder. The world's copy under
  // the first name serves here as the expected bytes.
  const std::string file_path = profile["install"]["filePath"];
  const auto universal =
      world.body("/forge/net/minecraftforge/forge/" + std::string(FakeLoaders::LEGACY_FORGE) + "/" + file_path);
  ASSERT_TRUE(universal);
  EXPECT_EQ(test::read_bytes(libraries_dir() / test::maven_path(profile["install"]["path"])), *universal);
  EXPECT_EQ(
      requests_below("/forge/net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/forge-1.7.10-10.13.4.1614-1.7.10.jar"),
      0u)
      << "the loader's jar is not looked for in the repository";
  // Neither the plain game nor the installer itself.
  EXPECT_FALSE(fs::exists(versions_dir() / "1.7.10"));
  EXPECT_EQ(temp_files(), Strings{});

  // The metadata alone gives the version and with it the folder name, so an installed Forge is
  // recognised without downloading its installer.
  const std::size_t before = server.request_count();
  test::LogLines again;
  id = install_forge(context(again.sink()), "1.7.10");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, LEGACY_ID);
  EXPECT_EQ(paths_since(before), Strings{FORGE_METADATA});
  EXPECT_EQ(again.lines(), Strings{"Forge 1.7.10-10.13.4.1614-1.7.10 уже установлен — пропускаю установку."});
}

TEST_F(ForgeInstall, HighestVersionByNumberAndOneInstallerDownload) {
  // Compared as text, 47.2.0 would come after 47.10.0; compared by number, 47.10.0 wins.
  // 1.20.10-1.0 begins with the characters "1.20.1" but belongs to another game, so the match has
  // to include the dash.
  loaders.forge_versions({"1.20.1-47.1.0", "1.20.1-47.2.0", "1.20.1-47.10.0", "1.20.10-1.0"});
  // Each listed version gets an installer, so a wrong choice shows up as a wrong path in the
  // request log and not as a failed download.
  for (const char* v : {"1.20.1-47.1.0", "1.20.1-47.2.0", "1.20.1-47.10.0", "1.20.10-1.0"}) {
    loaders.forge_installer(v, loaders.modern_forge_installer());
  }
  auto id = install_forge(context(log.sink()), "1.20.1");
  // The modern installer is refused after it has been read, and the refusal names the chosen
  // version. That is enough to test the choice without a complete install.
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(),
            "forge-1.20.1-47.10.0: старый установщик требует официальный установщик Forge — не поддерживается");
  EXPECT_EQ(request_paths(), (Strings{FORGE_METADATA, FakeLoaders::forge_installer_path("1.20.1-47.10.0")}));
  EXPECT_EQ(temp_files(), Strings{});
  EXPECT_FALSE(fs::exists(versions_dir()));
}

TEST_F(ForgeInstall, FailuresLeaveNoVersionAndAnEmptyTemporaryFolder) {
  const std::string installer_path = FakeLoaders::forge_installer_path(FakeLoaders::MODERN_FORGE);
  json bad_jar_profile = loaders.legacy_forge_profile();
  // The digest has the right length but does not match, and the jar is served below. The case
  // therefore fails on verification, not on a missing file.
  bad_jar_profile["versionInfo"]["downloads"]["client"] = {{"url", server.url("/forge-client.jar")},
                                                           {"sha1", std::string(40, 'a')}};
  world.put("/forge-client.jar", "client bytes");
  struct Case {
    const char* why;
    Strings listed;
    std::optional<std::string> installer;  // none: the repository has no installer
    std::string error_start;
  };
  // The cases follow the install from step to step: choosing a version, downloading, opening the
  // archive, finding the profile, parsing it, accepting its kind and verifying the client jar. The
  // first lists 1.20 and 1.20.10, the near misses on either side of 1.20.1.
  const Case cases[] = {
      {"no version of the game", {"1.20-46.0.0", "1.20.10-1.0"}, std::nullopt, "Forge недоступен для версии 1.20.1"},
      {"no installer", {FakeLoaders::MODERN_FORGE}, std::nullopt, server.url(installer_path) + ": "},
      {"an installer that is no archive", {FakeLoaders::MODERN_FORGE}, "<html>", "invalid Zip archive"},
      {"an archive without a profile",
       {FakeLoaders::MODERN_FORGE},
       test::zip_bytes({{"version.json", "{}"}}),
       "нет файла install_profile.json в установщике: specified file not found in archive"},
      {"a profile that is no JSON",
       {FakeLoaders::MODERN_FORGE},
       test::zip_bytes({{"install_profile.json", "{"}}),
       "EOF while parsing"},
      {"the modern installer",
       {FakeLoaders::MODERN_FORGE},
       loaders.modern_forge_installer(),
       "forge-1.20.1-47.2.0: старый установщик требует официальный установщик Forge — не поддерживается"},
      {"a client jar that fails its digest",
       {FakeLoaders::MODERN_FORGE},
       test::installer_jar(bad_jar_profile),
       server.url("/forge-client.jar") + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    loaders.forge_versions(c.listed);
    // Clears the installer of the case before, so that a case without one really gets a failed
    // download.
    world.remove(installer_path);
    if (c.installer) loaders.forge_installer(FakeLoaders::MODERN_FORGE, *c.installer);
    test::LogLines lines;
    auto id = install_forge(context(lines.sink()), "1.20.1");
    ASSERT_FALSE(id);
    EXPECT_TRUE(id.error().starts_with(c.error_start)) << id.error();
    EXPECT_FALSE(fs::exists(version_json_path("forge-1.20.1-47.2.0")));
    EXPECT_FALSE(fs::exists(version_jar_path("forge-1.20.1-47.2.0")));
    // Checked inside the loop, so a file left behind is reported under the case that left it.
    EXPECT_EQ(temp_files(), Strings{});
  }
  // Metadata that cannot be fetched gives the same text as metadata without a matching version;
  // the HTTP error is not passed on.
  server.on("GET", FORGE_METADATA, Reply::status_only(500));
  auto id = install_forge(context(log.sink()), "1.20.1");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "Forge недоступен для версии 1.20.1");
}

TEST_F(ForgeInstall, AStopDuringTheInstallerDownloadLeavesNothing) {
  loaders.forge_versions({FakeLoaders::LEGACY_FORGE});
  const std::string jar = loaders.legacy_forge_installer();
  // The reply is slowed so that the stop arrives while the download is unfinished. Adding 1 keeps
  // the piece size above zero and the number of pieces at twenty or fewer: 1000 bytes give pieces
  // of 51, which makes twenty.
  server.on("GET", FakeLoaders::forge_installer_path(FakeLoaders::LEGACY_FORGE),
            Reply::bytes(jar).slow(jar.size() / 20 + 1, 50ms));
  std::stop_source stop;
  WorkContext ctx = context(log.sink());
  ctx.stop = stop.get_token();
  // The install runs on its own thread so that this one can watch it and request the stop. The
  // lambda holds ctx by reference; the future is declared after ctx, and its destructor waits for
  // the thread, so ctx outlives the install even if an assertion returns early.
  auto running = std::async(std::launch::async, [&] { return install_forge(ctx, "1.7.10"); });
  const std::string installer = FakeLoaders::forge_installer_path(FakeLoaders::LEGACY_FORGE);
  // The count alone would also be true after the download had finished. Requiring a request in
  // flight makes sure the stop hits a running transfer.
  ASSERT_TRUE(test::eventually([&] { return server.count("GET", installer) == 1 && server.in_flight() > 0; }));
  // The installer's own name in the temporary folder (the download streams beside it).
  const std::regex name("kivo_forge_[0-9a-f]{8}\\.jar");
  Strings reserved;
  for (const std::string& f : temp_files()) {
    // regex_match has to cover the whole name, so the file the download streams into, which has a
    // different name, is not counted.
    if (std::regex_match(f, name)) reserved.push_back(f);
  }
  EXPECT_EQ(reserved.size(), 1u) << ::testing::PrintToString(temp_files());
  stop.request_stop();
  auto id = running.get();
  ASSERT_FALSE(id);
  // A stop is reported with its own text and not as a failed download, although it was the
  // download that it broke off.
  EXPECT_EQ(id.error(), WORK_STOPPED_TEXT);
  EXPECT_EQ(temp_files(), Strings{});
  EXPECT_FALSE(fs::exists(versions_dir() / LEGACY_ID));
}

class NeoForgeInstall : public test::LoaderTest {
 protected:
  // Versions 20.4.<from> ... 20.4.<to> in the metadata, each installer naming `game`.
  Strings publish(int from, int to, const std::string& game, NeoForgeShape shape = NeoForgeShape::version_json_entry) {
    Strings versions;
    for (int i = from; i <= to; ++i) {
      versions.push_back("20.4." + std::to_string(i));
      loaders.neoforge_installer(versions.back(), loaders.neoforge_installer_for(versions.back(), game, shape));
    }
    // The metadata is published after the installers and names just this range. A test that adds a
    // candidate of its own has to publish the complete list again.
    loaders.neoforge_versions(versions);
    return versions;
  }

  // The game is fixed at 1.20.1, so installers published for 1.20.2 are candidates that get
  // downloaded, read and passed over.
  Result<std::string> install(test::LogLines& lines) { return install_neoforge(context(lines.sink()), "1.20.1"); }

  Strings installer_requests() const {
    Strings out;
    // Keeps the order of the request log, so the result shows which candidates were tried and in
    // which order. Metadata and library requests are dropped by the suffix.
    for (const std::string& p : request_paths()) {
      if (p.ends_with("-installer.jar")) out.push_back(p);
    }
    return out;
  }
};

TEST_F(NeoForgeInstall, TriesAtMostFifteenNewestFirst) {
  const Strings versions = publish(1, 20, "1.20.2");
  auto id = install(log);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), UNSUPPORTED_NEOFORGE) << "every profile read cleanly: the text ends in \". \"";
  Strings expected;
  // Runs from 20 down to 6, which is fifteen paths; 20.4.5 and older are not requested. The order
  // is by number, since as text 20.4.9 would come before 20.4.20.
  for (int i = 20; i > 5; --i) expected.push_back(FakeLoaders::neoforge_installer_path("20.4." + std::to_string(i)));
  EXPECT_EQ(installer_requests(), expected);
  EXPECT_EQ(temp_files(), Strings{});
  EXPECT_FALSE(fs::exists(versions_dir()));
}

TEST_F(NeoForgeInstall, InstallsTheFirstInstallerForTheGame) {
  publish(1, 1, "1.20.1");
  // The newer version is for another game, so it has to be downloaded and read before 20.4.1 gets
  // its turn. It carries its data in a different shape from 20.4.1, so one run reads both.
  loaders.neoforge_installer("20.4.2", loaders.neoforge_installer_for("20.4.2", "1.20.2", NeoForgeShape::version_info));
  loaders.neoforge_versions({"20.4.1", "20.4.2"});
  auto id = install(log);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "neoforge-20.4.1");
  // Each candidate logs its download, but the library line appears once, after the match: nothing
  // is fetched for the installer that was passed over.
  EXPECT_EQ(log.lines(), (Strings{"скачиваю установщик NeoForge 20.4.2...", "скачиваю установщик NeoForge 20.4.1...",
                                  "скачиваю библиотеки NeoForge..."}));
  const json doc = loaders.neoforge_version_json("20.4.1", "1.20.1");
  EXPECT_EQ(test::read_bytes(version_json_path("neoforge-20.4.1")), serialize_version_json(doc));
  for (const json& lib : doc["libraries"]) {
    const std::string path = lib["downloads"]["artifact"]["path"];
    EXPECT_TRUE(fs::is_regular_file(libraries_dir() / path)) << path;
  }
  EXPECT_FALSE(fs::exists(versions_dir() / "neoforge-20.4.2"));
  EXPECT_FALSE(fs::exists(versions_dir() / "1.20.1")) << "the plain game is not installed first";
  EXPECT_EQ(temp_files(), Strings{});
}

TEST_F(NeoForgeInstall, TheLastCandidatesErrorEndsTheText) {
  struct Case {
    const char* why;
    // Publishing is deferred to the loop because the cases reuse the same version numbers. Done
    // while the table was built, a later case would overwrite the installers of an earlier one.
    std::function<void()> publish_all;
    std::string last_error;
  };
  const std::string gone = "нет файла version.json в установщике: specified file not found in archive";
  // In the third case 20.4.2 is tried first and fails with the missing entry. 20.4.1 then reads
  // cleanly but is for 1.20.2, which is no error, so the text still ends with the failure of
  // 20.4.2.
  const Case cases[] = {
      {"an entry the jar lacks", [&] { publish(1, 1, "1.20.1", NeoForgeShape::version_json_gone); }, gone},
      {"the shape NeoForge publishes", [&] { publish(1, 1, "1.20.1", NeoForgeShape::published); },
       "не удалось найти versionInfo/install_profile.json NeoForge"},
      {"a later candidate passed over keeps the error",
       [&] {
         loaders.neoforge_installer("20.4.1",
                                    loaders.neoforge_installer_for("20.4.1", "1.20.2", NeoForgeShape::version_info));
         loaders.neoforge_installer(
             "20.4.2", loaders.neoforge_installer_for("20.4.2", "1.20.1", NeoForgeShape::version_json_gone));
         loaders.neoforge_versions({"20.4.1", "20.4.2"});
       },
       gone},
      {"a failed download",
       [&] {
         world.remove(FakeLoaders::neoforge_installer_path("20.4.9"));
         loaders.neoforge_versions({"20.4.9"});
       },
       server.url(FakeLoaders::neoforge_installer_path("20.4.9")) + ": HTTP status client error (404 Not Found)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    c.publish_all();
    test::LogLines lines;
    auto id = install(lines);
    ASSERT_FALSE(id);
    EXPECT_TRUE(id.error().starts_with(UNSUPPORTED_NEOFORGE + c.last_error)) << id.error();
    EXPECT_EQ(temp_files(), Strings{});
  }
}

TEST_F(NeoForgeInstall, AnInstalledVersionIsAnsweredOnlyForItsGame) {
  publish(1, 1, "1.20.1");
  loaders.neoforge_installer("20.4.2", loaders.neoforge_installer_for("20.4.2", "1.20.2", NeoForgeShape::version_info));
  loaders.neoforge_versions({"20.4.1", "20.4.2"});
  // A bare document with an id is enough for a version to count as installed. Both candidates get
  // one, so the folders alone cannot tell which belongs to 1.20.1.
  for (const char* id : {"neoforge-20.4.1", "neoforge-20.4.2"}) {
    ASSERT_TRUE(write_version_json(id, json{{"id", id}}));
  }
  const auto files = test::tree(data_dir());
  auto id = install(log);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "neoforge-20.4.1");
  EXPECT_EQ(log.lines(), (Strings{"скачиваю установщик NeoForge 20.4.2...", "скачиваю установщик NeoForge 20.4.1...",
                                  "NeoForge 20.4.1 уже установлен — пропускаю установку."}));
  // Both installers are downloaded although both versions are installed, because the game a
  // NeoForge version is for is read from its installer. The unchanged tree below shows that the
  // bare document was not overwritten.
  EXPECT_EQ(installer_requests().size(), 2u);
  EXPECT_EQ(test::tree(data_dir()), files);
  EXPECT_EQ(temp_files(), Strings{});
}

TEST_F(NeoForgeInstall, NamesThatMakeNoFolderNameAreNotFetched) {
  publish(1, 1, "1.20.1");
  // The second name contains path separators and the third a colon, which Windows does not allow
  // in file names. Both are skipped without a request, and the valid one is still installed.
  loaders.neoforge_versions({"20.4.1", "20.4/../x", "a:b"});
  auto id = install(log);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "neoforge-20.4.1");
  EXPECT_EQ(installer_requests(), Strings{FakeLoaders::neoforge_installer_path("20.4.1")});

  server.on("GET", NEOFORGE_METADATA, Reply::status_only(503));
  test::LogLines lines;
  auto failed = install(lines);
  ASSERT_FALSE(failed);
  // Unlike Forge, NeoForge has a separate text for metadata that could not be fetched, so this
  // failure can be told from a list with no match.
  EXPECT_EQ(failed.error(), "не удалось получить метаданные NeoForge");
}

TEST_F(NeoForgeInstall, AStopEndsTheCandidatesAndLeavesNothing) {
  // The three candidates are for another game, so without a stop the run would go through all of
  // them: 20.4.3 answers at once, 20.4.2 is slowed below, and 20.4.1 would be next.
  const Strings versions = publish(1, 3, "1.20.2");
  const std::string slow = loaders.neoforge_installer_for("20.4.2", "1.20.2", NeoForgeShape::version_info);
  server.on("GET", FakeLoaders::neoforge_installer_path("20.4.2"), Reply::bytes(slow).slow(slow.size() / 20 + 1, 50ms));
  std::stop_source stop;
  WorkContext ctx = context(log.sink());
  ctx.stop = stop.get_token();
  auto running = std::async(std::launch::async, [&] { return install_neoforge(ctx, "1.20.1"); });
  // Two installer requests with one still in flight mean that 20.4.3 is done and the slow 20.4.2
  // is being read. A stop sent earlier could end the run before the second candidate was asked
  // for.
  ASSERT_TRUE(test::eventually([&] { return server.in_flight() > 0 && installer_requests().size() == 2; }));
  stop.request_stop();
  auto id = running.get();
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), WORK_STOPPED_TEXT);
  EXPECT_EQ(installer_requests().size(), 2u) << "no candidate after the stop";
  EXPECT_EQ(temp_files(), Strings{});
}

TEST_F(NeoForgeInstall, DispatcherNamesBothLoaders) {
  publish(1, 1, "1.20.1");
  auto id = install_version(context(log.sink()), "1.20.1", "neoforge");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "neoforge-20.4.1");
  // With an empty Forge list the answer has to be Forge's own refusal. The NeoForge version
  // installed a moment ago for the same game must not be returned in its place.
  loaders.forge_versions({});
  auto forge = install_version(context(log.sink()), "1.20.1", "forge");
  ASSERT_FALSE(forge);
  EXPECT_EQ(forge.error(), "Forge недоступен для версии 1.20.1");
}

}  // namespace
}  // namespace kivo
