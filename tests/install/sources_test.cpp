/*
 * Checks where downloads come from and how they are accepted. A region text decides whether vendor
 * addresses are rewritten to the mirror, and library entries are turned into an ordered list of
 * addresses to try. Downloaded files are then held against their digest and length, and release
 * lists are read from the version manifest. The pure functions are tested with literal JSON and
 * either an explicit service table or the one in force. The command tests at the end go through a
 * local server and replace the table's addresses for their duration.
 */
#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "install/libraries.hpp"
#include "install/sources.hpp"
#include "install_fixture.hpp"
#include "support/capture.hpp"
#include "support/net_fixture.hpp"

namespace kivo {
namespace {

using nlohmann::json;

// The two letters must match exactly apart from case. Nothing is trimmed, so "ru " with a blank
// counts as another region.
TEST(Mirror, SelectedOnlyForRuInAnyCase) {
  for (const char* yes : {"ru", "RU", "Ru", "rU"}) EXPECT_TRUE(mirror_selected(yes)) << yes;
  for (const char* no : {"ru ", " ru", "r", "rus", "", "eu", "уз"}) EXPECT_FALSE(mirror_selected(no)) << no;
}

TEST(Mirror, AddressRewriting) {
  const Services& e = constants::defaults();
  // The query is there to show that everything after the origin survives the rewriting.
  const std::string meta = e.vendor_meta_base + "/v1/packages/abc/1.20.1.json?x=1";
  EXPECT_EQ(mirror_url("ru", meta), e.mirror_base + "/v1/packages/abc/1.20.1.json?x=1");
  EXPECT_EQ(mirror_url("eu", meta), meta);
  EXPECT_EQ(mirror_url("", meta), meta);
  // Another host stays; every occurrence of the origin is replaced.
  EXPECT_EQ(mirror_url("ru", "https://launchermeta.mojang.com/v1/x.json"), "https://launchermeta.mojang.com/v1/x.json");
  // The origin occurs twice, once as the host and once inside the query, and both are replaced.
  EXPECT_EQ(mirror_url("RU", e.vendor_meta_base + "/a?u=" + e.vendor_meta_base),
            e.mirror_base + "/a?u=" + e.mirror_base);

  json v = test::vendor_version("1.20.1");
  const std::string client = v["downloads"]["client"]["url"];
  // The mirror serves client jars by version id, so the vendor's address is dropped rather than
  // rewritten. Outside the mirror region it is returned unchanged.
  EXPECT_EQ(resolve_client_jar_url("ru", "1.20.1", client), e.mirror_base + "/version/1.20.1/client");
  EXPECT_EQ(resolve_client_jar_url("eu", "1.20.1", client), client);
  EXPECT_EQ(mirror_url("ru", v["assetIndex"]["url"].get<std::string>()),
            e.mirror_base + "/v1/packages/d8e1dccae0eefe703c81a0857f9f6785446605a5/5.json");

  // Objects are stored in folders named after the first two digits of their hash: "01ab5b..." lies
  // below "01/". Both sources use this layout and differ only in the base.
  const std::string hash = "01ab5b1e8d5e5ae6e0f1f0b8f5e3f1d2c3b4a596";
  EXPECT_EQ(asset_object_url("ru", hash), e.mirror_base + "/assets/01/" + hash);
  EXPECT_EQ(asset_object_url("eu", hash), e.vendor_assets_url + "/01/" + hash);
}

// Both the origin that is looked for and the address put in its place come from the table passed
// last, not from the defaults.
TEST(Mirror, ServiceTableCanBeReplaced) {
  Services fake = constants::defaults();
  fake.vendor_meta_base = "http://127.0.0.1:1";
  fake.mirror_base = "http://127.0.0.1:2";
  EXPECT_EQ(mirror_url("ru", "http://127.0.0.1:1/x", fake), "http://127.0.0.1:2/x");
  // "u" is no address at all; it does no harm because the mirror's address is built from the
  // version id.
  EXPECT_EQ(resolve_client_jar_url("ru", "1.7.10", "u", fake), "http://127.0.0.1:2/version/1.7.10/client");
}

TEST(LibraryCandidates, OrderAndRepositories) {
  const Services& e = constants::defaults();
  // Names the Windows facts explicitly, so the selected artifact does not depend on the machine
  // running the test.
  auto candidates = [&](const char* library_text, const char* mirror) {
    json library = json::parse(library_text);
    return library_download_candidates(library_name(library), select_library_artifact(library, windows_facts()), mirror,
                                       e);
  };
  const std::string asm_path = "org/ow2/asm/asm/9.6/asm-9.6.jar";
  // The order is the order of attempts: mirror, Maven Central, the vendor's libraries, the
  // repository chosen by name, and the entry's own address last. This name's repository is Central
  // again, and the repeat is kept. The paths come from the name, 9.6 giving "asm/9.6/asm-9.6.jar";
  // the artifact's "path" of "x" is not used for them.
  EXPECT_EQ(
      candidates(R"({"name":"org.ow2.asm:asm:9.6","downloads":{"artifact":{"path":"x","url":"https://own/a.jar"}}})",
                 "ru"),
      (std::vector<std::string>{e.mirror_base + "/libraries/" + asm_path, e.maven_central_url + asm_path,
                                e.vendor_libraries_url + asm_path, e.maven_central_url + asm_path,
                                "https://own/a.jar"}));
  // Outside the mirror region the first entry disappears, and without an artifact address so does
  // the last.
  EXPECT_EQ(candidates(R"({"name":"org.ow2.asm:asm:9.6"})", "eu"),
            (std::vector<std::string>{e.maven_central_url + asm_path, e.vendor_libraries_url + asm_path,
                                      e.maven_central_url + asm_path}));
  // Without a name only the artifact's own address is left.
  EXPECT_EQ(candidates(R"({"downloads":{"artifact":{"path":"p/x.jar","url":"https://own/x.jar"}}})", "ru"),
            (std::vector<std::string>{"https://own/x.jar"}));
  // An empty address is left out, so the list can be empty and callers must not assume a first
  // element.
  EXPECT_EQ(candidates(R"({"downloads":{"artifact":{"path":"p/x.jar","url":""}}})", "ru"), std::vector<std::string>{});

  // The repository follows from how the coordinates begin. Both NeoForge group spellings lead to
  // one repository, and a group that is not recognised gets Maven Central.
  EXPECT_EQ(library_repository("net.neoforged.fancymodloader:loader:1.0", e), e.neoforge_maven_url);
  EXPECT_EQ(library_repository("org.neoforged:x:1", e), e.neoforge_maven_url);
  EXPECT_EQ(library_repository("net.fabricmc:intermediary:1.20.1", e), e.fabric_maven_url);
  EXPECT_EQ(library_repository("net.minecraftforge:forge:1.20.1-47.2.0", e), e.forge_maven_url);
  EXPECT_EQ(library_repository("com.example:lib:1.0", e), e.maven_central_url);
}

TEST(LibraryCandidates, NameOnlyLibraryUrlIsItsRepository) {
  const Services& e = constants::defaults();
  // The library-level address ends in "/", so it is a repository root and the path is built from
  // the name: dots of the group become slashes, then artifact, version and file name follow.
  json library =
      json::parse(R"({"name":"net.fabricmc:sponge-mixin:0.12.5+mixin.0.8.5","url":"https://maven.example.org/"})");
  auto list = library_download_candidates(library_name(library), select_library_artifact(library), "eu", e);
  // Must hold before back() is called, which is undefined on an empty vector.
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(
      list.back(),
      "https://maven.example.org/net/fabricmc/sponge-mixin/0.12.5+mixin.0.8.5/sponge-mixin-0.12.5+mixin.0.8.5.jar");
  // The root alone would fetch a folder page instead of a jar, so it must not appear anywhere in
  // the list.
  for (const auto& url : list) EXPECT_NE(url, "https://maven.example.org/");

  // A library-level address that does not end in "/" is taken as the file's own address.
  json direct = json::parse(R"({"name":"a:b:1","url":"https://host/b-1.jar"})");
  EXPECT_EQ(library_download_candidates(library_name(direct), select_library_artifact(direct), "eu", e).back(),
            "https://host/b-1.jar");
  // An artifact's "url" is always the file's full address.
  json artifact =
      json::parse(R"({"name":"a:b:1","downloads":{"artifact":{"path":"a/b/1/b-1.jar","url":"https://h/r/"}}})");
  // Here the trailing "/" changes nothing, because the address belongs to the artifact and not to
  // the library.
  EXPECT_EQ(library_download_candidates(library_name(artifact), select_library_artifact(artifact), "eu", e).back(),
            "https://h/r/");
}

TEST(LibraryCandidates, LegacyForgeProfileLibraries) {
  json profile = json::parse(test::read_bytes(std::filesystem::path(KIVO_TESTDATA_DIR) / "forge" /
                                              "installer_manifests" / "1.7.10-10.13.4.1614-1.7.10.json"));
  // Counts the libraries that reach the comparison. Without it, a profile in which none has an
  // address would pass without checking anything.
  int with_url = 0;
  for (const auto& library : profile["versionInfo"]["libraries"]) {
    auto name = library_name(library);
    ASSERT_TRUE(name);
    auto url = json_text(library, "url");
    if (!url) continue;
    ++with_url;
    auto list = library_download_candidates(name, select_library_artifact(library), "eu");
    // Plain joining works because the addresses in this profile are repository roots ending in
    // "/". The entry's own repository comes last, after the general ones.
    EXPECT_EQ(list.back(), *url + maven_path_from_coordinates(*name)) << *name;
  }
  EXPECT_GT(with_url, 0);
}

// Supplies home(), a temporary folder, for the files that the checks may delete.
class VerifyDownload : public test::TempHomeTest {};

TEST_F(VerifyDownload, DigestAndLength) {
  // SHA-1 of "hello world".
  const std::string sha1 = "2aae6c35c94fcfb415dbe95f408b9ce91ee846ed";
  const auto file = home() / "f.bin";
  // Digest and length are json values, not text and number, so that the malformed values of a
  // downloaded document can be passed through unchanged.
  struct Case {
    json sha1, size;
    bool passes;
  };
  // A value that is missing or malformed is not checked, so 39 digits, a "g" or a length of -1 let
  // the file pass. A well-formed value must match, and one mismatch is enough: the right digest
  // with length 12 fails for the 11 bytes of "hello world".
  const Case cases[] = {
      {sha1, 11, true},
      {"2AAE6C35C94FCFB415DBE95F408B9CE91EE846ED", nullptr, true},  // letter case is ignored
      {nullptr, 11, true},
      {nullptr, nullptr, true},
      {sha1.substr(0, 39), nullptr, true},        // 39 digits: not a digest
      {sha1.substr(0, 39) + "g", nullptr, true},  // not hexadecimal
      {json(12345), nullptr, true},
      {nullptr, -1, true},
      {nullptr, 11.0, true},
      {"3aae6c35c94fcfb415dbe95f408b9ce91ee846ed", nullptr, false},
      {sha1, 12, false},
      {nullptr, 10, false},
      {"3aae6c35c94fcfb415dbe95f408b9ce91ee846ed", 11, false},
  };
  for (const auto& c : cases) {
    // Written anew for each case, because a failed check removes the file.
    test::write_bytes(file, "hello world");
    auto result = verify_download(file, "https://h/f.bin", c.sha1, c.size);
    EXPECT_EQ(result.has_value(), c.passes) << c.sha1 << " " << c.size;
    // A rejected file must be gone, so that a later run cannot take it for a finished download; an
    // accepted one stays.
    EXPECT_EQ(std::filesystem::exists(file), c.passes);
    if (!result) {
      EXPECT_TRUE(result.error().starts_with("https://h/f.bin: ")) << result.error();
    }
  }
}

TEST_F(VerifyDownload, MissingFileFails) {
  // The digest forces the file to be read. The error begins with the address given, here just "u",
  // and not with the local path.
  auto result = verify_download(home() / "absent", "u", json("2aae6c35c94fcfb415dbe95f408b9ce91ee846ed"), nullptr);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("u: "));
}

TEST(ReleaseList, ManifestOrderAndMalformedEntries) {
  json manifest = json::parse(R"({"latest":{},"versions":[
      {"type":"release","url":"u"},
      {"id":"24w14a","type":"snapshot"},
      {"id":"1.21.4","type":"release"},
      {"id":5,"type":"release"},
      {"id":"x","type":"Release"},
      "1.0",
      {"id":"1.20.1","type":"release"},
      {"id":"1.21.4","type":"release"}]})");
  // Only objects with a text id and exactly "release" as type are kept; "Release" is dropped. The
  // manifest's order stays, and 1.21.4 appears twice because repeats are not removed.
  EXPECT_EQ(release_versions_from_manifest(manifest), (std::vector<std::string>{"1.21.4", "1.20.1", "1.21.4"}));
  // The entry itself is valid, but it stands in a bare array instead of under "versions", so it is
  // not found.
  EXPECT_TRUE(release_versions_from_manifest(json::array({{{"id", "1"}, {"type", "release"}}})).empty());
  EXPECT_TRUE(release_versions_from_manifest(json::object()).empty());
  EXPECT_TRUE(release_versions_from_manifest(json{{"versions", "1.0"}}).empty());
}

TEST(ReleaseList, VersionEntryLookup) {
  json manifest = json::parse(R"({"versions":[
      {"id":"1.20.1","type":"release"},
      {"id":"1.20.1","url":7},
      {"id":"1.20.1","url":"https://m/1.20.1.json"},
      {"id":"1.20.1","url":"https://m/second.json"},
      {"id":"..","url":"https://m/dots.json"}]})");
  // The first two entries with this id have no text address and are passed over. The third gives
  // the answer, and the fourth is not reached.
  EXPECT_EQ(manifest_version_url(manifest, "1.20.1"), "https://m/1.20.1.json");
  EXPECT_EQ(manifest_version_url(manifest, "1.7.10"), std::nullopt);
  // The manifest does have an entry for "..", with a proper address. It is refused because of the
  // id itself.
  EXPECT_EQ(manifest_version_url(manifest, ".."), std::nullopt);
  EXPECT_EQ(manifest_version_url(json::array(), "1.20.1"), std::nullopt);
}

// With no table argument the functions read the one in force at the time of the call, so the
// replaced addresses take effect at once.
TEST(Mirror, DefaultsFollowTheTableInForce) {
  constants::ScopedServices services;
  services.set("VENDOR_META_BASE", "http://127.0.0.1:1").set("MIRROR_BASE", "http://127.0.0.1:2");
  EXPECT_EQ(mirror_url("ru", "http://127.0.0.1:1/v1/x.json"), "http://127.0.0.1:2/v1/x.json");
  // A short hash is enough here: the address is built from its text, and its length is not
  // checked.
  EXPECT_EQ(asset_object_url("ru", "ab12"), "http://127.0.0.1:2/assets/ab/ab12");
}

using ReleaseVersionsCommand = test::NetTest;

TEST_F(ReleaseVersionsCommand, AnswersTheReleasesOfTheVendorManifestWhateverTheRegion) {
  server.on("GET", "/mc/game/version_manifest_v2.json", test::Reply::json(json::parse(R"({"versions":[
      {"id":"1.21.4","type":"release","url":"u1"},
      {"id":"24w14a","type":"snapshot","url":"u2"},
      {"id":"1.20.1","type":"release","url":"u3"}]})")));
  // The manifest's address lies below VENDOR_META_BASE, so rewriting it would send the request to
  // MIRROR_BASE instead. The request count at the end shows that the vendor's address was used.
  scope.services.set("VERSION_MANIFEST_URL", server.url("/mc/game/version_manifest_v2.json"))
      .set("VENDOR_META_BASE", server.base())
      .set("MIRROR_BASE", "http://127.0.0.1:9");
  auto ids = get_release_versions();
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(*ids, (std::vector<std::string>{"1.21.4", "1.20.1"}));
  EXPECT_EQ(server.count("GET", "/mc/game/version_manifest_v2.json"), 1u);
}

TEST_F(ReleaseVersionsCommand, FetchFailureIsTheHelpersText) {
  // Nothing is published under this path, so the fetch itself fails and the error starts with the
  // bare address.
  const std::string url = server.url("/missing.json");
  scope.services.set("VERSION_MANIFEST_URL", url);
  auto missing = get_release_versions();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with(url + ": ")) << missing.error();

