// modrinth_search and get_modrinth_versions through the test host, against the fake
// Modrinth: the exact query the launcher sends (facets, encoding, limit), what the
// catalogue finds for it, and how its replies are read.
#include <algorithm>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "services/services_fixture.hpp"
#include "support/fake_modrinth.hpp"

namespace kivo::test {
namespace {

// Compares the query strings that reach the fake catalogue with the expected ones, and the host's
// replies with lists in the launcher's own shape. As in the install tests, the constructor
// registers the fake's routes and points the service at them. Tests about odd replies then put
// their own handler over a route, and the one about an unreachable catalogue replaces the address
// itself. Both have to happen before the host is run.
class ModrinthSearch : public ServicesTest {
 protected:
  ModrinthSearch() : modrinth(server.base()) {
    modrinth.serve(server);
    services["MODRINTH_API"] = modrinth.api();
  }
  FakeModrinth modrinth;
};

// Keeps the order of the hits, so comparisons against it check the ranking too. Each hit must have
// a projectId, because operator[] on a const json object does not add a missing key.
std::vector<std::string> project_ids(const json& hits) {
  std::vector<std::string> ids;
  for (const json& hit : hits) ids.push_back(hit["projectId"]);
  return ids;
}

// Compares the whole query string, so the order of the parameters and the exact escaping count as
// well as the values.
TEST_F(ModrinthSearch, SendsTheFacetsOfTypeVersionAndLoaderAndGetsWhatTheyName) {
  struct Case {
    std::string query, type, version, loader;
    std::string sent;  // the whole query string of the request
    std::vector<std::string> found;
  };
  const std::string tail = "&index=relevance&limit=25";
  // Decoded, the facets of the second case read
  // [["project_type:mod"],["versions:1.20.1"],["categories:fabric"]]. Modrinth joins the outer
  // groups with "and", so each added group narrows the result. "Fabric" is sent in lower case,
  // while the type "Mod" further down keeps its capital and finds nothing.
  const std::vector<Case> cases = {
      {"", "shader", "", "", "query=&facets=%5B%5B%22project_type%3Ashader%22%5D%5D" + tail, {"HVnmMxH1"}},
      {"",
       "mod",
       "1.20.1",
       "Fabric",
       "query=&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22versions%3A1.20.1%22%5D%2C%5B%22categories%3Afabric%22%"
       "5D%5D" +
           tail,
       {"AANobbMI", "gvQqBUqZ"}},
      // A loader counts only for mods, and only for the type written exactly "mod".
      {"",
       "resourcepack",
       "1.20.1",
       "fabric",
       "query=&facets=%5B%5B%22project_type%3Aresourcepack%22%5D%2C%5B%22versions%3A1.20.1%22%5D%5D" + tail,
       {"7vxePowz"}},
      {"",
       "Mod",
       "1.20.1",
       "fabric",
       "query=&facets=%5B%5B%22project_type%3AMod%22%5D%2C%5B%22versions%3A1.20.1%22%5D%5D" + tail,
       {}},
      // A plain-game instance asks for the category "vanilla", which no mod has.
      {"",
       "mod",
       "1.20.1",
       "vanilla",
       "query=&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22versions%3A1.20.1%22%5D%2C%5B%22categories%3Avanilla%"
       "22%5D%5D" +
           tail,
       {}},
      // No version: no versions facet.
      {"",
       "mod",
       "",
       "forge",
       "query=&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22categories%3Aforge%22%5D%5D" + tail,
       {"LNytGWDc"}},
      {"rendering engine",
       "mod",
       "",
       "",
       "query=rendering%20engine&facets=%5B%5B%22project_type%3Amod%22%5D%5D" + tail,
       {"AANobbMI"}},
      {"sodium extra", "mod", "", "", "query=sodium%20extra&facets=%5B%5B%22project_type%3Amod%22%5D%5D" + tail, {}},
      // The loader is lower-cased by the full Unicode mapping; the facets travel as UTF-8.
      {"мод +/",
       "mod",
       "",
       "ФАБРИК",
       "query=%D0%BC%D0%BE%D0%B4%20%2B%2F&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22categories%3A%D1%84%D0%B0%"
       "D0%B1%"
       "D1%80%D0%B8%D0%BA%22%5D%5D" +
           tail,
       {}},
      // A quote in the version is escaped inside the facets' JSON.
      {"",
       "mod",
       "1.20\"",
       "",
       "query=&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22versions%3A1.20%5C%22%22%5D%5D" + tail,
       {}},
  };
  std::vector<HostCall> calls;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The index makes the id unique, since most cases share the empty query.
    calls.push_back({"q" + std::to_string(i) + " " + c.query,
                     "modrinth_search",
                     {{"query", c.query}, {"projectType", c.type}, {"version", c.version}, {"loader", c.loader}}});
  }
  auto replies = run(calls);

