// Library downloads, the download engine's guarantees and the written version files.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/digest.hpp"
#include "core/paths.hpp"
#include "install/installers.hpp"
#include "install/library_downloads.hpp"
#include "install/vanilla_steps.hpp"
#include "platform/files.hpp"
#include "world_fixture.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::FakeServer;
using test::FakeWorld;
using test::Reply;

using LibraryDownloads = test::WorldTest;

// Lists files whose names begin with a dot, the form temporary download files take, so an empty
// answer means that nothing half-written was left.
std::vector<std::string> hidden_files(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // The iterator would throw on a missing folder, and some tests end without one being created.
  if (!fs::exists(root, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().filename().string().starts_with(".")) out.push_back(e.path().string());
  }
  return out;
}

// Each case downloads a single library and compares the exact list of requests. A chosen mirror
// comes first, then the repositories, with the group's own one in front for NeoForge and Fabric,
// and the entry's own url last. Repeated addresses are not merged: "/maven2/" is asked twice for a
// library found nowhere.
TEST_F(LibraryDownloads, CandidatesAreTriedInOrderUntilOneVerifies) {
  const std::string asm_path = "org/ow2/asm/asm/9.7/asm-9.7.jar";
  const std::string neo_path = "net/neoforged/fancymodloader/loader/1.0/loader-1.0.jar";
  const std::string fabric_path = "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar";
  const std::string platform = "org.lwjgl.lwjgl:lwjgl-platform:2.9.4-nightly-20150209";
  const std::string platform_plain =
      "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/lwjgl-platform-2.9.4-nightly-20150209.jar";
  const Json legacy_platform = world.version(FakeWorld::LEGACY)["libraries"][2];
  std::string classifier_url = legacy_platform["downloads"]["classifiers"]["natives-windows"]["url"];
  // Removing the base leaves the path in the form in which the server records requests.
  const std::string classifier_path = classifier_url.substr(world.base().size());

  struct Case {
    const char* what;
    Json library;
    std::string mirror;
    std::vector<std::string> requests;
    bool present;
  };
  const std::vector<Case> cases = {
      {"nowhere, mirror chosen",
       {{"name", "org.ow2.asm:asm:9.7"},
        {"downloads", {{"artifact", {{"path", asm_path}, {"url", world.base() + "/own/x.jar"}}}}}},
       "ru",
       {"/mirror/libraries/" + asm_path, "/maven2/" + asm_path, "/libraries/" + asm_path, "/maven2/" + asm_path,
        "/own/x.jar"},
       false},
      {"nowhere, official servers",
       {{"name", "org.ow2.asm:asm:9.7"}, {"downloads", {{"artifact", {{"path", asm_path}}}}}},
       "eu",
       {"/maven2/" + asm_path, "/libraries/" + asm_path, "/maven2/" + asm_path},
       false},
      {"NeoForge group",
       {{"name", "net.neoforged.fancymodloader:loader:1.0"}},
       "",
       {"/neoforge/releases/" + neo_path, "/libraries/" + neo_path, "/maven2/" + neo_path},
       false},
      {"Fabric group",
       {{"name", "net.fabricmc:intermediary:1.20.1"}},
       "",
       {"/fabric/" + fabric_path, "/libraries/" + fabric_path, "/maven2/" + fabric_path},
       false},
      {"a repository url gets the Maven path",
       {{"name", "org.spongepowered:mixin:0.8.5"}, {"url", world.base() + "/sponge/"}},
       "",
       {"/maven2/org/spongepowered/mixin/0.8.5/mixin-0.8.5.jar",
        "/libraries/org/spongepowered/mixin/0.8.5/mixin-0.8.5.jar",
        "/maven2/org/spongepowered/mixin/0.8.5/mixin-0.8.5.jar",
        "/sponge/org/spongepowered/mixin/0.8.5/mixin-0.8.5.jar"},
       true},
      {"a classifier jar: the name's plain jar fails its digest, its own url delivers",
       legacy_platform,
       "",
       {"/maven2/" + platform_plain, "/libraries/" + platform_plain, "/maven2/" + platform_plain, classifier_path},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A library already on disk would cost no request, so every case starts without the files of
    // the one before.
    fs::remove_all(data_dir());
    // The server's record keeps growing over all cases; this mark is where the requests of the
    // current one begin.
    std::size_t before = server.request_count();
    test::LogLines lines;
    settings.mirror = c.mirror;
    download_libraries(context(lines.sink()), Json{{"libraries", Json::array({c.library})}});
    auto paths = request_paths();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end()), c.requests);
    auto files = test::tree(libraries_dir());
    EXPECT_EQ(files.size(), c.present ? 1u : 0u);
    // A library that cannot be fetched costs exactly one log line, however many candidates failed,
    // and a success after failed candidates logs nothing.
    EXPECT_EQ(lines.lines().size(), c.present ? 0u : 1u);
    if (!c.present && !lines.lines().empty()) {
      EXPECT_TRUE(lines.lines()[0].starts_with("библиотека не скачалась: не удалось скачать библиотеку "))
          << lines.lines()[0];
      EXPECT_NE(lines.lines()[0].find(c.requests.back()), std::string::npos) << "names the last candidate's error";
    }
    EXPECT_EQ(hidden_files(data_dir()), std::vector<std::string>{});
  }
}

