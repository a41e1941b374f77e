// The maker's catalogue, gallery and profile (kivo_mods, kivo_download_mod, gallery,
// profile) through the test host, against the fake of the maker's service.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "instances/instance_manager.hpp"
#include "services/services_fixture.hpp"
#include "support/fake_kivo_service.hpp"
#include "support/test_files.hpp"

namespace kivo::test {
namespace {

namespace fs = std::filesystem;

// Points the launcher's service address at the fake before a test runs. The server and the
// settings come from the base class and so exist before `service` is built on them; its address
// can then be read in the constructor body.
class Catalogue : public ServicesTest {
 protected:
  Catalogue() : service(server) { services["SERVICE_BASE_URL"] = service.base(); }
  // The requests the service saw for `path`.
  std::vector<RecordedRequest> seen(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : server.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  FakeKivoService service;
};

TEST_F(Catalogue, SearchSendsTheEncodedQueryAndTheTokenOnlyWhenOneIsGiven) {
  // Each call carries a name of the test's choosing, and its reply is looked up under that name,
  // so the order of the answers does not matter.
  auto replies = run({{"token", "kivo_mods", {{"query", "зрение"}, {"token", FakeKivoService::STEVE_TOKEN}}},
                      {"null-token", "kivo_mods", {{"query", "kivo"}, {"token", nullptr}}},
                      {"no-token", "kivo_mods", {{"query", ""}}}});
  EXPECT_EQ(value_of(replies["token"]), json::parse(R"([{"id":2,"name":"Ночное зрение","owner":"alex",
      "mcVersion":"1.20.1","loader":"forge","downloads":310,"filename":"night-vision-0.4.jar",
      "url":")" + server.url("/files/night-vision-0.4.jar") +
                                                    R"("}])"));
  // An empty query is still sent, as "q=", and brings the full list.
  EXPECT_EQ(value_of(replies["no-token"]).size(), 3u);

