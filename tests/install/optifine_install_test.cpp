// The OptiFine install against the fake world: the build taken from the mirror's list,
// the version it writes over the game version, the fall-back to installed builds when
// the mirror offers no list, and the error texts.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "install/installers.hpp"
#include "install/loader_versions.hpp"
#include "install/optifine_install.hpp"
#include "loader_fixture.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeLoaders;
using test::FakeWorld;
using test::Reply;
using Strings = std::vector<std::string>;

// The id joins the game version, "-OptiFine_", the build's type and its patch: "1.20.1", "HD_U"
// and "I6" here. The same text names the version folder, its JSON and its jar, so a change of
// format touches each of these lookups.
const std::string I6 = "1.20.1-OptiFine_HD_U_I6";
const std::string LIST = FakeLoaders::optifine_list_path(FakeWorld::MODERN);

class OptiFineInstall : public test::LoaderTest {
 protected:
  // Publishes two releases and one preview for 1.20.1. The expected I6 stands in the middle, so
  // neither taking the first entry (I5) nor the last (J1_pre3) would pass.
  void publish_builds() {
    loaders.optifine_builds(FakeWorld::MODERN,
                            json::array({loaders.optifine_build(FakeWorld::MODERN, "HD_U", "I5"),
                                         loaders.optifine_build(FakeWorld::MODERN, "HD_U", "I6"),
                                         loaders.optifine_build(FakeWorld::MODERN, "HD_U", "J1_pre3")}));
  }
  // Runs the installer with its log going to the given lines. Tests that install several times
  // pass fresh LogLines for each run, so one run's messages cannot satisfy the checks of the next.
  Result<std::string> install(test::LogLines& lines, const std::string& game = FakeWorld::MODERN) {
    return install_optifine(context(lines.sink()), game);
  }
  // A version folder holding what the test names (json, jar or both).
  void installed(const std::string& id, bool json_file, bool jar_file) {
    // The folder is made even when both flags are false. Parent folders come with it, and a folder
    // that is already there is no error.
    fs::create_directories(versions_dir() / id);
    // The contents are bare placeholders: the fall-back test accepts a build with "{}" as its
    // JSON, so there the presence of the files is what counts.
    if (json_file) test::write_bytes(version_json_path(id), "{}");
    if (jar_file) test::write_bytes(version_jar_path(id), "jar");
  }
};

// Two installs in a row: the first does the full work, the second has to recognise the result and
// stop after reading the list.
TEST_F(OptiFineInstall, TheBestReleaseBuildBecomesAVersionOfItsOwn) {
  settings.mirror = "";  // OptiFine comes from the mirror whatever the region
  publish_builds();
  auto id = install(log);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, I6);
  const Strings lines = log.lines();
  // An ASSERT, because front() and back() below are undefined on an empty vector.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "предустанавливаю Minecraft 1.20.1 для OptiFine...");
  EXPECT_EQ(lines.back(), "OptiFine установлен как отдельная версия: " + I6);
  // Searched for rather than indexed: the lines between the first and the last may include other
  // progress messages, whose number this test leaves open.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "скачиваю OptiFine HD_U I6 в versions/" + I6 + "..."), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "скачиваю библиотеки OptiFine..."), lines.end());

  EXPECT_EQ(server.count("GET", FakeLoaders::optifine_jar_path(FakeWorld::MODERN, "HD_U", "I6")), 1u);
  EXPECT_EQ(requests_below("/mirror/optifine/"), 2u) << "the list and one jar";
  EXPECT_EQ(test::read_bytes(version_jar_path(I6)),
            *world.body(FakeLoaders::optifine_jar_path(FakeWorld::MODERN, "HD_U", "I6")));
  // The game version's document has "arguments": the tweak class goes there.
  const json doc = json::parse(test::read_bytes(version_json_path(I6)));
  // The written document names the plain game version as its parent, which is why that version has
  // to be installed first.
  EXPECT_EQ(doc["inheritsFrom"], FakeWorld::MODERN);
  EXPECT_EQ(doc["mainClass"], "net.minecraft.launchwrapper.Launch");
  // The extra parentheses keep the macro from splitting the braces at their commas. nlohmann reads
  // the outer pair as an object with the key "game", and the two strings inside as an array, since
  // neither is itself a pair.
  EXPECT_EQ(doc["arguments"], (json{{"game", {"--tweakClass", "optifine.OptiFineTweaker"}}}));
  EXPECT_EQ(doc["javaVersion"], world.version(FakeWorld::MODERN)["javaVersion"]);
  EXPECT_TRUE(fs::is_regular_file(libraries_dir() / "net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar"));
  EXPECT_TRUE(fs::is_regular_file(natives_dir(I6) / "lwjgl.dll")) << "the chain's natives";

  // The server keeps counting across both installs, so the position is noted here and only later
  // requests are compared.
  const std::size_t before = server.request_count();
  test::LogLines again;
  id = install(again);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, I6);
  // The list is still asked for, because the best build must be known before it can be found
  // installed. No jar, library or game file is requested again.
  EXPECT_EQ(paths_since(before), Strings{LIST});
  EXPECT_EQ(again.lines(), Strings{"OptiFine уже установлен как отдельная версия: " + I6});
}