// The five entries are a jar already present, natives for the other system, a library whose rules
// name another system, one whose two-part name gives no path, and one whose path leaves the
// folder. Only the last two are logged, which makes two equal lines.
TEST_F(LibraryDownloads, PresentLibrariesAndThoseThatDoNotApplyCostNoRequest) {
  // The content does not match any digest on purpose: presence alone decides, and the file must
  // stay as it is.
  test::write_bytes(libraries_dir() / "com/mojang/logging/1.1.1/logging-1.1.1.jar", "damaged but present");
  Json doc{{"libraries",
            Json::array(
                {world.version(FakeWorld::MODERN)["libraries"][0],
                 {{"name", "org.lwjgl:lwjgl:3.3.1:natives-linux"}},
                 {{"name", "com.example:macos:1.0"},
                  {"rules", Json::array({{{"action", "allow"}, {"os", {{"name", "osx"}}}}})}},
                 {{"downloads", {{"artifact", {{"url", "http://127.0.0.1:1/x.jar"}}}}}, {"name", "only:two"}},
                 {{"downloads", {{"artifact", {{"path", "../../../escape.jar"}, {"url", "http://127.0.0.1:1/e.jar"}}}}},
                  {"name", "a:b:1"}}})}};
  download_libraries(context(log.sink()), doc);
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(log.lines(), std::vector<std::string>(2, "библиотека не скачалась: нет пути для библиотеки"));
  EXPECT_FALSE(fs::exists(data_dir().parent_path() / "escape.jar"));
  EXPECT_EQ(test::read_bytes(libraries_dir() / "com/mojang/logging/1.1.1/logging-1.1.1.jar"), "damaged but present");
}

