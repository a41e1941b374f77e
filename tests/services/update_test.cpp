// check_update through the test host, against two fake update bases: which base is
// asked when, what the candidate download addresses are, and that every failure ends
// up in the reply's error instead of failing the call.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "services/services_fixture.hpp"

namespace kivo::test {
namespace {

// Two fake bases stand in the service table in a known order, so a test can tell from each
// server's request count which one was asked.
class UpdateCheck : public ServicesTest {
 protected:
  // The members are initialised before this body runs, so both servers can already give their
  // addresses. A test may overwrite the entry later, as long as it does so before check().
  UpdateCheck() { services["UPDATE_BASES"] = {first.base(), second.base()}; }
  // What a base answers for /version.json.
  static void answer(FakeServer& base, Reply reply) { base.on("GET", "/version.json", std::move(reply)); }
  // Each check writes the service table anew and runs a host of its own, so changes to `services`
  // between two checks take effect. value_of also expects the call to have succeeded, which means
  // a failed update check must still arrive as a value.
  json check() { return value_of(call("check_update")); }

  // A reference, so that `first` and the inherited `server` are the same fake; only `second` is an
  // additional one.
  FakeServer& first = server;
  FakeServer second;
};

// The path put after each base when the manifest gives no usable url.
const std::string kExe = "/update/kivo_launcher.exe";

// The second base offers a higher version on purpose: 9.9.9 would show up if the check compared
// bases instead of stopping at the first answer. Its address is still listed as a candidate. The
// expected json stands in parentheses because the macro would otherwise split it at its commas.
TEST_F(UpdateCheck, TheFirstBaseThatAnswersGivesTheVersionAndEveryBaseACandidate) {
  answer(first, Reply::json(json{{"version", "1.0.2"}, {"notes", "Исправлен вход через ely.by"}}));
  answer(second, Reply::json(json{{"version", "9.9.9"}}));
  EXPECT_EQ(check(), (json{{"version", "1.0.2"},
                           {"notes", "Исправлен вход через ely.by"},
                           {"urls", {first.base() + kExe, second.base() + kExe}},
                           {"error", nullptr}}));
  EXPECT_EQ(first.count("GET", "/version.json"), 1u);
  EXPECT_EQ(second.request_count(), 0u) << "no further base is asked";
}

// The base that answered moves to the front of the candidates and the failed one follows. The 502
// leaves no trace in the error once another base has answered.
TEST_F(UpdateCheck, WhenTheFirstBaseFailsTheSecondAnswersAndComesFirst) {
  answer(first, Reply::status_only(502));
  answer(second, Reply::json(json{{"version", "1.0.3"}, {"notes", ""}}));
  EXPECT_EQ(check(), (json{{"version", "1.0.3"},
                           {"notes", ""},
                           {"urls", {second.base() + kExe, first.base() + kExe}},
                           {"error", nullptr}}));
  EXPECT_EQ(first.count("GET", "/version.json"), 1u);
  EXPECT_EQ(second.count("GET", "/version.json"), 1u);
}

TEST_F(UpdateCheck, TheManifestsAddressGivesThePathOfTheCandidatesAndComesLastWhenItIsNoneOfThem) {
  struct Case {
    json url;  // null: no member
    std::string path;
    std::optional<std::string> last;  // appended after the candidates
  };
  // A path without a leading slash gets one in the candidates, but is appended at the end exactly
  // as the manifest spelled it. An empty, absent or non-string url falls back to kExe and appends
  // nothing.
  const std::vector<Case> cases = {
      {"https://cdn.other.example/files/launcher.exe", "/files/launcher.exe",
       "https://cdn.other.example/files/launcher.exe"},
      {"http://mirror.example:8080/a/b.exe?x=1", "/a/b.exe?x=1", "http://mirror.example:8080/a/b.exe?x=1"},
      {"update/new.exe", "/update/new.exe", "update/new.exe"},
      {"/update/new.exe", "/update/new.exe", "/update/new.exe"},
      {"", kExe, std::nullopt},
      {nullptr, kExe, std::nullopt},
      {42, kExe, std::nullopt},
  };
  for (const Case& c : cases) {
    json manifest = {{"version", "2.0.0"}};
    if (!c.url.is_null()) manifest["url"] = c.url;
    answer(first, Reply::json(manifest));
    std::vector<std::string> urls = {first.base() + c.path, second.base() + c.path};
    if (c.last) urls.push_back(*c.last);
    EXPECT_EQ(check()["urls"], json(urls)) << c.url;
  }
}

// The address equals the second candidate, so the list stays at two entries and keeps the order of
// the bases instead of moving that address to the end.
TEST_F(UpdateCheck, AManifestAddressOnABaseIsNotRepeated) {
  answer(first, Reply::json(json{{"version", "2.0.0"}, {"url", second.base() + "/dl/new.exe"}}));
  EXPECT_EQ(check()["urls"], json({first.base() + "/dl/new.exe", second.base() + "/dl/new.exe"}));
}

TEST_F(UpdateCheck, TrailingSlashesOfABaseAreDroppedFromItsAddresses) {
  services["UPDATE_BASES"] = {first.base() + "//", second.base()};
  answer(first, Reply::json(json{{"version", "2.0.0"}}));
  EXPECT_EQ(check()["urls"], json({first.base() + kExe, second.base() + kExe}));
  // The fake counts by exact path, so this shows that the manifest request lost the extra slashes
  // too, not just the download addresses.
  EXPECT_EQ(first.count("GET", "/version.json"), 1u);
}

TEST_F(UpdateCheck, AManifestWithAByteOrderMarkIsReadAndOneOfAnotherTypeCountsAsNoManifest) {
  // The three bytes EF BB BF come before the opening brace and must be skipped before parsing.
  answer(first, Reply::text("\xEF\xBB\xBF{\"version\":\"1.1.0\",\"notes\":\"n\"}", "application/json"));
  EXPECT_EQ(check()["version"], "1.1.0");
  // Here the manifest is an object, but its members have the wrong types. They read as empty
  // strings and the error stays null, unlike a manifest that is not an object at all, which the
  // next test covers.
  answer(first, Reply::json(json{{"version", 110}, {"notes", nullptr}, {"other", true}}));
  auto numbers = check();
  EXPECT_EQ(numbers["version"], "");
  EXPECT_EQ(numbers["notes"], "");
  EXPECT_EQ(numbers["error"], nullptr);
}

// Each failed base adds its address, a colon and the reason, in the order the bases are listed.
// Lines are joined by a line break with none after the last. Valid JSON that is an array and a
// page of HTML give the same reason.
TEST_F(UpdateCheck, EveryFailureEndsUpInTheErrorOneLinePerBaseAndTheCallStillSucceeds) {
  const std::string head = "не удалось проверить обновления:\n";
  answer(first, Reply::json(json::array({"1.0.2"})));
  answer(second, Reply::text("<html><body>502 Bad Gateway</body></html>", "text/html"));
  EXPECT_EQ(check(), (json{{"version", ""},
                           {"notes", ""},
                           {"urls", json::array()},
                           {"error", head + first.base() + ": некорректный version.json\n" + second.base() +
                                         ": некорректный version.json"}}));

  ClosedPort a, b;
  services["UPDATE_BASES"] = {a.base(), b.base()};
  const json unreachable = check();
  EXPECT_EQ(unreachable["version"], "");
  EXPECT_EQ(unreachable["urls"], json::array());
  // The expected line names the base, then the requested address, then the transport's message,
  // which repeats that address in brackets.
  auto refused = [](const ClosedPort& port) {
    const std::string url = port.base() + "/version.json";
    return port.base() + ": " + url + ": error sending request for url (" + url + ")";
  };
  EXPECT_EQ(unreachable["error"], head + refused(a) + "\n" + refused(b));

  // Mixing a 404 with a refused connection shows that each line keeps its own reason and that a
  // status error is worded differently from a failed connection.
  answer(first, Reply::status_only(404));
  services["UPDATE_BASES"] = {first.base(), b.base()};
  const std::string missing = first.url("/version.json");
  EXPECT_EQ(check()["error"], head + first.base() + ": " + missing +
                                  ": HTTP status client error (404 Not Found) for url (" + missing + ")\n" +
                                  refused(b));
}

// The first base holds back its reply for 3 seconds, longer than the lowered limit allows, so its
// version "late" must not appear. A timeout counts like any other failure: the next base is asked
// and the error stays null.
TEST_F(UpdateCheck, ABaseThatDoesNotAnswerInTimeGivesWayToTheNext) {
  answer(first, Reply::json(json{{"version", "late"}}).delay_head(std::chrono::seconds(3)));
  answer(second, Reply::json(json{{"version", "1.0.4"}}));
  services["HTTP_TIMEOUT_LIMIT"] = 0.5;
  const json info = check();
  EXPECT_EQ(info["version"], "1.0.4");
  EXPECT_EQ(info["error"], nullptr);
}

}  // namespace
}  // namespace kivo::test
