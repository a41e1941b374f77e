// The Fabric install against the fake world: the support check and its retry at the
// official service, the profile always from the official service, what an installed
// version still costs, the client jar a profile names, and the error texts.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/digest.hpp"
#include "core/paths.hpp"
#include "install/fabric_install.hpp"
#include "install/installers.hpp"
#include "install/loader_versions.hpp"
#include "loader_fixture.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeLoaders;
using test::FakeWorld;
using test::Reply;
using Strings = std::vector<std::string>;

// The id joins the loader version and the game version. 0.15.0 is the first of the two loaders the
// fixture publishes, so a test that gets this id back also shows which entry of the list was
// taken.
constexpr const char* ID = "fabric-loader-0.15.0-1.20.1";
// These strings are built at start-up in the order they are defined here, so SUPPORT has to stay
// above the constants made from it.
const std::string SUPPORT = "/fabric-meta/v2/versions/loader/1.20.1";
// The support check and the loader list differ only by this trailing slash. The slash lets the
// request log tell the two apart and lets a test break one while the other still answers.
const std::string LIST = SUPPORT + "/";
const std::string MIRROR_SUPPORT = "/mirror" + SUPPORT;
const std::string MIRROR_LIST = "/mirror" + LIST;
const std::string PROFILE = FakeLoaders::fabric_profile_path("1.20.1", "0.15.0");

class FabricInstall : public test::LoaderTest {
 protected:
  // Runs before each test body, so a test starts with two loaders on offer for the modern game and
  // replaces just the replies it wants to change.
  FabricInstall() { loaders.fabric(FakeWorld::MODERN, {"0.15.0", "0.14.25"}); }

  Result<std::string> install(test::LogLines& lines, const std::string& game = FakeWorld::MODERN) {
    return install_fabric(context(lines.sink()), game);
  }
  // Returns void because a fatal gtest assertion leaves the function with a plain return. A
  // failure here ends the helper, not the test that called it.
  void install_game() { ASSERT_TRUE(install_vanilla(context({}), FakeWorld::MODERN)); }
};

TEST_F(FabricInstall, OnTopOfNothingInstallsTheGameFirst) {
  auto id = install(log);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, ID);
  const Strings lines = log.lines();
  // Guards front() below, which is undefined on an empty vector. Only the first line has a fixed
  // place; the other two are searched for, so further lines may stand between them.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "предустанавливаю Minecraft 1.20.1 для Fabric...");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "устанавливаю Fabric для 1.20.1 (loader 0.15.0)..."), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "скачиваю библиотеки Fabric..."), lines.end());

  // The profile is stored as it came, keys sorted; it names no jar, so none is written.
  // The natives of the chain (the game's) fill the Fabric version's folder.
  const json profile = loaders.fabric_profile(FakeWorld::MODERN, "0.15.0");
  EXPECT_EQ(test::read_bytes(version_json_path(ID)), serialize_version_json(profile));
  EXPECT_FALSE(fs::exists(version_jar_path(ID)));
  EXPECT_TRUE(fs::is_regular_file(natives_dir(ID) / "lwjgl.dll"));
  for (const char* lib : {"net/fabricmc/sponge-mixin/0.12.5+mixin.0.8.5/sponge-mixin-0.12.5+mixin.0.8.5.jar",
                          "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar",
                          "net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar"}) {
    EXPECT_TRUE(fs::is_regular_file(libraries_dir() / lib)) << lib;
  }
  EXPECT_TRUE(version_installed(FakeWorld::MODERN));
  EXPECT_EQ(requests_below("/mirror/"), 0u);
  EXPECT_EQ(server.count("GET", PROFILE), 1u);
}

