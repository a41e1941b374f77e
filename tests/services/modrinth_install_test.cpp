// modrinth_install through the test host, against the fake Modrinth: which version and
// file it picks for a game version and loader, where the file goes, and what a failed,
// mismatched or hostile download leaves behind (nothing).
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/digest.hpp"
#include "core/paths.hpp"
#include "instances/instance_manager.hpp"
#include "services/services_fixture.hpp"
#include "support/fake_modrinth.hpp"
#include "support/test_files.hpp"

namespace kivo::test {
namespace {

namespace fs = std::filesystem;

// Runs modrinth_install calls through the host and checks both the reply and the files each call
// leaves on disk. The constructor registers the fake catalogue's routes on the fixture's server
// and points the service at it. A test then adds or replaces single routes, builds its arguments
// with install, and hands them to run or call. A route registered later takes the place of an
// earlier one for the same address, so all changes to routes and settings have to come before the
// host is run.
class ModrinthInstall : public ServicesTest {
 protected:
  // The server belongs to the fixture base, which is constructed before the members here, so its
  // address is ready when modrinth takes it. The fake's own routes go in first, so that a test can
  // override them.
  ModrinthInstall() : modrinth(server.base()) {
    modrinth.serve(server);
    services["MODRINTH_API"] = modrinth.api();
  }
  // The instance is taken as json and not as a string, so that a case can pass nullptr and send a
  // JSON null. Left out, it is "main".
  static json install(const std::string& project, const std::string& version, const std::string& loader,
                      const json& instance = "main") {
    return json{{"projectId", project}, {"version", version}, {"loader", loader}, {"instanceId", instance}};
  }
  // Serves one project of our own: its record (type) and its version list.
  void publish(const std::string& id, const json& project_type, const json& versions) {
    json project = {{"id", id}, {"slug", id}, {"title", id}};
    // A null type leaves the member out altogether, while an empty text is sent as it is; the
    // project "untyped" below depends on the latter.
    if (!project_type.is_null()) project["project_type"] = project_type;
    server.on("GET", "/v2/project/" + id, Reply::json(project));
    // The version list goes out in whatever shape it was given, so a test can also publish an
    // object where a list belongs.
    server.on("GET", "/v2/project/" + id + "/version", Reply::json(versions));
  }
  // A version record for the game version 1.20.1 and Fabric with these files.
  static json fabric_version(const json& files) {
    return json{{"game_versions", {"1.20.1"}}, {"loaders", {"fabric"}}, {"files", files}};
  }
  // Registers the bytes at /files/name and returns a matching file record: its url leads to that
  // route and its sha1 is computed from those bytes. Changing the returned record afterwards does
  // not touch the route, which is how tests make the published name, digest or url disagree with
  // what is served.
  json served_file(const std::string& name, const std::string& bytes) {
    server.on("GET", "/files/" + name, Reply::bytes(bytes));
    return json{{"url", server.url("/files/" + name)},
                {"filename", name},
                {"primary", true},
                {"hashes", {{"sha1", digest_hex(DigestKind::sha1, bytes)}}}};
  }