// 1.12.2 keeps its arguments in one string, "minecraftArguments". The new document must repeat the
// parent's whole text and add the tweak class after a space.
TEST_F(OptiFineInstall, AnOldGameVersionGetsTheTweakClassInItsArgumentText) {
  loaders.optifine_builds(FakeWorld::LEGACY, json::array({loaders.optifine_build(FakeWorld::LEGACY, "HD_U", "G5")}));
  auto id = install(log, FakeWorld::LEGACY);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "1.12.2-OptiFine_HD_U_G5");
  const json doc = json::parse(test::read_bytes(version_json_path(*id)));
  EXPECT_EQ(doc["minecraftArguments"], world.version(FakeWorld::LEGACY)["minecraftArguments"].get<std::string>() +
                                           " --tweakClass optifine.OptiFineTweaker");
  // Only one of the two argument forms may be present in the result.
  EXPECT_FALSE(doc.contains("arguments"));
}

TEST_F(OptiFineInstall, WithoutAListTheNewestInstalledBuildIsTaken) {
  installed("1.20.1-OptiFine_HD_U_I5", true, true);
  installed("1.20.1-OptiFine_HD_U_I6", true, true);
  // I7 and I8 are newer than I6 but incomplete, so a choice made before checking for both files
  // would give the wrong answer.
  installed("1.20.1-OptiFine_HD_U_I7", true, false);  // no jar: not installed
  installed("1.20.1-OptiFine_HD_U_I8", false, true);  // no JSON: not installed
  // "1.20.10" begins with "1.20.1", so comparing the bare game version as a prefix would wrongly
  // match this folder; the dash after the version tells them apart.
  installed("1.20.10-OptiFine_HD_U_Z9", true, true);  // another game version
  const auto files = test::tree(data_dir());
  // Four answers that give no usable list: an error status, an empty array, an object in place of
  // an array, and text that does not parse. Each must lead to the same installed build.
  for (Reply reply :
       {Reply::status_only(500), Reply::json(json::array()), Reply::json(json::object()), Reply::text("not json")}) {
    server.on("GET", LIST, reply);
    test::LogLines lines;
    auto id = install(lines);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, I6);
    EXPECT_EQ(lines.lines(), Strings{"OptiFine уже установлен как отдельная версия: " + I6});
  }
  EXPECT_EQ(test::tree(data_dir()), files) << "nothing downloaded";
  // Four passes make four requests, so the error status is not retried and no jar is asked for.
  EXPECT_EQ(requests_below("/mirror/optifine/"), 4u);
}

TEST_F(OptiFineInstall, NoBuildsErrorText) {
  // I6 stays installed for all cases. The two 1.20.1 cases still fail, so a list that has entries
  // but yields no usable build does not lead to the installed one.
  installed(I6, true, true);
  struct Case {
    const char* why;
    std::string game;
    json list;  // null: the mirror has no list
  };
  // In the second case the HD_U entry without a patch still outranks the complete HD one, and the
  // search does not go on to the next build. In the third, the patch would give an id with slashes
  // and "..", which is no single folder name.
  const Case cases[] = {
      {"no list and nothing installed", "1.19.4", nullptr},
      {"the best build has no patch", FakeWorld::MODERN,
       json::array({loaders.optifine_build(FakeWorld::MODERN, "HD", "I5"),
                    loaders.optifine_build(FakeWorld::MODERN, "HD_U", nullptr)})},
      {"the best build makes no plain id", FakeWorld::MODERN,
       json::array({loaders.optifine_build(FakeWorld::MODERN, "HD_U", "Z9/../x")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (!c.list.is_null()) loaders.optifine_builds(c.game, c.list);
    test::LogLines lines;
    auto id = install(lines, c.game);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "для Minecraft " + c.game + " нет сборок OptiFine");
    // The refusal comes before the first progress message, so the caller gets the error text
    // alone.
    EXPECT_TRUE(lines.lines().empty());
  }
}

// Three failures, each one step further into the install. The order matters: each part relies on
// the files and server replies left by the part before.
TEST_F(OptiFineInstall, FailuresAfterTheChoiceKeepTheirTexts) {
  publish_builds();
  // The plain game cannot be installed: its manifest is gone.
  server.on("GET", "/mc/game/version_manifest_v2.json", Reply::status_only(404));
  auto id = install(log);
  ASSERT_FALSE(id);
  // The text starts with the failing address; what follows ": " is left unchecked.
  EXPECT_TRUE(id.error().starts_with(server.url("/mc/game/version_manifest_v2.json") + ": ")) << id.error();
  EXPECT_FALSE(fs::exists(versions_dir() / I6));

  // A parent that is no JSON.
  installed(FakeWorld::MODERN, true, true);
  // The cut-off text replaces the "{}" just written. The manifest still answers 404, yet the error
  // is now a parse error, so a parent with JSON and jar on disk is not fetched again.
  test::write_bytes(version_json_path(FakeWorld::MODERN), "{\"id\": ");
  test::LogLines parent;
  id = install(parent);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().starts_with("EOF while parsing")) << id.error();

  // The jar cannot be fetched: no JSON is written, and no jar is left.
  test::write_bytes(version_json_path(FakeWorld::MODERN), world.version(FakeWorld::MODERN).dump());
  const std::string jar = FakeLoaders::optifine_jar_path(FakeWorld::MODERN, "HD_U", "I6");
  server.on("GET", jar, Reply::status_only(404));
  test::LogLines download;
  id = install(download);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().starts_with(server.url(jar) + ": ")) << id.error();
  // With either file missing, the fall-back would not count this id as installed.
  EXPECT_FALSE(fs::exists(version_json_path(I6)));
  EXPECT_FALSE(fs::exists(version_jar_path(I6)));
}

// The general entry point, given "optifine" as the loader, must return the new version's id and
// not the game version it was asked for.
TEST_F(OptiFineInstall, DispatcherAnswersTheInstalledId) {
  publish_builds();
  auto id = install_version(context(log.sink()), FakeWorld::MODERN, "optifine");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, I6);
}

}  // namespace
}  // namespace kivo
