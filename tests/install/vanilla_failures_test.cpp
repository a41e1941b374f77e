// The plain install when one of its steps fails: what ends it, what it only logs, and
// what it leaves behind.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.hpp"
#include "core/paths.hpp"
#include "install/installers.hpp"
#include "world_fixture.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::FakeServer;
using test::Reply;

constexpr const char* JAR_SHA1 = "1d6f4b6c5b4b1ecbc0a0f1b76f4d83e7b6c2a1e0";  // not the jar's digest

// A one-version manifest and metadata served by a server of the test's own.
class SmallWorld : public ::testing::Test {
 protected:
  // Can be called again with another document, which then answers at the same address. Paths named
  // inside the document, such as the client jar's, are registered by each test itself.
  void serve(const Json& doc) {
    server.on(
        "GET", "/m.json",
        Reply::json({{"versions", Json::array({{{"id", "v"}, {"url", server.url("/v.json")}, {"type", "release"}}})}}));
    server.on("GET", "/v.json", Reply::json(doc));
    scope.services.set("VERSION_MANIFEST_URL", server.url("/m.json"));
  }
  std::size_t requests_to(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path ? 1 : 0;
    return n;
  }

  test::NetScope scope;
  FakeServer server;
  test::LogLines log;
};

TEST_F(SmallWorld, AClientJarThatFailsLeavesTheVersionUninstalled) {
  struct Case {
    const char* what;
    Reply reply;
    // Null means that the metadata carries no digest, so the first case fails on the 404 alone.
    Json sha1;
  };
  const std::vector<Case> cases = {
      {"refused", Reply::status_only(404), nullptr},
      {"wrong digest", Reply::bytes("not the jar"), JAR_SHA1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The server is shared by both cases, so this reply has to replace the one from the case
    // before.
    server.on("GET", "/client.jar", c.reply);
    Json client = {{"url", server.url("/client.jar")}};
    if (!c.sha1.is_null()) client["sha1"] = c.sha1;
    serve({{"id", "v"}, {"downloads", {{"client", client}}}});
    auto st = install_vanilla(test::install_context(log.sink()), "v");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(server.url("/client.jar")), std::string::npos) << st.error();
    // The version JSON is written only after the client jar has arrived. A failed jar must
    // therefore leave neither file, or the version would count as installed.
    EXPECT_FALSE(fs::exists(version_json_path("v")));
    EXPECT_FALSE(fs::exists(version_jar_path("v")));
    EXPECT_FALSE(version_installed("v"));
  }
}

TEST_F(SmallWorld, AnAssetIndexThatCannotBeFetchedIsLoggedAndTheInstallGoesOn) {
  server.on("GET", "/index.json", Reply::status_only(404));
  serve({{"id", "v"}, {"assetIndex", {{"id", "7"}, {"url", server.url("/index.json")}}}});
  ASSERT_TRUE(install_vanilla(test::install_context(log.sink()), "v"));
  auto lines = log.lines();
  // Four lines and no more: without "downloads" there is no jar line, and without an index the
  // line "ассеты загружены" must not appear.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "скачиваю ресурсы...");
  EXPECT_TRUE(lines[1].starts_with("не удалось скачать индекс ассетов: " + server.url("/index.json"))) << lines[1];
  EXPECT_EQ(lines[2], "скачиваю библиотеки...");
  EXPECT_EQ(lines[3], "распаковываю natives...");
  EXPECT_FALSE(fs::exists(assets_dir() / "indexes" / "7.json"));
  EXPECT_TRUE(version_installed("v"));
}

TEST_F(SmallWorld, AnIndexOnDiskIsReadWithoutARequest) {
  test::write_bytes(assets_dir() / "indexes" / "7.json", R"({"objects":{}})");
  // The served index differs from the one on disk on purpose. It lists an object while the local
  // one is empty, so using the wrong index would show in the requests and in the objects folder.
  server.on("GET", "/other-index.json", Reply::json({{"objects", {{"a", {{"hash", std::string(40, 'a')}}}}}}));
  serve({{"id", "v"}, {"assetIndex", {{"id", "7"}, {"url", server.url("/other-index.json")}}}});
  ASSERT_TRUE(install_vanilla(test::install_context(log.sink()), "v"));
  EXPECT_EQ(requests_to("/other-index.json"), 0u);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"скачиваю ресурсы...", "ассеты загружены", "скачиваю библиотеки...",
                                                   "распаковываю natives..."}));
  EXPECT_FALSE(fs::exists(assets_dir() / "objects"));
}

TEST_F(SmallWorld, ANativesFailureEndsTheInstallButKeepsTheVersion) {
  const std::string path = "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar";
  // The broken archive is on disk beforehand, and its library entry gives neither url nor digest.
  // The libraries step lets it pass, and the natives step is the first to fail on it.
  test::write_bytes(libraries_dir() / path, "not a zip archive");
  server.on("GET", "/client.jar", Reply::bytes("jar"));
  serve({{"id", "v"},
         {"downloads", {{"client", {{"url", server.url("/client.jar")}}}}},
         {"libraries", Json::array({{{"name", "org.lwjgl:lwjgl:3.3.1:natives-windows"},
                                     {"downloads", {{"artifact", {{"path", path}}}}}}})}});
  auto st = install_vanilla(test::install_context(log.sink()), "v");
  ASSERT_FALSE(st);
  EXPECT_FALSE(st.error().empty());
  ASSERT_FALSE(log.lines().empty());
  // The last line shows that the failure came after unpacking was announced, not in the libraries
  // step.
  EXPECT_EQ(log.lines().back(), "распаковываю natives...");
  // The jar and the version JSON were written by earlier steps, and a later failure does not roll
  // them back.
  EXPECT_TRUE(version_installed("v"));
  EXPECT_EQ(test::read_bytes(version_jar_path("v")), "jar");
}

}  // namespace
}  // namespace kivo