  std::vector<std::string> sent;
  for (const RecordedRequest& r : server.requests()) {
    EXPECT_EQ(r.path, "/v2/search");
    EXPECT_FALSE(r.header("X-Token")) << "no token goes to Modrinth";
    EXPECT_FALSE(r.header("Authorization"));
    // Gathered first and searched afterwards, so the test does not depend on the order in which
    // the batch's requests arrive.
    sent.push_back(r.query);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_NE(std::find(sent.begin(), sent.end(), c.sent), sent.end()) << "not sent: " << c.sent;
    // calls and cases were filled in step, so the same index gives the id under which this case's
    // reply is stored.
    EXPECT_EQ(project_ids(value_of(replies[calls[i].id])), c.found) << c.sent;
  }
}

TEST_F(ModrinthSearch, HitsCarryIdTitleDownloadsAndTheFirst55CharactersOfTheDescription) {
  // The 55th character is the "i" after "greatly ", so the description is cut in the middle of a
  // word and no ellipsis is added.
  auto hits =
      value_of(call("modrinth_search", {{"query", "sodium"}, {"projectType", "mod"}, {"version", ""}, {"loader", ""}}));
  EXPECT_EQ(hits, json::parse(R"([{"projectId":"AANobbMI","title":"Sodium",
      "description":"A modern rendering engine for Minecraft which greatly i","downloads":41234567}])"));
}

// One handler answers by the text of the query, so a single batch covers each shape of reply.
TEST_F(ModrinthSearch, ReadsEachMemberOnlyWithItsOwnTypeAndEveryOtherShapeAsNoHits) {
  const std::string sixty = "Оптимизация рендеринга, света и звука для слабых компьютеров";  // 60 code points
  // The test makes sense only if the text is longer than the cut at 55. Cyrillic letters take two
  // bytes each in UTF-8, so a cut by bytes would give a much shorter description than the expected
  // one.
  ASSERT_EQ(text::code_point_count(sixty), 60u);
  // The handler holds sixty by reference, so it may run only while this test's body is active.
  server.on("GET", "/v2/search", [&](const RecordedRequest& r) {
    // find is used without a check, which relies on the query parameter being sent with each
    // search; the cases above show it present even when empty.
    const auto q = parse_query(r.query).find("query")->second;
    if (q == "odd") {
      // A member of the wrong type gets the same default as a missing one: "?" for the title, an
      // empty text for id and description, 0 for downloads. 1500.0 is a floating-point number and
      // 18446744073709551615 exceeds a signed 64-bit integer, so both become 0, while
      // 9223372036854775807 just fits and is kept. An entry that is no object still yields a hit,
      // made up of defaults only.
      return Reply::json(json{{"hits",
                               {json{{"project_id", "a"}},
                                json{{"project_id", "b"}, {"title", ""}, {"description", sixty}, {"downloads", 1500.0}},
                                json{{"project_id", 7}, {"title", nullptr}, {"downloads", 18446744073709551615ull}},
                                "not an object", json{{"title", "Big"}, {"downloads", 9223372036854775807ll}}}}});
    }
    if (q == "object") return Reply::json(json{{"hits", json::object()}});
    if (q == "none") return Reply::json(json{{"total_hits", 0}});
    if (q == "array") return Reply::json(json::array());
    if (q == "html") return Reply::text("<html>busy</html>", "text/html");
    // Reached by any other query, here "429".
    return Reply::json(json{{"error", "ratelimited"}}, 429);
  });
  auto search = [](const std::string& q) {
    return json{{"query", q}, {"projectType", "mod"}, {"version", ""}, {"loader", ""}};
  };
  auto replies = run({{"odd", "modrinth_search", search("odd")},
                      {"object", "modrinth_search", search("object")},
                      {"none", "modrinth_search", search("none")},
                      {"array", "modrinth_search", search("array")},
                      {"html", "modrinth_search", search("html")},
                      {"429", "modrinth_search", search("429")}});

  // The cut text holds no quote or backslash, so it can be spliced into the JSON literal without
  // escaping.
  EXPECT_EQ(value_of(replies["odd"]), json::parse(R"([
      {"projectId":"a","title":"?","description":"","downloads":0},
      {"projectId":"b","title":"","description":")" +
                                                  text::cut_code_points(sixty, 55) + R"(","downloads":0},
      {"projectId":"","title":"?","description":"","downloads":0},
      {"projectId":"","title":"?","description":"","downloads":0},
      {"projectId":"","title":"Big","description":"","downloads":9223372036854775807}])"));
  // Valid JSON without a list of hits means an empty result and not an error, whether hits is an
  // object, is missing, or the whole reply is an array.
  EXPECT_EQ(value_of(replies["object"]), json::array());
  EXPECT_EQ(value_of(replies["none"]), json::array());
  EXPECT_EQ(value_of(replies["array"]), json::array());

  const std::string url429 =
      server.url("/v2/search?query=429&facets=%5B%5B%22project_type%3Amod%22%5D%5D&index=relevance&limit=25");
  EXPECT_EQ(error_of(replies["429"]),
            url429 + ": HTTP status client error (429 Too Many Requests) for url (" + url429 + ")");
  // Text that is not JSON is an error even with a success status. Only the prefix with the address
  // is compared, not the words that follow it.
  EXPECT_TRUE(error_of(replies["html"]).starts_with("json " + server.url("/v2/search?query=html")))
      << error_of(replies["html"]);
}