TEST_F(LibraryDownloads, ABrokenBodyLeavesNothingAtTheTarget) {
  const Json library = world.version(FakeWorld::MODERN)["libraries"][0];
  std::string url = library["downloads"]["artifact"]["url"];
  std::string good = *world.body(url.substr(world.base().size()));
  // Three kinds of damage: a body cut off halfway, one of the right length with shifted content,
  // which only the digest can reveal, and a complete one with extra bytes at the end.
  for (Reply reply : {Reply::bytes(good).truncate_after(good.size() / 2), Reply::bytes(good.substr(1) + "x"),
                      Reply::bytes(good + "tail")}) {
    server.on("GET", url.substr(world.base().size()), reply);
    fs::remove_all(data_dir());
    test::LogLines lines;
    download_libraries(context(lines.sink()), Json{{"libraries", Json::array({library})}});
    EXPECT_EQ(test::tree(libraries_dir()), (std::map<std::string, std::string>{}));
    EXPECT_EQ(lines.lines().size(), 1u);
  }

  // The client jar: the install stops, no jar and no version JSON are left.
  std::string jar = world.version(FakeWorld::MODERN)["downloads"]["client"]["url"];
  // The reply announces five bytes and breaks off after two.
  server.on("GET", jar.substr(world.base().size()), Reply::bytes("short").truncate_after(2));
  // An earlier jar stands at the target, so the checks below also show that a failed install does
  // not leave the old file behind under this version's name.
  test::write_bytes(version_jar_path(FakeWorld::MODERN), "an older jar");
  auto st = install_vanilla(context(log.sink()), FakeWorld::MODERN);
  ASSERT_FALSE(st);
  // The message starts with the address of the file that failed, so the user can see which
  // download stopped the install.
  EXPECT_TRUE(st.error().starts_with(jar + ": ")) << st.error();
  EXPECT_FALSE(fs::exists(version_jar_path(FakeWorld::MODERN)));
  EXPECT_FALSE(fs::exists(version_json_path(FakeWorld::MODERN)));
  EXPECT_EQ(hidden_files(data_dir()), std::vector<std::string>{});
}

using SlowWorld = test::SlowWorldTest;

TEST_F(SlowWorld, AtMostEightRequestsInFlight) {
  ASSERT_TRUE(install_vanilla(context(log.sink()), FakeWorld::MODERN));
  EXPECT_LE(server.max_in_flight(), DOWNLOAD_PERMITS);
  // The lower bound proves that downloads overlap; a purely sequential run would meet the upper
  // limit as well.
  EXPECT_GE(server.max_in_flight(), 2u);
  // Every request reuses one of the pooled connections, those of refused candidates (404)
  // too: their short bodies are read to the end.
  std::size_t refused = 0;
  // Counts requests for paths the fake world has no body for, the refused candidates. The check
  // that follows makes sure there were some, or the connection limit would say nothing about them.
  for (const auto& r : server.requests()) refused += world.body(r.path) ? 0 : 1;
  EXPECT_GT(refused, 0u);
  EXPECT_LE(server.connections_accepted(), DOWNLOAD_PERMITS + 1);
}

using AssetFailures = test::WorldTest;

TEST_F(AssetFailures, MissingObjectsAreCountedInOneLine) {
  const Json& index = world.asset_index("5");
  // A set, so that three distinct hashes are dropped even if the index lists one of them under
  // several names. The number in the log line counts objects, not names.
  std::set<std::string> dropped;
  for (const auto& [name, object] : index["objects"].items()) {
    if (dropped.size() == 3) break;
    dropped.insert(object["hash"].get<std::string>());
  }
  // Objects are served and stored under the first two characters of their hash, then the full
  // hash.
  for (const std::string& h : dropped) server.on("GET", "/assets/" + h.substr(0, 2) + "/" + h, Reply::status_only(404));
  // Missing assets do not fail the install: it succeeds, logs the count and still writes the
  // closing line.
  ASSERT_TRUE(install_vanilla(context(log.sink()), FakeWorld::MODERN));
  auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "не удалось скачать ассетов: 3"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ассеты загружены"), 1);
  for (const std::string& h : dropped) EXPECT_FALSE(fs::exists(assets_dir() / "objects" / h.substr(0, 2) / h));
}

// One hash under two names, the first with a wrong size: the second name's size is tried
// as well, so the object is fetched and nothing counts as failed.
TEST_F(AssetFailures, AHashListedTwiceIsFetchedByTheNameWhoseSizeIsRight) {
  const std::string body = "the sound of one object";
  const std::string hash = digest_hex(DigestKind::sha1, body);
  world.put("/assets/" + hash.substr(0, 2) + "/" + hash, body);
  const fs::path index = assets_dir() / "indexes" / "twice.json";
  // The names decide the order of the attempts: "a/first.ogg" sorts first, so the size that is
  // five bytes too large is tried before the right one.
  test::write_bytes(index, Json{{"objects",
                                 {{"a/first.ogg", {{"hash", hash}, {"size", body.size() + 5}}},
                                  {"b/second.ogg", {{"hash", hash}, {"size", body.size()}}}}}}
                               .dump());
  // The step is called directly, so the state is filled in by hand with the index file the step
  // reads.
  VanillaState state{.version = "v", .asset_index = index};
  ASSERT_TRUE(vanilla::fetch_asset_objects(context(log.sink()), state));
  EXPECT_EQ(test::read_bytes(assets_dir() / "objects" / hash.substr(0, 2) / hash), body);
  // Comparing the whole log shows that the first, failed attempt left no line.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ассеты загружены"});
}

