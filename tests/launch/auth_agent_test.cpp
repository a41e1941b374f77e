/*
 * Checks how the agent jar is fetched and turned into a -javaagent option. A local server plays
 * both the metadata address and the download; publish() sets its answers, then
 * auth_agent_argument() is called. The returned option, the server's request counts and the files
 * in the data folder together show whether a jar was fetched, accepted or thrown away.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/digest.hpp"
#include "core/paths.hpp"
#include "launch/auth_agent.hpp"
#include "support/net_fixture.hpp"
#include "support/test_files.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;

class AuthAgent : public test::NetTest {
 protected:
  // The metadata address must point at the local server before the first call. The other two end
  // up in the option text: the first as it is, the second with "/yggdrasil" added.
  void SetUp() override {
    scope.services.set("AUTHLIB_INJECTOR_LATEST_URL", server.url("/artifact/latest.json"));
    scope.services.set("ELYBY_AGENT_SERVER", "ely.test");
    scope.services.set("SERVICE_BASE_URL", "https://service.test");
  }
  // Without a value the checksums key is left out altogether. The jar is served in either case, so
  // a count of zero jar requests means that the caller chose not to ask.
  void publish(std::optional<std::string> sha256) {
    nlohmann::json meta = {{"build_number", 1}, {"download_url", server.url("/agent.jar")}};
    if (sha256) meta["checksums"] = {{"sha256", *sha256}};
    server.on("GET", "/artifact/latest.json", test::Reply::json(meta));
    server.on("GET", "/agent.jar", test::Reply::bytes(jar_bytes_));
  }
  std::string option_for(const std::string& server_text) {
    return "-javaagent:" + path_text(auth_agent_jar_path()) + "=" + server_text;
  }
  // Files of the data folder other than the jar: a failed fetch leaves none.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    // With an error code, a data folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data_dir(), ec))
      if (e.path() != auth_agent_jar_path()) out.push_back(e.path().filename().string());
    return out;
  }
  // Not a real archive: the tests need bytes with a known digest and nothing that opens them.
  const std::string jar_bytes_ = "PK fake agent jar";
};

TEST_F(AuthAgent, FetchedOnceVerifiedAndThenUsedAsItIs) {
  publish(digest_hex(DigestKind::sha256, jar_bytes_));
  EXPECT_EQ(auth_agent_argument("kivoaccount"), option_for("https://service.test/yggdrasil"));
  EXPECT_EQ(test::read_bytes(auth_agent_jar_path()), jar_bytes_);
  // A second account kind shares the jar but names another server, and the counts below stay at
  // one.
  EXPECT_EQ(auth_agent_argument("elyby"), option_for("ely.test"));
  EXPECT_EQ(server.count("GET", "/agent.jar"), 1u);
  EXPECT_EQ(server.count("GET", "/artifact/latest.json"), 1u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AuthAgent, UncheckedOrMismatchedJarIsNeverUsed) {
  struct Case {
    std::optional<std::string> sha256;
    std::size_t jar_requests;
  };
  const Case cases[] = {
      {std::nullopt, 0},          // no published checksum: nothing is fetched
      {"not-hex", 0},             // not a SHA-256 text
      {std::string(64, 'a'), 1},  // fetched, does not match: thrown away
  };
  for (const auto& c : cases) {
    publish(c.sha256);
    // The server's counts add up over the rows, so the row is judged by the difference.
    std::size_t before = server.count("GET", "/agent.jar");
    EXPECT_EQ(auth_agent_argument("elyby"), std::nullopt);
    EXPECT_EQ(server.count("GET", "/agent.jar") - before, c.jar_requests);
    // The next row depends on this too: a jar left in place would be used without a request.
    EXPECT_FALSE(fs::exists(auth_agent_jar_path()));
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
}

TEST_F(AuthAgent, OtherAccountsAndNoNetwork) {
  publish(digest_hex(DigestKind::sha256, jar_bytes_));
  EXPECT_EQ(auth_agent_argument("offline"), std::nullopt);
  EXPECT_EQ(auth_agent_argument("microsoft"), std::nullopt);
  EXPECT_EQ(server.request_count(), 0u);
  test::ClosedPort closed;
  // Replaces the address from SetUp with a port where nothing listens, so the fetch fails and no
  // option is returned.
  scope.services.set("AUTHLIB_INJECTOR_LATEST_URL", closed.base() + "/artifact/latest.json");
  EXPECT_EQ(auth_agent_argument("kivoaccount"), std::nullopt);
  // A jar already in place is used without a request.
  test::write_bytes(auth_agent_jar_path(), "present");
  EXPECT_EQ(auth_agent_argument("kivoaccount"), option_for("https://service.test/yggdrasil"));
}

TEST_F(AuthAgent, TwoLaunchesAtOnceFetchOnce) {
  publish(digest_hex(DigestKind::sha256, jar_bytes_));
  // Sized before the threads start, so the references they hold stay valid; each thread writes its
  // own element.
  std::vector<std::optional<std::string>> got(4);
  {
    // The jthreads join when this inner block ends, so the results are complete before they are
    // read below.
    std::vector<std::jthread> launches;
    for (auto& g : got) launches.emplace_back([&g] { g = auth_agent_argument("elyby"); });
  }
  for (const auto& g : got) EXPECT_EQ(g, option_for("ely.test"));
  EXPECT_EQ(server.count("GET", "/agent.jar"), 1u);
  EXPECT_EQ(test::read_bytes(auth_agent_jar_path()), jar_bytes_);
}

}  // namespace
}  // namespace kivo