TEST_F(ModrinthSearch, AnUnreachableCatalogueFailsTheSearchWithTheAddress) {
  ClosedPort closed;
  // Replaces the address set by the constructor, so the request goes to a port where the
  // connection fails.
  services["MODRINTH_API"] = closed.base();
  const std::string error =
      error_of(call("modrinth_search", {{"query", ""}, {"projectType", "mod"}, {"version", ""}, {"loader", ""}}));
  EXPECT_TRUE(error.starts_with(closed.base() + "/v2/search?query=&facets=")) << error;
  EXPECT_NE(error.find(": error sending request"), std::string::npos) << error;
}

// The type outranks the date: the old release 1.20 stands before the snapshot 23w51b, and beta and
// alpha versions share the last group.
TEST_F(ModrinthSearch, GameVersionsComeReleasesFirstThenSnapshotsThenTheRestNewestFirst) {
  EXPECT_EQ(value_of(call("get_modrinth_versions")),
            json::parse(R"(["1.20.4","1.20.3","1.20.2","1.20.1","1.20","23w51b","23w31a","b1.7.3","a1.2.6"])"));
  for (const RecordedRequest& r : server.requests()) EXPECT_EQ(r.path, "/v2/tag/game_version");
}

TEST_F(ModrinthSearch, GameVersionsSkipEntriesWithoutAVersionAndKeepTheReplyOrderOfEqualOnes) {
  // A null argument leaves the member out of the record. The parameters are json, so that a
  // version can also be a number.
  auto tag = [](json version, json type, json date) {
    json t = json::object();
    if (!version.is_null()) t["version"] = version;
    if (!type.is_null()) t["version_type"] = type;
    if (!date.is_null()) t["date"] = date;
    t["major"] = false;
    return t;
  };
  // Dates are compared as texts, newest first. "2023-06-12T13:25" is a prefix of the date of
  // 1.20.1 and so counts as older, and a missing date sorts below all others. The unusable entries
  // carry the date 2030-01-01, so if one were kept it would stand at the head of the list.
  server.on(
      "GET", "/v2/tag/game_version",
      Reply::json(json::array({
          tag("1.20.1", "release", "2023-06-12T13:25:51.000Z"), tag("23w31a", "snapshot", "2023-08-01T11:03:02.000Z"),
          tag("1.20.2", "release", "2023-09-20T09:02:57.000Z"), tag("b1.7.3", "beta", "2011-07-08T00:00:00.000Z"),
          tag("", "release", "2030-01-01"),             // no usable version
          tag(nullptr, "release", "2030-01-01"),        // none at all
          tag(5, "release", "2030-01-01"),              // not a text
          "1.21",                                       // not an object
          tag("untyped", nullptr, "2023-06-12T13:25"),  // a release; its date begins the one of 1.20.1
          tag("undated", "release", nullptr),           // last of the releases
          tag("twin-a", "old_alpha", "2010-01-01"),
          tag("twin-b", "old_beta", "2010-01-01"),  // equal to twin-a in both keys: reply order
      })));
  // 23w31a has a later date than 1.20.1 but follows even the undated release. The twins keep their
  // order only if the sort is stable.
  EXPECT_EQ(value_of(call("get_modrinth_versions")),
            json::parse(R"(["1.20.2","1.20.1","untyped","undated","23w31a","b1.7.3","twin-a","twin-b"])"));
}

TEST_F(ModrinthSearch, GameVersionsOfAnotherShapeAreNoneAndAFailedRequestIsTheError) {
  server.on("GET", "/v2/tag/game_version", Reply::json(json{{"version", "1.20.1"}}));
  EXPECT_EQ(value_of(call("get_modrinth_versions")), json::array());
  // The second call has to ask again and fail; an answer remembered from the first would hide the
  // error.
  server.on("GET", "/v2/tag/game_version", Reply::status_only(503));
  const std::string url = server.url("/v2/tag/game_version");
  EXPECT_EQ(error_of(call("get_modrinth_versions")),
            url + ": HTTP status server error (503 Service Unavailable) for url (" + url + ")");
}

}  // namespace
}  // namespace kivo::test