  // Keyed by query because the three requests may arrive in any order. A value of nullopt means
  // that the header was absent, which is what both a null and a missing token must give.
  std::map<std::string, std::optional<std::string>> token_by_query;
  for (const RecordedRequest& r : seen("/api/mods")) token_by_query[r.query] = r.header("X-Token");
  // The query is encoded byte by byte from UTF-8: the first letter is the two bytes D0 B7 and
  // becomes %D0%B7.
  EXPECT_EQ(token_by_query, (std::map<std::string, std::optional<std::string>>{
                                {"q=%D0%B7%D1%80%D0%B5%D0%BD%D0%B8%D0%B5", FakeKivoService::STEVE_TOKEN},
                                {"q=kivo", std::nullopt},
                                {"q=", std::nullopt},
                            }));
}

TEST_F(Catalogue, AnEmptyTokenIsStillSent) {
  // The handler adds to `heads` while the calls are in progress, so both sides take the lock.
  std::mutex mutex;
  std::vector<std::string> heads;
  // A raw server is used so that the request head can be examined as text, including a header with
  // no value.
  RawServer raw([&](RawConnection& c) {
    auto head = c.read_head();
    if (!head) return;
    {
      std::lock_guard lock(mutex);
      heads.push_back(*head);
    }
    // The body {"mods":[]} is 11 bytes long; Content-Length must follow any change to it.
    c.write_all("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"mods\":[]}");
    c.close();
  });
  services["SERVICE_BASE_URL"] = raw.base();
  auto replies = run({{"mods", "kivo_mods", {{"query", "x"}, {"token", ""}}},
                      {"profile", "profile", {{"token", ""}, {"user", "alex"}}}});
  EXPECT_EQ(value_of(replies["mods"]), json::array());
  // The same body serves both calls. For a profile it has neither a true "ok" nor an error text,
  // which leads to the general not-found message.
  EXPECT_EQ(error_of(replies["profile"]), "профиль не найден");
  std::lock_guard lock(mutex);
  ASSERT_EQ(heads.size(), 2u);
  // The leading line break ties the match to the start of a header line, and the search stops at
  // the colon because the value is empty.
  for (const std::string& head : heads) EXPECT_NE(head.find("\r\nX-Token:"), std::string::npos) << head;
}

TEST_F(Catalogue, SearchReadsEachMemberOnlyWithItsTypeAndAnyOtherShapeAsNoMods) {
  server.on("GET", "/api/mods", [](const RecordedRequest& r) {
    // Cuts off the leading "q=" so that the query word can select the reply.
    const std::string q = r.query.substr(2);
    if (q == "odd") {
      // The string entry is not skipped but becomes a record of defaults. 5.0 is not an integer
      // and 9223372036854775808 is one more than the largest signed 64-bit number, so both ids
      // become 0. An empty name and -3 downloads have the right type and are kept. The service's
      // spelling is mc_version, so "mcVersion" is ignored.
      return Reply::json(json{{"mods",
                               {"a string", json{{"id", 5.0}, {"name", ""}, {"mc_version", "1.20.1"}},
                                json{{"id", 9223372036854775808ull}, {"downloads", -3}, {"filename", nullptr}},
                                json{{"id", -7}, {"mcVersion", "ignored"}, {"owner", 5}}}}});
    }
    // The three remaining shapes are an object under "mods", no "mods" at all, and an array at the
    // top. Even the reply with an error text must give an empty list, not a failure.
    if (q == "object") return Reply::json(json{{"ok", true}, {"mods", json::object()}});
    if (q == "missing") return Reply::json(json{{"ok", false}, {"error", "каталог закрыт"}});
    return Reply::json(json::array({json{{"id", 1}}}));
  });
  auto replies = run({{"odd", "kivo_mods", {{"query", "odd"}}},
                      {"object", "kivo_mods", {{"query", "object"}}},
                      {"missing", "kivo_mods", {{"query", "missing"}}},
                      {"array", "kivo_mods", {{"query", "array"}}}});
  EXPECT_EQ(value_of(replies["odd"]), json::parse(R"([
      {"id":0,"name":"?","owner":"?","mcVersion":"","loader":"","downloads":0,"filename":"mod.jar","url":""},
      {"id":0,"name":"","owner":"?","mcVersion":"1.20.1","loader":"","downloads":0,"filename":"mod.jar","url":""},
      {"id":0,"name":"?","owner":"?","mcVersion":"","loader":"","downloads":-3,"filename":"mod.jar","url":""},
      {"id":-7,"name":"?","owner":"?","mcVersion":"","loader":"","downloads":0,"filename":"mod.jar","url":""}])"));
  EXPECT_EQ(value_of(replies["object"]), json::array());
  EXPECT_EQ(value_of(replies["missing"]), json::array());
  EXPECT_EQ(value_of(replies["array"]), json::array());
}

TEST_F(Catalogue, ADownloadSavesTheModInTheInstanceAndCountsItWithoutAToken) {
  // " main " is trimmed to main and selects that instance. A blank id counts as none, like a
  // missing one, and the file goes to the shared mods folder in the data folder.
  auto replies = run({{"instance", "kivo_download_mod", {{"id", 1}, {"instanceId", " main "}}},
                      {"blank", "kivo_download_mod", {{"id", 2}, {"instanceId", "  "}}},
                      {"none", "kivo_download_mod", {{"id", 3}}}});
  EXPECT_EQ(value_of(replies["instance"]), "kivoskin-1.2.0.jar");
  EXPECT_EQ(value_of(replies["blank"]), "night-vision-0.4.jar");
  EXPECT_EQ(value_of(replies["none"]), "minimap-plus-2.1.jar");
  EXPECT_EQ(read_bytes(instance_game_dir("main") / "mods" / "kivoskin-1.2.0.jar"),
            FakeKivoService::file_bytes("kivoskin-1.2.0.jar"));
  // The exact listing also shows that no partial or temporary file is left beside the two mods.
  EXPECT_EQ(files_below(data_dir() / "mods"),
            (std::vector<std::string>{"minimap-plus-2.1.jar", "night-vision-0.4.jar"}));
  // One finished download adds exactly one to the count, so a repeated or forgotten count request
  // fails here.
  for (std::int64_t id : {1, 2, 3}) EXPECT_EQ(service.download_count(id), 1) << id;
  for (const RecordedRequest& r : server.requests()) EXPECT_FALSE(r.header("X-Token")) << r.path;
}

TEST_F(Catalogue, ADownloadTakesAPlainFileNameAndNeedsAnAddress) {
  struct Case {
    std::int64_t id;
    json record;        // members over the catalogue's record
    json reply;         // the file name, or the error (an object {"error": ...})
    std::string saved;  // below the data folder, empty: nothing saved
  };
  const std::string file_url = server.url("/files/x.jar");
  // The name is cut to its last part after either kind of slash: "../../escape.jar" gives
  // escape.jar and "C:\Windows\win.jar" gives win.jar. Where nothing usable is left, as with "" or
  // "..", the name is mod.jar. A missing and an empty address get the same message, and a file:
  // address fails instead of being read.
  const std::vector<Case> cases = {
      {10, {{"filename", "../../escape.jar"}, {"url", file_url}}, "escape.jar", "mods/escape.jar"},
      {11, {{"filename", "C:\\Windows\\win.jar"}, {"url", file_url}}, "win.jar", "mods/win.jar"},
      {12, {{"filename", ""}, {"url", file_url}}, "mod.jar", "mods/mod.jar"},
      {13, {{"filename", ".."}, {"url", file_url + "?again"}}, "mod.jar", "mods/mod.jar"},
      {14, {{"filename", "nourl.jar"}}, {{"error", "у мода нет URL"}}, ""},
      {15, {{"filename", "empty.jar"}, {"url", ""}}, {{"error", "у мода нет URL"}}, ""},
      {16, {{"filename", "local.jar"}, {"url", "file:///etc/hostname"}}, {{"error", "file:///etc/hostname: "}}, ""},
  };
  // The records must be in place before run(), which makes all the calls.
  for (const Case& c : cases) service.mods()[c.id] = c.record;
  std::vector<HostCall> calls;
  for (const Case& c : cases) calls.push_back({std::to_string(c.id), "kivo_download_mod", {{"id", c.id}}});
  auto replies = run(calls);
  for (const Case& c : cases) {
    const json& line = replies[std::to_string(c.id)];
    // An object marks an expected error. Its text is compared as a prefix, since what follows the
    // address in the last case is not fixed here.
    if (c.reply.is_object()) {
      EXPECT_TRUE(error_of(line).starts_with(c.reply["error"].get<std::string>())) << c.id << ": " << error_of(line);
    } else {
      EXPECT_EQ(value_of(line), c.reply) << c.id;
      EXPECT_TRUE(fs::is_regular_file(data_dir() / c.saved)) << c.id;
    }
  }
  // Four downloads succeed but leave three files, because records 12 and 13 both end up as
  // mod.jar. The failed ones must leave nothing.
  EXPECT_EQ(files_below(data_dir()), (std::vector<std::string>{"mods/escape.jar", "mods/mod.jar", "mods/win.jar"}));
}

TEST_F(Catalogue, ADownloadChecksTheInstanceIdAfterTheRecordAndBeforeAnyFolder) {
  service.mods()[20] = json{{"filename", "x.jar"}};  // no address: that is found before the id is looked at
  // "Main" fails for its capital letter and "my instance" for its space. The third call breaks
  // both rules at once, and its message shows which check comes first.
  auto replies = run({{"upper", "kivo_download_mod", {{"id", 1}, {"instanceId", "Main"}}},
                      {"space", "kivo_download_mod", {{"id", 1}, {"instanceId", "my instance"}}},
                      {"no-url", "kivo_download_mod", {{"id", 20}, {"instanceId", "Main"}}}});
  EXPECT_EQ(error_of(replies["upper"]), INVALID_INSTANCE_ID);
  EXPECT_EQ(error_of(replies["space"]), INVALID_INSTANCE_ID);
  EXPECT_EQ(error_of(replies["no-url"]), "у мода нет URL");
  // Both calls with a bad id did fetch the record, while the count of 0 below shows that they
  // stopped before the file.
  EXPECT_EQ(seen("/api/mods/1").size(), 2u);
  EXPECT_EQ(seen("/files/kivoskin-1.2.0.jar").size(), 0u);
  // A rejected id must not leave folders behind, neither for an instance nor as a fall-back to the
  // shared one.
  EXPECT_FALSE(fs::exists(data_dir() / "instances"));
  EXPECT_FALSE(fs::exists(data_dir() / "mods"));
}

TEST_F(Catalogue, TheDownloadCountNeverChangesTheAnswer) {
  // These replies replace the fake's own counting addresses for mods 1 and 2. The first fails
  // outright, and the second delays its answer by 3 seconds so as to outlast the limit lowered
  // below.
  server.on("GET", "/api/mods/1/download", Reply::status_only(500));
  server.on("GET", "/api/mods/2/download", Reply::json(json{{"ok", true}}).delay_head(std::chrono::seconds(3)));
  services["HTTP_TIMEOUT_LIMIT"] = 1;
  auto replies = run({{"fails", "kivo_download_mod", {{"id", 1}}}, {"slow", "kivo_download_mod", {{"id", 2}}}});
  // The file is already saved when the count is sent, so a failure there must not turn a finished
  // download into an error.
  EXPECT_EQ(value_of(replies["fails"]), "kivoskin-1.2.0.jar");
  EXPECT_EQ(value_of(replies["slow"]), "night-vision-0.4.jar");
}

TEST_F(Catalogue, ADownloadOfAnUnknownOrBadIdFails) {
  // A negative id is a valid i64 and goes to the service, which does not know it. 5.0 and "5" are
  // refused rather than converted, and the last value is one above the i64 maximum.
  auto replies = run({{"negative", "kivo_download_mod", {{"id", -5}}},
                      {"fraction", "kivo_download_mod", {{"id", 5.0}}},
                      {"text", "kivo_download_mod", {{"id", "5"}}},
                      {"large", "kivo_download_mod", {{"id", 9223372036854775808ull}}}});
  const std::string url = server.url("/api/mods/-5");
  EXPECT_EQ(error_of(replies["negative"]), url + ": HTTP status client error (404 Not Found) for url (" + url + ")");
  EXPECT_EQ(error_of(replies["fraction"]),
            "invalid args `id` for command `kivo_download_mod`: invalid type: floating point `5.0`, expected i64");
  EXPECT_EQ(error_of(replies["text"]),
            "invalid args `id` for command `kivo_download_mod`: invalid type: string \"5\", expected i64");
  EXPECT_TRUE(error_of(replies["large"]).starts_with("invalid args `id` for command `kivo_download_mod`: "));
  // The single request is the one for -5, so the three argument errors were found before any
  // contact with the service.
  EXPECT_EQ(server.request_count(), 1u) << "argument errors ask nothing";
}

TEST_F(Catalogue, TheGalleryListsSkinsForSkinsAndCapesForAnyOtherKind) {
  // "skin" is not "skins", so the capes list is read although the reply also offers a skins list.
  // The entry 7 is not an object and becomes a record of defaults with id 0.
  server.on("GET", "/api/skin", Reply::json(json{{"skins", {json{{"id", 1}}}}, {"capes", {json{{"id", 2}}, 7}}}));
  // An object where a list is expected counts as an empty list, not as an error.
  server.on("GET", "/api/broken", Reply::json(json{{"capes", json{{"id", 1}}}}));
  auto replies = run({{"skins", "gallery", {{"kind", "skins"}}},
                      {"capes", "gallery", {{"kind", "capes"}}},
                      {"skin", "gallery", {{"kind", "skin"}}},
                      {"broken", "gallery", {{"kind", "broken"}}},
                      {"climb", "gallery", {{"kind", "../profile"}}},
                      {"dots", "gallery", {{"kind", ".."}}}});
  EXPECT_EQ(value_of(replies["skins"]),
            json::parse(R"([{"id":11,"name":"Лис","owner":"alex","url":")" + server.url("/gallery/fox.png") + R"("},
      {"id":12,"name":"Knight","owner":"steve","url":")" +
                        server.url("/gallery/knight.png") + R"("}])"));
  EXPECT_EQ(value_of(replies["capes"]).size(), 1u);
  EXPECT_EQ(value_of(replies["skin"]), json::parse(R"([{"id":2,"name":"?","owner":"?","url":""},
      {"id":0,"name":"?","owner":"?","url":""}])"));
  EXPECT_EQ(value_of(replies["broken"]), json::array());
  // The kind stays one segment below /api: it never reaches another address of the service.
  EXPECT_EQ(seen("/api/profile").size(), 0u);
  // The slash is sent as %2F and the dots of the next case as %2E%2E. Sent as they are, ".." would
  // be taken as a step up and turn /api/../profile into /profile. The error begins with the
  // requested address, so it can be checked from there.
  EXPECT_TRUE(error_of(replies["climb"]).starts_with(server.url("/api/..%2Fprofile") + ": "))
      << error_of(replies["climb"]);
  EXPECT_TRUE(error_of(replies["dots"]).starts_with(server.url("/api/%2E%2E") + ": ")) << error_of(replies["dots"]);
}

TEST_F(Catalogue, AProfileIsReadFromTheServicesAnswer) {
  auto replies = run({{"self", "profile", {{"token", FakeKivoService::STEVE_TOKEN}}},
                      {"self-empty-user", "profile", {{"token", FakeKivoService::STEVE_TOKEN}, {"user", ""}}},
                      {"friend", "profile", {{"token", FakeKivoService::STEVE_TOKEN}, {"user", "alex"}}},
                      {"anonymous", "profile", {{"user", "alex"}, {"token", nullptr}}},
                      {"nobody", "profile", json::object()},
                      {"expired", "profile", {{"token", "old"}}}});
  EXPECT_EQ(value_of(replies["self"]), json::parse(R"({"username":"steve","isAdmin":true,"bio":"делаю моды",
      "avatar":")" + server.url("/avatars/steve.png") +
                                                   R"(","friends":["alex"],"friendStatus":"none","isSelf":true})"));
  // An empty user means the owner of the token, just like a missing one.
  EXPECT_EQ(value_of(replies["self-empty-user"]), value_of(replies["self"]));
  EXPECT_EQ(value_of(replies["friend"]), json::parse(R"({"username":"alex","isAdmin":false,"bio":"","avatar":null,
      "friends":["steve"],"friendStatus":"friends","isSelf":false})"));
  // Without a token there is no viewer to be friends with, although the same profile is "friends"
  // for steve.
  EXPECT_EQ(value_of(replies["anonymous"])["friendStatus"], "none");
  EXPECT_EQ(error_of(replies["nobody"]), "нужно войти");
  EXPECT_EQ(error_of(replies["expired"]), "сессия истекла");

  using Sent = std::pair<std::string, std::optional<std::string>>;  // query, X-Token
  std::vector<Sent> sent;
  for (const RecordedRequest& r : seen("/api/profile")) sent.emplace_back(r.query, r.header("X-Token"));
  // Sorted because the order of arrival is not fixed; a missing header sorts before any value.
  std::sort(sent.begin(), sent.end());
  // Six calls give six requests, even the one with neither user nor token. The two equal entries
  // with the token show that an empty user adds no "user=" to the query.
  EXPECT_EQ(sent, (std::vector<Sent>{{"", std::nullopt},
                                     {"", "old"},
                                     {"", FakeKivoService::STEVE_TOKEN},
                                     {"", FakeKivoService::STEVE_TOKEN},
                                     {"user=alex", std::nullopt},
                                     {"user=alex", FakeKivoService::STEVE_TOKEN}}));
}

TEST_F(Catalogue, AProfileAnswerOfAnotherShapeGivesDefaultsOrTheNotFoundMessage) {
  // The key is both the name of the call and the user asked for, so one handler can pick the
  // matching answer.
  const std::map<std::string, json> answers = {
      {"array", json::array()},
      {"empty", json::object()},
      {"top-level", {{"ok", true}, {"username", "top"}, {"bio", "b"}, {"is_admin", 1}}},
      {"null-profile", {{"ok", true}, {"profile", nullptr}, {"username", "ignored"}}},
      {"empty-error", {{"ok", false}, {"error", ""}}},
      {"no-error", {{"ok", false}, {"error", 5}}},
      {"ok-text", {{"ok", "true"}, {"profile", {{"username", "x"}}}}},
      {"friends",
       {{"ok", true},
        {"profile",
         {{"username", "f"},
          {"friends", {json{{"username", "a"}}, 5, json{{"username", 7}}}},
          {"avatar", 3},
          {"friend_status", "pending"},
          {"is_self", "yes"}}}}},
      {"friends-object", {{"ok", true}, {"profile", {{"friends", {{"username", "a"}}}}}}},
  };
  // substr(5) removes "user=" from the query. at() throws for a name not in the table, so a wrong
  // query is not answered with some default.
  server.on("GET", "/api/profile",
            [&](const RecordedRequest& r) { return Reply::json(answers.at(r.query.substr(5))); });
  std::vector<HostCall> calls;
  for (const auto& [name, answer] : answers) calls.push_back({name, "profile", {{"user", name}}});
  auto replies = run(calls);
  const json defaults = json::parse(
      R"({"username":"?","isAdmin":false,"bio":"","avatar":null,"friends":[],"friendStatus":"none","isSelf":false})");
  // Overwrites only the members given, so each expectation names what differs from the defaults.
  auto with = [&](json changes) {
    json out = defaults;
    out.update(changes);
    return out;
  };
  // A profile is accepted only when "ok" is the boolean true, which is why the text "true" fails
  // further down. Otherwise the service's error is used if it is a string, even an empty one, and
  // the not-found message if not.
  EXPECT_EQ(error_of(replies["array"]), "профиль не найден");
  EXPECT_EQ(error_of(replies["empty"]), "профиль не найден");
  // With no "profile" member the fields are read from the top level. is_admin is 1, not a boolean,
  // so it stays false.
  EXPECT_EQ(value_of(replies["top-level"]), with({{"username", "top"}, {"bio", "b"}}));
  // A null "profile" still counts as present, so the username beside it is not used.
  EXPECT_EQ(value_of(replies["null-profile"]), defaults);
  EXPECT_EQ(error_of(replies["empty-error"]), "");
  EXPECT_EQ(error_of(replies["no-error"]), "профиль не найден");
  EXPECT_EQ(error_of(replies["ok-text"]), "профиль не найден");
  // Friends that cannot be read become "?" and are not dropped, so three entries give three names.
  // The number as avatar and "yes" for is_self have the wrong type and fall back to null and
  // false.
  EXPECT_EQ(value_of(replies["friends"]),
            with({{"username", "f"}, {"friends", {"a", "?", "?"}}, {"friendStatus", "pending"}}));
  EXPECT_EQ(value_of(replies["friends-object"]), defaults);
}

}  // namespace
}  // namespace kivo::test