TEST_F(FabricInstall, AnInstalledVersionCostsTheSupportCheckAndTheLoaderList) {
  ASSERT_TRUE(install(log));
  const auto files = test::tree(data_dir());
  const std::size_t before = server.request_count();
  test::LogLines again;
  auto id = install(again);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, ID);
  // The loader list is still needed because the id contains the loader version: without 0.15.0
  // from the list there is no folder name to look for. The profile and the libraries are not
  // requested again.
  EXPECT_EQ(paths_since(before), (Strings{SUPPORT, LIST}));
  EXPECT_EQ(again.lines(), Strings{"Fabric 1.20.1 уже установлен — пропускаю установку."});
  EXPECT_EQ(test::tree(data_dir()), files);

  // With the game version gone, it is installed first, then the same line.
  fs::remove_all(versions_dir() / FakeWorld::MODERN);
  test::LogLines third;
  ASSERT_TRUE(install(third));
  const Strings lines = third.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "предустанавливаю Minecraft 1.20.1 для Fabric...");
  // Fabric's own folder was left in place, so the run restores the game and then ends with the
  // same line as a run that had nothing to do.
  EXPECT_EQ(lines.back(), "Fabric 1.20.1 уже установлен — пропускаю установку.");
  EXPECT_TRUE(version_installed(FakeWorld::MODERN));
}

TEST_F(FabricInstall, SupportCheckOnTheOfficialServiceIsAskedOnce) {
  // An empty list is a valid answer that means no support. With no mirror set there is no second
  // service to ask, so one request settles it, and the refusal comes before the game would be
  // installed.
  world.put(FakeLoaders::fabric_list_path("1.5.2", false), "[]");
  auto id = install(log, "1.5.2");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "Fabric не поддерживает версию 1.5.2");
  EXPECT_EQ(request_paths(), Strings{"/fabric-meta/v2/versions/loader/1.5.2"});
  EXPECT_FALSE(fs::exists(versions_dir()));
}

TEST_F(FabricInstall, MirrorSupportCheckFallsBackOnceToTheOfficialService) {
  // Installing the game first, before the mirror is set, keeps its downloads out of the request
  // lists compared below.
  install_game();
  settings.mirror = "ru";
  struct Case {
    const char* why;
    Reply mirror_support;
    Reply official_support;
    Strings first_requests;  // from the support check on
    bool installs;
  };
  const json list = json::parse(*world.body(SUPPORT));
  // A mirror reply counts only if it is a JSON list with something in it; an HTTP error, an empty
  // list and an HTML page each lead to one request to the official service. The loader list is
  // still asked from the mirror afterwards. In the last case the official reply is a JSON object,
  // not a list, and is refused too.
  const Case cases[] = {
      {"the mirror answers: no second request",
       Reply::json(list),
       Reply::json(list),
       {MIRROR_SUPPORT, MIRROR_LIST, PROFILE},
       true},
      {"an HTTP error from the mirror",
       Reply::status_only(500),
       Reply::json(list),
       {MIRROR_SUPPORT, SUPPORT, MIRROR_LIST, PROFILE},
       true},
      {"an empty list from the mirror",
       Reply::json(json::array()),
       Reply::json(list),
       {MIRROR_SUPPORT, SUPPORT, MIRROR_LIST, PROFILE},
       true},
      {"no JSON from the mirror",
       Reply::text("<html>"),
       Reply::json(list),
       {MIRROR_SUPPORT, SUPPORT, MIRROR_LIST, PROFILE},
       true},
      {"neither answers", Reply::status_only(502), Reply::json(json::object()), {MIRROR_SUPPORT, SUPPORT}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Without this the second case would find Fabric installed and stop after the loader list,
    // never asking for the profile.
    fs::remove_all(versions_dir() / ID);
    server.on("GET", MIRROR_SUPPORT, c.mirror_support);
    server.on("GET", SUPPORT, c.official_support);
    const std::size_t before = server.request_count();
    test::LogLines lines;
    auto id = install(lines);
    Strings paths = paths_since(before);
    // Cuts off the requests after the profile, such as libraries. The min keeps resize from
    // padding a short log with empty strings: ten requests against four expected become four,
    // while three stay three and fail the comparison.
    paths.resize(std::min(paths.size(), c.first_requests.size()));
    EXPECT_EQ(paths, c.first_requests);
    if (c.installs) {
      ASSERT_TRUE(id) << id.error();
      EXPECT_TRUE(version_installed(ID));
    } else {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error(), "Fabric не поддерживает версию 1.20.1");
      // The cut above would hide extra requests, so the refusal also checks the full count: one to
      // the mirror, one to the official service.
      EXPECT_EQ(server.request_count() - before, 2u);
    }
  }
}