  // The fetch succeeds but the body is cut off. The leading "json " in the error tells a document
  // that does not parse from one that could not be fetched.
  server.on("GET", "/broken.json", test::Reply::text("{\"versions\": [", "application/json"));
  scope.services.set("VERSION_MANIFEST_URL", server.url("/broken.json"));
  auto broken = get_release_versions();
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("json " + server.url("/broken.json") + ": ")) << broken.error();

  server.on("GET", "/array.json", test::Reply::json(json::array({"1.0"})));
  scope.services.set("VERSION_MANIFEST_URL", server.url("/array.json"));
  // Valid JSON of the wrong shape is not an error: the answer is a success with no releases.
  EXPECT_EQ(get_release_versions(), std::vector<std::string>{});
}

TEST_F(ReleaseVersionsCommand, ThroughTheDispatcher) {
  server.on("GET", "/m.json", test::Reply::json(json::parse(R"({"versions":[{"id":"1.20.1","type":"release"}]})")));
  scope.services.set("VERSION_MANIFEST_URL", server.url("/m.json"));
  // This command needs none of the three pointers, so an empty App is enough to run it.
  App app{nullptr, nullptr, nullptr};
  // Shared, because the call keeps the reply as well while the test waits on it.
  auto reply = std::make_shared<test::CapturingReply>();
  handle_call(app, Call{"get_release_versions", "{}", reply});
  auto answer = reply->wait();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok) << answer->json;
  // The answer is JSON text, not a list of strings, so it is compared in its serialised form.
  EXPECT_EQ(answer->json, R"(["1.20.1"])");

  scope.services.set("VERSION_MANIFEST_URL", server.url("/gone.json"));
  auto failed = std::make_shared<test::CapturingReply>();
  // The arguments are an empty text this time instead of "{}"; the command takes none, and the
  // call still gets as far as the fetch.
  handle_call(app, Call{"get_release_versions", "", failed});
  auto error = failed->wait();
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->ok);
  // An error travels as a JSON string, with quotes and escapes, and has to be parsed before its
  // beginning can be compared.
  EXPECT_TRUE(json::parse(error->json).get<std::string>().starts_with(server.url("/gone.json") + ": ")) << error->json;
}

}  // namespace
}  // namespace kivo