// Hidden temporary files that a killed install left behind are removed by the next
// download into their folder; a sibling still being written is left alone.
TEST_F(LibraryDownloads, StaleTemporariesOfAKilledInstallGoWithTheNextDownload) {
  const Json library = world.version(FakeWorld::MODERN)["libraries"][0];
  const fs::path target = libraries_dir() / library["downloads"]["artifact"]["path"].get<std::string>();
  // Follows the naming of temporary files: a dot, the target's name, sixteen hex digits and
  // ".tmp". A file named differently would not be recognised as a leftover.
  const fs::path stale = target.parent_path() / ("." + target.filename().string() + ".0123456789abcdef.tmp");
  test::write_bytes(stale, "half a jar");
  // Keeps a second temporary file open in the same folder during the download, as a parallel
  // writer would. The clean-up has to tell it from the stale one.
  auto live = platform::AtomicFile::create(target.parent_path() / "other.jar");
  ASSERT_TRUE(live);
  download_libraries(context(log.sink()), Json{{"libraries", Json::array({library})}});
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(hidden_files(libraries_dir()).size(), 1u) << "the live writer's sibling stays";
  // The commit must still work after the clean-up. It moves the hidden file to its final name, so
  // no hidden file remains afterwards.
  ASSERT_TRUE(live->write("x") && live->commit());
  EXPECT_EQ(hidden_files(libraries_dir()), std::vector<std::string>{});
}

// The written version JSON: sorted keys at every level, two-space indent, UTF-8 as is,
// no final line break.
TEST(VersionFileBytes, MatchTheGoldenText) {
  test::NetScope scope;
  FakeServer server;
  // The keys are out of order at the top level, in "z" and in the object inside the array, so
  // sorting is tested at each depth. The empty object and array must stay on one line.
  Json doc = Json::parse(R"({"id":"g","z":{"b":[1,{"y":null,"x":true}],"a":"тест"},"assets":"legacy","e":{},"f":[]})");
  server.on(
      "GET", "/m.json",
      Reply::json({{"versions", Json::array({{{"id", "g"}, {"url", server.url("/g.json")}, {"type", "release"}}})}}));
  server.on("GET", "/g.json", Reply::json(doc));
  // Points the manifest look-up at the fake server; the manifest then leads to /g.json. The scope
  // must be in place before the install starts.
  scope.services.set("VERSION_MANIFEST_URL", server.url("/m.json"));
  test::LogLines log;
  ASSERT_TRUE(install_vanilla(test::install_context(log.sink()), "g"));
  const std::string golden =
      "{\n"
      "  \"assets\": \"legacy\",\n"
      "  \"e\": {},\n"
      "  \"f\": [],\n"
      "  \"id\": \"g\",\n"
      "  \"z\": {\n"
      "    \"a\": \"тест\",\n"
      "    \"b\": [\n"
      "      1,\n"
      "      {\n"
      "        \"x\": true,\n"
      "        \"y\": null\n"
      "      }\n"
      "    ]\n"
      "  }\n"
      "}";
  EXPECT_EQ(test::read_bytes(version_json_path("g")), golden);
  // No client URL: no jar line, no jar; "assets" as a text without an index file: no objects.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"скачиваю ресурсы...", "скачиваю библиотеки...", "распаковываю natives..."}));
  EXPECT_FALSE(fs::exists(version_jar_path("g")));
}

}  // namespace
}  // namespace kivo