  // The game folder of one instance: for "main" it is instances/main/.minecraft below the data
  // folder, as the listing in the first test shows.
  fs::path game(const std::string& id) const { return instance_game_dir(id); }
  FakeModrinth modrinth;
};

// All cases go to the host in one batch, and the replies are looked up by case id. Three of them
// install into the same instance, "packs", so the final listing also shows files of different
// kinds being sorted into separate folders there.
TEST_F(ModrinthInstall, PicksTheFileForTheGameVersionAndLoaderAndPutsItInTheFolderOfItsKind) {
  struct Case {
    std::string id;
    json args;
    std::string reply;  // the file name, or the error
    fs::path saved;     // where the file is then, empty for an error
  };
  const fs::path data = data_dir();
  // The two error texts mark two stages of the choice. For create on 1.20.1 there are versions,
  // but none for fabric, so the text names the loader; on 1.19.2 nothing fits the game version, so
  // the loader is not mentioned. "Fabric" with a capital still finds the fabric file.
  const std::vector<Case> cases = {
      {"sodium", install("AANobbMI", "1.20.1", "Fabric"), "sodium-fabric-0.5.3+mc1.20.1.jar",
       game("main") / "mods" / "sodium-fabric-0.5.3+mc1.20.1.jar"},
      // By slug; the first listed version for 1.20.1 is for NeoForge, the second for Forge.
      {"create-forge", install("create", "1.20.1", "forge", "forge-1"), "create-1.20.1-0.5.1.f.jar",
       game("forge-1") / "mods" / "create-1.20.1-0.5.1.f.jar"},
      {"create-fabric", install("create", "1.20.1", "fabric"), "нет версии fabric для Minecraft 1.20.1", {}},
      {"create-old", install("create", "1.19.2", "forge"), "нет версии для Minecraft 1.19.2", {}},
      // A resource pack takes no loader; a shader pack goes to shaderpacks.
      {"pack", install("faithful-32x", "1.20.1", "fabric", "packs"), "Faithful 32x - 1.20.1.zip",
       game("packs") / "resourcepacks" / "Faithful 32x - 1.20.1.zip"},
      {"pack-old", install("faithful-32x", "1.19.4", "forge"), "нет версии для Minecraft 1.19.4", {}},
      {"shader", install("complementary-reimagined", "1.20.4", "", "packs"), "ComplementaryReimagined_r5.1.1.zip",
       game("packs") / "shaderpacks" / "ComplementaryReimagined_r5.1.1.zip"},
      // A mod pack is neither a resource nor a shader pack: mods.
      {"modpack", install("fabulously-optimized", "1.20.1", "fabric", "packs"), "Fabulously Optimized-5.4.1.mrpack",
       game("packs") / "mods" / "Fabulously Optimized-5.4.1.mrpack"},
      // No file is marked primary: the first.
      {"no-primary", install("lithium", "1.20.1", "quilt", "quilt-1"), "lithium-fabric-mc1.20.1-0.11.2-api.jar",
       game("quilt-1") / "mods" / "lithium-fabric-mc1.20.1-0.11.2-api.jar"},
      // No instance, or a blank one: the data folder.
      {"blank", install("sodium", "1.20.4", "fabric", " \t "), "sodium-fabric-0.5.8+mc1.20.4.jar",
       data / "mods" / "sodium-fabric-0.5.8+mc1.20.4.jar"},
      {"null", install("faithful-32x", "1.20.4", "", nullptr), "Faithful 32x - 1.20.4.zip",
       data / "resourcepacks" / "Faithful 32x - 1.20.4.zip"},
  };
  std::vector<HostCall> calls;
  for (const Case& c : cases) calls.push_back({c.id, "modrinth_install", c.args});
  auto replies = run(calls);

  for (const Case& c : cases) {
    const json& line = replies[c.id];
    // An empty path marks a case that must fail. Such a case has no file to compare here, but
    // anything it wrote into an instance would show up in the full listing below.
    if (c.saved.empty()) {
      EXPECT_EQ(error_of(line), c.reply) << c.id;
      continue;
    }
    EXPECT_EQ(value_of(line), c.reply) << c.id;
    // The reply is the file name, so it also serves as the key to the bytes the fake holds. A
    // right name with the wrong contents fails here.
    EXPECT_EQ(read_bytes(c.saved), modrinth.file_bytes(c.reply)) << c.id;
  }
  // Nothing but the chosen files was written, and no temporary file is left.
  EXPECT_EQ(files_below(data / "instances"), (std::vector<std::string>{
                                                 "forge-1/.minecraft/mods/create-1.20.1-0.5.1.f.jar",
                                                 "main/.minecraft/mods/sodium-fabric-0.5.3+mc1.20.1.jar",
                                                 "packs/.minecraft/mods/Fabulously Optimized-5.4.1.mrpack",
                                                 "packs/.minecraft/resourcepacks/Faithful 32x - 1.20.1.zip",
                                                 "packs/.minecraft/shaderpacks/ComplementaryReimagined_r5.1.1.zip",
                                                 "quilt-1/.minecraft/mods/lithium-fabric-mc1.20.1-0.11.2-api.jar",
                                             }));
  // Goes through all requests recorded for the batch, so a token sent at any step of an
  // installation would be noticed.
  for (const RecordedRequest& r : server.requests()) {
    EXPECT_FALSE(r.header("X-Token")) << r.path;
    EXPECT_FALSE(r.header("Authorization")) << r.path;
  }
}

// The id "Main" differs from the accepted "main" only by its capital letter, and that is enough
// for it to be refused.
TEST_F(ModrinthInstall, ABadInstanceIdFailsAfterTheChoiceAndBeforeAnyFolderIsMade) {
  EXPECT_EQ(error_of(call("modrinth_install", install("sodium", "1.20.1", "fabric", "Main"))), INVALID_INSTANCE_ID);
  // Exactly one request for the record and one for the versions shows that the choice was made
  // before the id was refused. The counts are read before the second call so that they cover the
  // first one alone.
  EXPECT_EQ(server.count("GET", "/v2/project/sodium"), 1u);
  EXPECT_EQ(server.count("GET", "/v2/project/sodium/version"), 1u);
  EXPECT_FALSE(fs::exists(data_dir() / "instances"));
  // This is the folder a blank instance would use. A refused id must not fall back to it.
  EXPECT_FALSE(fs::exists(data_dir() / "mods"));
  EXPECT_EQ(error_of(call("modrinth_install", install("sodium", "1.20.1", "fabric", "../main"))), INVALID_INSTANCE_ID);
}

TEST_F(ModrinthInstall, AFileThatDoesNotMatchItsPublishedSha1IsNotKeptAndTheErrorNamesIt) {
  const std::string name = "sodium-fabric-0.5.3+mc1.20.1.jar";
  const fs::path mods = game("main") / "mods";
  // From here on the bytes served under this name no longer fit the sha1 in the version record, so
  // the calls below reach the digest check and fail there.
  modrinth.tamper(name);

  const std::string error = error_of(call("modrinth_install", install("sodium", "1.20.1", "fabric")));
  EXPECT_NE(error.find(name), std::string::npos) << error;
  EXPECT_NE(error.find("sha1 mismatch"), std::string::npos) << error;
  // The folder is made even though the install fails; only the file must be missing. The empty
  // listing also rules out a leftover temporary file.
  EXPECT_TRUE(fs::is_directory(mods));
  EXPECT_EQ(files_below(mods), std::vector<std::string>{});

  // A file installed before under that name is left as it was.
  write_bytes(mods / name, "the copy installed last week");
  // The same tampered download fails again, this time with an older copy under the final name. The
  // copy can survive only if the new bytes do not replace it before their digest has been checked.
  EXPECT_NE(error_of(call("modrinth_install", install("sodium", "1.20.1", "fabric"))).find(name), std::string::npos);
  EXPECT_EQ(files_below(mods), std::vector<std::string>{name});
  EXPECT_EQ(read_bytes(mods / name), "the copy installed last week");
}

// Sets three states of the digest side by side: valid but in capitals, missing, and present but
// not hexadecimal. The first two install, the third fails.
TEST_F(ModrinthInstall, ADigestIsComparedWithoutRegardToCaseAndAFileWithoutOneIsKeptAsItCame) {
  json upper = served_file("upper.jar", "upper bytes");
  std::string digest = upper["hashes"]["sha1"];
  // toupper is defined only for EOF and values that fit an unsigned char, hence the inner cast.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper["hashes"]["sha1"] = digest;
  json none = served_file("none.jar", "unverified bytes");
  none.erase("hashes");
  json not_hex = served_file("odd.jar", "odd bytes");
  // A digest that is present but unreadable is not treated like a missing one: the install fails
  // with an error that names the file, and odd.jar is absent from the listing at the end.
  not_hex["hashes"]["sha1"] = "n/a";
  publish("upper", "mod", json::array({fabric_version(json::array({upper}))}));
  publish("none", "mod", json::array({fabric_version(json::array({none}))}));
  publish("odd", "mod", json::array({fabric_version(json::array({not_hex}))}));
  auto replies = run({{"upper", "modrinth_install", install("upper", "1.20.1", "fabric")},
                      {"none", "modrinth_install", install("none", "1.20.1", "fabric")},
                      {"odd", "modrinth_install", install("odd", "1.20.1", "fabric")}});
  EXPECT_EQ(value_of(replies["upper"]), "upper.jar");
  EXPECT_EQ(value_of(replies["none"]), "none.jar");
  EXPECT_NE(error_of(replies["odd"]).find("odd.jar"), std::string::npos);
  EXPECT_EQ(files_below(game("main") / "mods"), (std::vector<std::string>{"none.jar", "upper.jar"}));
}

// Each case has an instance of its own, because several of them end up with the same name,
// file.bin, and would otherwise overwrite each other.
TEST_F(ModrinthInstall, FileNamesFromTheCatalogueAreReducedToAPlainName) {
  struct Case {
    std::string id;
    json filename;  // null: no member
    std::string saved;
  };
  // Slashes, backslashes and a drive's colon all separate parts, and the last part is kept:
  // "D:drive.jar" gives drive.jar. If that part is empty or "..", or the name holds a NUL or is
  // not a text, file.bin takes its place. The explicit length 7 keeps the NUL inside the string;
  // without it the constructor would stop after the "a".
  const std::vector<Case> cases = {
      {"climb", "../../../escape.jar", "escape.jar"},
      {"windows", "C:\\mods\\win.jar", "win.jar"},
      {"drive", "D:drive.jar", "drive.jar"},
      {"missing", nullptr, "file.bin"},
      {"empty", "", "file.bin"},
      {"dots", "mods/..", "file.bin"},
      {"nul", std::string("a\0b.jar", 7), "file.bin"},
      {"number", 5, "file.bin"},
  };
  std::vector<HostCall> calls;
  for (const Case& c : cases) {
    // The served address ends in the case id, such as missing.bin, and never in file.bin. A name
    // taken from the url instead of the filename member would therefore be noticed.
    json file = served_file(c.id + ".bin", "bytes of " + c.id);
    if (c.filename.is_null()) {
      file.erase("filename");
    } else {
      file["filename"] = c.filename;
    }
    publish(c.id, "mod", json::array({fabric_version(json::array({file}))}));
    calls.push_back({c.id, "modrinth_install", install(c.id, "1.20.1", "fabric", "inst-" + c.id)});
  }
  auto replies = run(calls);
  for (const Case& c : cases) {
    EXPECT_EQ(value_of(replies[c.id]), c.saved) << c.id;
    EXPECT_EQ(files_below(data_dir() / "instances" / ("inst-" + c.id)),
              std::vector<std::string>{".minecraft/mods/" + c.saved})
        << c.id;
  }
  // With one file per instance shown above, a total equal to the number of cases leaves no room
  // for another one in the data folder. If "../../../escape.jar" were followed from
  // inst-climb/.minecraft/mods, it would end up directly in instances, which this count covers.
  EXPECT_EQ(files_below(data_dir()).size(), cases.size()) << "nothing outside the instances";
}

TEST_F(ModrinthInstall, TheProjectRecordOnlyGivesTheTypeAndOddVersionListsGiveTheUsersMessages) {
  // The project record cannot be read (it times out, or is not JSON): a mod, so the loader counts.
  server.on("GET", "/v2/project/slow",
            Reply::json(json{{"project_type", "resourcepack"}}).delay_head(std::chrono::seconds(3)));
  // This version tells a mod from a resource pack. Had the type been read as resourcepack, the
  // version would fit and the error would be the missing file; as a mod it fails on the loader,
  // since "minecraft" is not fabric.
  server.on("GET", "/v2/project/slow/version",
            Reply::json(json::array({json{{"game_versions", {"1.20.1"}}, {"loaders", {"minecraft"}}}})));
  server.on("GET", "/v2/project/garbled", Reply::text("<html>", "text/html"));
  server.on("GET", "/v2/project/garbled/version", Reply::json(json::array({fabric_version(json::array())})));
  // A type given as an empty text is no mod: the loaders are not looked at.
  json any = served_file("any.zip", "any bytes");
  // Although the loaders are ignored for this type, the file still goes to mods, as the check on
  // any.zip below shows.
  publish("untyped", "",
          json::array({json{{"game_versions", {"1.20.1"}}, {"loaders", json::array()}, {"files", {any}}}}));
  // An object in place of the version list counts as no versions at all.
  publish("listless", "mod", json{{"versions", json::array()}});
  publish("no-files", "mod", json::array({fabric_version(json::array()), fabric_version(json::array({any}))}));
  // The second record gives its game version as a plain text instead of a list, so it must not
  // fit. It has no files, so choosing it would end in the missing file error and not in any.zip.
  publish("odd-records", "mod",
          json::array({"1.20.1", json{{"game_versions", "1.20.1"}, {"loaders", {"fabric"}}},
                       json{{"game_versions", {"1.20.1", 5}}, {"loaders", {7, "FABRIC"}}, {"files", {any}}}}));
  // The limit has to run out before the 3 second delay of the slow project record does; the other
  // routes answer without a delay.
  services["HTTP_TIMEOUT_LIMIT"] = 1;
  auto replies = run({{"slow", "modrinth_install", install("slow", "1.20.1", "fabric")},
                      {"garbled", "modrinth_install", install("garbled", "1.20.1", "fabric")},
                      {"untyped", "modrinth_install", install("untyped", "1.20.1", "fabric")},
                      {"listless", "modrinth_install", install("listless", "1.20.1", "fabric")},
                      {"no-files", "modrinth_install", install("no-files", "1.20.1", "fabric")},
                      {"odd-records", "modrinth_install", install("odd-records", "1.20.1", "Fabric")}});
  EXPECT_EQ(error_of(replies["slow"]), "нет версии fabric для Minecraft 1.20.1");
  EXPECT_EQ(error_of(replies["garbled"]), "нет файла для загрузки");
  EXPECT_EQ(value_of(replies["untyped"]), "any.zip");
  EXPECT_TRUE(fs::exists(game("main") / "mods" / "any.zip"));
  EXPECT_EQ(error_of(replies["listless"]), "нет версии для Minecraft 1.20.1");
  // The first fitting version is chosen even when it has no file.
  EXPECT_EQ(error_of(replies["no-files"]), "нет файла для загрузки");
  // Non-text entries of the lists are skipped; a loader matches in any letter case.
  EXPECT_EQ(value_of(replies["odd-records"]), "any.zip");
}

// All four calls install into the same instance, so one empty listing at the end covers them
// together.
TEST_F(ModrinthInstall, AFailedDownloadLeavesNoFileAndGivesTheDownloadsError) {
  json missing = served_file("gone.jar", "");
  // Replaces the route that served_file has just registered. The file record stays complete, and
  // only the download itself fails.
  server.on("GET", "/files/gone.jar", Reply::status_only(404));
  json cut = served_file("cut.jar", std::string(50000, 'x'));
  // The body breaks off after 1000 of its 50000 bytes. The expected error is the one for the body,
  // not a sha1 mismatch, so a broken transfer is reported as such before any digest counts.
  server.on("GET", "/files/cut.jar", Reply::bytes(std::string(50000, 'x')).truncate_after(1000));
  json local = served_file("local.jar", "x");
  local["url"] = "file:///etc/hostname";
  json elsewhere = served_file("ftp.jar", "x");
  elsewhere["url"] = "ftp://127.0.0.1/ftp.jar";
  publish("gone", "mod", json::array({fabric_version(json::array({missing}))}));
  publish("cut", "mod", json::array({fabric_version(json::array({cut}))}));
  publish("local", "mod", json::array({fabric_version(json::array({local}))}));
  publish("ftp", "mod", json::array({fabric_version(json::array({elsewhere}))}));
  auto replies = run({{"gone", "modrinth_install", install("gone", "1.20.1", "fabric")},
                      {"cut", "modrinth_install", install("cut", "1.20.1", "fabric")},
                      {"local", "modrinth_install", install("local", "1.20.1", "fabric")},
                      {"ftp", "modrinth_install", install("ftp", "1.20.1", "fabric")}});
  const std::string gone = server.url("/files/gone.jar");
  // The address appears twice: once as the prefix put before the error and once inside the HTTP
  // error's own text.
  EXPECT_EQ(error_of(replies["gone"]), gone + ": HTTP status client error (404 Not Found) for url (" + gone + ")");
  EXPECT_EQ(error_of(replies["cut"]), server.url("/files/cut.jar") + ": request or response body error");
  // Only http and https addresses are fetched.
  EXPECT_TRUE(error_of(replies["local"]).starts_with("file:///etc/hostname: ")) << error_of(replies["local"]);
  EXPECT_TRUE(error_of(replies["ftp"]).starts_with("ftp://127.0.0.1/ftp.jar: ")) << error_of(replies["ftp"]);
  EXPECT_EQ(files_below(game("main")), std::vector<std::string>{});
}

// The id is percent-encoded before it goes into the address, so its slash or question mark cannot
// change which route is asked.
TEST_F(ModrinthInstall, AProjectIdIsOneSegmentOfTheAddress) {
  auto replies = run({{"climb", "modrinth_install", install("../search", "1.20.1", "fabric")},
                      {"query", "modrinth_install", install("sodium?x=1", "1.20.1", "fabric")}});
  // Joined in unencoded and then normalised, /v2/project/../search would become a request to the
  // search route.
  EXPECT_EQ(server.count("GET", "/v2/search"), 0u);
  // The server counts by decoded path, so the raw id shows up here between project and version.
  EXPECT_EQ(server.count("GET", "/v2/project/../search/version"), 1u);
  EXPECT_EQ(server.count("GET", "/v2/project/sodium?x=1/version"), 1u);
  // The error shows the address as it was sent: "?" travels as %3F and "=" as %3D.
  const std::string listed = server.url("/v2/project/sodium%3Fx%3D1/version");
  EXPECT_EQ(error_of(replies["query"]), listed + ": HTTP status client error (404 Not Found) for url (" + listed + ")");
}

}  // namespace
}  // namespace kivo::test