TEST_F(FabricInstall, ClientJarNamedByTheProfileIsVerifiedBeforeTheVersionJson) {
  install_game();
  const std::string jar = test::zip_bytes({{"net/minecraft/client/main/Main.class", "patched client"}});
  world.put("/fabric-client.jar", jar);
  json profile = loaders.fabric_profile(FakeWorld::MODERN, "0.15.0");
  // Indexing a missing key in a json object creates it, so this adds the client entry whether or
  // not the profile had downloads. Digest and size are taken from the real bytes, so the first
  // install passes verification.
  profile["downloads"]["client"] = {
      {"url", server.url("/fabric-client.jar")}, {"sha1", digest_hex(DigestKind::sha1, jar)}, {"size", jar.size()}};
  world.put(PROFILE, profile.dump());
  auto id = install(log);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(test::read_bytes(version_jar_path(ID)), jar);
  EXPECT_EQ(test::read_bytes(version_json_path(ID)), serialize_version_json(profile));

  // The version must be gone, or the second run would report it as installed and never reach the
  // jar.
  fs::remove_all(versions_dir() / ID);
  // The right length for a SHA-1 in hex, but not the digest of the jar that is served. The
  // download itself succeeds, so the failure comes from the comparison.
  profile["downloads"]["client"]["sha1"] = std::string(40, '0');
  world.put(PROFILE, profile.dump());
  test::LogLines failed;
  id = install(failed);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().starts_with(server.url("/fabric-client.jar") + ": ")) << id.error();
  EXPECT_FALSE(fs::exists(version_json_path(ID)));
  EXPECT_FALSE(fs::exists(version_jar_path(ID)));
}

TEST_F(FabricInstall, ErrorTexts) {
  install_game();
  const std::string list_url = server.url(LIST);
  const std::string profile_url = server.url(PROFILE);
  struct Case {
    const char* why;
    std::string path;
    Reply reply;
    std::string error_start;
  };
  // A failed request gives a text that starts with the address; a body that does not parse puts
  // "json " before it. A list whose entry has no version, or one such as "0.16.9/../x" that would
  // put separators into the folder name, is reported as an unsupported game.
  const Case cases[] = {
      {"the loader list fails", LIST, Reply::status_only(503), list_url + ": "},
      {"the loader list is no JSON", LIST, Reply::text("[{"), "json " + list_url + ": "},
      {"the list offers no loader", LIST, Reply::json(json::array({{{"loader", {{"stable", true}}}}})),
       "Fabric не поддерживает версию 1.20.1"},
      {"the loader version makes no plain id", LIST,
       Reply::json(json::array({{{"loader", {{"version", "0.16.9/../x"}}}}})), "Fabric не поддерживает версию 1.20.1"},
      {"the profile fails", PROFILE, Reply::status_only(404), profile_url + ": "},
      {"the profile is no JSON", PROFILE, Reply::text("{\"id\":"), "json " + profile_url + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    server.on("GET", c.path, c.reply);
    test::LogLines lines;
    auto id = install(lines);
    ASSERT_FALSE(id);
    EXPECT_TRUE(id.error().starts_with(c.error_start)) << id.error();
    EXPECT_FALSE(fs::exists(versions_dir() / ID));
    // Puts the good reply back for the next case. A loader list left broken would end the install
    // before the profile cases could reach their own path.
    server.on("GET", c.path, Reply::text(*world.body(c.path), "application/json"));
  }
}

TEST_F(FabricInstall, GameVersionIsOnePathSegment) {
  auto id = install(log, "1.20/../../x y");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "Fabric не поддерживает версию 1.20/../../x y");
  // The version arrives whole. Had the dots been resolved on the way, the path would have been
  // /fabric-meta/v2/versions/x y, a different resource.
  EXPECT_EQ(request_paths(), Strings{"/fabric-meta/v2/versions/loader/1.20/../../x y"});
}

TEST_F(FabricInstall, DispatcherAnswersTheInstallersId) {
  auto id = install_version(context(log.sink()), FakeWorld::MODERN, "fabric");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, ID);
  // This test publishes nothing for 1.5.2, unlike the empty list used above, and the user sees the
  // same text.
  auto refused = install_version(context(log.sink()), "1.5.2", "fabric");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Fabric не поддерживает версию 1.5.2");
}

}  // namespace
}  // namespace kivo
