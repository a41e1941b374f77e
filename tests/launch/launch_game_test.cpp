// launch_game through the test host, as the page calls it, starting real Java with the
// fake game as the client jar of the vendor's real version documents.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/config_store.hpp"
#include "core/digest.hpp"
#include "launch/launch_world.hpp"
#include "support/fake_java.hpp"
#include "support/fake_loaders.hpp"
#include "support/fake_server.hpp"
#include "support/fake_world.hpp"
#include "support/host_session.hpp"
#include "support/poll.hpp"
#include "support/temp_dir.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Args = std::vector<std::string>;
using test::arg_after;
using test::has_arg;

// Searching backwards from position 0 can match only at index 0, so the rest of a long line is not
// scanned.
bool starts(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

// The host process starts lazily. A test first changes settings_ and services_, and the first call
// to host(), often through launch(), writes both to disk and starts the process. Changes made to
// either member after that call are never written, so they have no effect on the running host.
class LaunchGame : public test::LaunchHomeTest {
 protected:
  void SetUp() override {
    settings_ = test::launch_settings();
    fs::create_directories(instances_dir());
    test::write_bytes(instances_dir() / ".kivo-migrated", "");
    // A window of 30 gives the short scripts time to finish inside it, so their launches answer
    // "exited:N". The test that needs "running" lowers the value before the host starts.
    services_ = {{"EARLY_EXIT_WINDOW", 30}, {"ELYBY_AGENT_SERVER", "ely.test"}};
  }
  // Starts the host with the settings and services so far.
  test::HostSession& host() {
    if (!session_) {
      EXPECT_TRUE(write_config_file(settings_));
      test::write_bytes(scratch_ / "services.json", services_.dump());
      session_ = std::make_unique<test::HostSession>(scratch_ / "host-err.txt",
                                                     Args{"--services", (scratch_ / "services.json").string()});
    }
    return *session_;
  }
  // The version here is fixed, yet instances of other versions are launched with it: for a 1.7.10
  // instance the game still receives --version 1.7.10, so the instance's own version decides. The
  // kind and value default to JSON null, which means no quick play.
  json request(const std::string& instance, json kind = nullptr, json value = nullptr) {
    return {{"request",
             {{"version", "1.20.1"},
              {"loader", "vanilla"},
              {"instance_id", instance},
              {"quick_play_kind", kind},
              {"quick_play_value", value}}}};
  }
  // Launches and waits for the reply; the reply's value ("running", "exited:N") or error.
  json launch(const json& args, int id = 1) {
    // A test that launches more than once passes a new id each time, so that a reply can be
    // matched to its request. After a timeout the result is an empty object; reading "value" from
    // it gives null, and the caller's comparison fails instead of crashing.
    host().send(id, "launch_game", args);
    auto reply = host().reply(id, std::chrono::seconds(90));
    EXPECT_TRUE(reply) << "no reply; host errors: " << test::read_bytes(scratch_ / "host-err.txt");
    return reply.value_or(json::object());
  }
  std::optional<json> progress(const std::string& status) {
    return host().event("progress", [&](const json& p) { return p["status"] == status; });
  }
  // Reads the record the fake game leaves in the instance's folder. A record from an earlier
  // launch would satisfy it too, so a test that launches the same instance again and reads its
  // arguments removes the old file first.
  Args game_args(const std::string& instance) {
    auto record = test::game_record(instance);
    EXPECT_TRUE(record) << "the game did not start";
    return record ? (*record)["args"].get<Args>() : Args{};
  }
  std::vector<std::string> log_lines() { return host().log_lines(); }
  // Compares whole lines. Where only the beginning of a line is known, tests search log_lines()
  // with starts() instead.
  bool log_has(const std::string& line) {
    auto lines = log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  AppConfig settings_;
  json services_;
  test::TempDir scratch_;
  // Declared last and so destroyed first: the host session goes away before scratch_, which holds
  // its services file and error output, and before the home in the base class.
  std::unique_ptr<test::HostSession> session_;
};

class VendorLaunch : public LaunchGame, public ::testing::WithParamInterface<const char*> {};

// Runs once for each version id listed below. The expectations come from two sources: the record
// the fake game wrote about its own start, and the vendor document the launch was built from.
TEST_P(VendorLaunch, TheGameGetsItsArgumentVector) {
  const std::string id = GetParam();
  test::install_vendor_version(id);
  test::make_instance("main", id);
  test::game_script("main", {"out started", "exit 0"});
  json reply = launch(request("main"));
  EXPECT_EQ(reply, (json{{"id", 1}, {"ok", true}, {"value", "exited:0"}}));

  auto record = test::game_record("main");
  ASSERT_TRUE(record);
  const Args args = (*record)["args"].get<Args>();
  const fs::path game = instance_game_dir("main");
  EXPECT_EQ((*record)["main"], "net.minecraft.client.main.Main");
  EXPECT_EQ((*record)["cwd"], path_text(game));
  EXPECT_EQ((*record)["library_path"], path_text(natives_dir(id)));
  // The record holds bytes: 1073741824 / 1048576 = 1024, the ram setting in megabytes.
  EXPECT_EQ((*record)["max_memory"].get<std::int64_t>() / (1024 * 1024), 1024) << "-Xmx1024M";
  // The class path: the libraries in document order, the client jar last.
  Args cp;
  // Splits at colons. For "a:b" the first pass stores "a" and keeps "b"; the second finds no
  // colon, stores all of "b" and empties the rest, which ends the loop.
  for (std::string rest = (*record)["class_path"]; !rest.empty();) {
    auto colon = rest.find(':');
    cp.push_back(rest.substr(0, colon));
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  EXPECT_EQ(cp.back(), path_text(version_jar_path(id)));
  EXPECT_GT(cp.size(), 10u);
  // Jars with native code belong in the natives folder, unpacked, and must not appear on the class
  // path as well.
  for (const auto& e : cp) EXPECT_EQ(e.find("natives-"), std::string::npos) << e;
  // Each library entry is a library of the document, later in it than the one before.
  const json doc = test::vendor_version(id);
  const json& libraries = doc["libraries"];
  // Starting at -1 lets the first entry be library 0. The comparison is strict: positions 0, 2, 5
  // pass, since libraries may be left out, while 0, 2, 2 fails, so a repeated entry is caught
  // along with a wrong order.
  std::ptrdiff_t previous = -1;
  // Stops one short of the end because the last entry is the client jar, which is not among the
  // document's libraries.
  for (auto e = cp.begin(); e + 1 != cp.end(); ++e) {
    // A library may have no downloads or only classifier jars. Both keys are checked first because
    // operator[] on a const json must not be given a missing key; such a library yields a null
    // pointer and never matches.
    auto at = std::find_if(libraries.begin(), libraries.end(), [&](const json& lib) {
      const json* artifact =
          lib.contains("downloads") && lib["downloads"].contains("artifact") ? &lib["downloads"]["artifact"] : nullptr;
      return artifact != nullptr && *e == path_text(libraries_dir() / artifact->at("path").get<std::string>());
    });
    ASSERT_NE(at, libraries.end()) << *e;
    EXPECT_GT(at - libraries.begin(), previous) << *e;
    previous = at - libraries.begin();
  }
  // The natives were unpacked for this system.
  bool linux_natives = false;
  // One matching file is enough; the other names in the folder do not matter.
  for (const auto& e : fs::directory_iterator(natives_dir(id)))
    linux_natives |= e.path().filename().string().find("natives-linux") != std::string::npos;
  EXPECT_TRUE(linux_natives);
  // Placeholders: the offline fallback account "Player", the folders, the version.
  EXPECT_EQ(arg_after(args, "--username"), "Player");
  EXPECT_EQ(arg_after(args, "--accessToken"), "0");
  EXPECT_EQ(arg_after(args, "--uuid"), "a01e3843e5213998958af459800e4d11") << "the game's own offline id";
  EXPECT_EQ(arg_after(args, "--version"), id);
  EXPECT_EQ(arg_after(args, "--gameDir"), path_text(game));
  EXPECT_EQ(arg_after(args, "--assetsDir"), path_text(assets_dir()));
  EXPECT_EQ(arg_after(args, "--assetIndex"), test::vendor_version(id)["assets"].get<std::string>());
  EXPECT_EQ(arg_after(args, "--userType"), "legacy");
  // The vendor's logging configuration, which install_vendor_version put in place.
  EXPECT_EQ((*record)["log_config"],
            path_text(assets_dir() / "log_configs" / doc["logging"]["client"]["file"]["id"].get<std::string>()));
  // The newer documents list their arguments one by one, with the window size as an optional part.
  // The 1.7.10 and 1.12.2 documents use a single argument string, so no size is expected from them
  // here.
  if (id == "1.16.5" || id == "1.20.1" || id == "1.21.4") {
    EXPECT_EQ(arg_after(args, "--width"), "925");
    EXPECT_EQ(arg_after(args, "--height"), "350");
  }
  // The game's own lines may reach the page after the reply: they are waited for.
  EXPECT_TRUE(host().event("log", [](const json& p) { return p["line"] == "[игра] started"; }));
  // Even a normal exit with code 0 is reported as an early end when it falls inside the window.
  EXPECT_TRUE(progress("игра завершилась вскоре после запуска (код 0)"));
}

INSTANTIATE_TEST_SUITE_P(Real, VendorLaunch, ::testing::Values("1.7.10", "1.12.2", "1.16.5", "1.20.1", "1.21.4"),
                         [](const auto& info) {
                           // GoogleTest does not accept dots in a parameter's test name, so
                           // "1.7.10" becomes "v1_7_10".
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return "v" + name;
                         });

// The script writes an ordinary log line as well as a crash report, and the tail shown to the
// player must start with the report.
TEST_F(LaunchGame, EarlyExitWithACrashReport) {
  test::install_vendor_version("1.20.1");
  test::make_instance("main", "1.20.1");
  test::game_script("main", {"log loading", "crash Unexpected error", "exit 3"});
  EXPECT_EQ(launch(request("main"))["value"], "exited:3");
  ASSERT_TRUE(progress("игра завершилась вскоре после запуска (код 3)"));
  auto lines = log_lines();
  // The tail is a single log entry with line breaks inside it, so the heading and the report's
  // name are matched together and the description is then looked up in the same string.
  auto report =
      std::find_if(lines.begin(), lines.end(), [](auto& l) { return starts(l, "хвост лога игры:\ncrash: crash-"); });
  ASSERT_NE(report, lines.end());
  EXPECT_NE(report->find("Description: Unexpected error"), std::string::npos) << *report;
}

TEST_F(LaunchGame, RunningGameReportsItsEndLaterWithPlayTime) {
  // The script waits for a file named stop-now, which the test creates only after the reply. The
  // game therefore outlives the 0.5 window and the launch answers "running" while it is still up.
  services_["EARLY_EXIT_WINDOW"] = 0.5;
  test::install_vendor_version("1.20.1");
  test::make_instance("main", "1.20.1");
  // The sleep after the stop file keeps the game up long enough for at least one whole second of
  // play time to be counted.
  test::game_script("main", {"out hello from the game", "until stop-now", "sleep 1100", "exit 0"});
  EXPECT_EQ(launch(request("main"))["value"], "running");
  EXPECT_TRUE(progress("игра запущена"));
  EXPECT_TRUE(host().event("log", [](const json& p) { return p["line"] == "[игра] hello from the game"; }));
  test::write_bytes(instance_game_dir("main") / "stop-now", "");
  auto end = progress("игра завершилась (код 0)");
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, (json{{"value", 0}, {"maximum", 0}, {"status", "игра завершилась (код 0)"}}));
  // The instance is read right after the end event with no further wait, so the host has to save
  // the play time before it sends that event.
  auto inst = read_instance("main");
  ASSERT_TRUE(inst);
  EXPECT_GE(inst->playtime_seconds, 1);
  EXPECT_GT(inst->last_played_at, 0);
}

TEST_F(LaunchGame, ConsoleOptionSendsNoGameLines) {
  settings_.console = true;
  test::install_vendor_version("1.20.1");
  test::make_instance("main", "1.20.1");
  test::game_script("main", {"out a line for the console", "exit 0"});
  EXPECT_EQ(launch(request("main"))["value"], "exited:0");
  // Any line with the game's prefix fails the test, not just the scripted one.
  for (const auto& l : log_lines()) EXPECT_FALSE(starts(l, "[игра]")) << l;
}

TEST_F(LaunchGame, PreAndPostExitCommands) {
  test::install_vendor_version("1.12.2");
  Instance inst = test::make_instance("main", "1.12.2");
  // The semicolon and the redirection work only if a shell runs the command, and the relative file
  // name shows that it runs in the game folder.
  inst.pre_launch_command = "echo ready; pwd > pre.txt";
  // Code 4 has to show up in the log only; the launch still answers with the game's own code, 0.
  inst.post_exit_command = "echo bye; exit 4";
  ASSERT_TRUE(write_instance(inst));
  test::game_script("main", {"exit 0"});
  EXPECT_EQ(launch(request("main"))["value"], "exited:0");
  auto lines = log_lines();
  // Gives a line's position, or lines.size() when it is absent. A missing line in the middle
  // breaks the chain, because nothing is greater than the size: with 10 lines it yields 10, and 10
  // < at(next) cannot hold. The last line has no successor, so it is compared with the size
  // itself.
  auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  EXPECT_LT(at("выполняю pre-launch-команду инстанса..."), at("[pre-launch] ready"));
  EXPECT_LT(at("[pre-launch] ready"), at("запускаю игру..."));
  EXPECT_LT(at("запускаю игру..."), at("[post-exit] bye"));
  EXPECT_LT(at("[post-exit] bye"), at("post-exit-команда завершилась с кодом 4"));
  EXPECT_LT(at("post-exit-команда завершилась с кодом 4"), static_cast<std::ptrdiff_t>(lines.size()));
  EXPECT_EQ(test::read_bytes(instance_game_dir("main") / "pre.txt"), path_text(instance_game_dir("main")) + "\n");
}

TEST_F(LaunchGame, WrapperQuickPlayAndTheChosenAccount) {
  // The setting splits into four words, and the launcher appends the Java command after them. For
  // sh -c the word after the script becomes $0, here "wrapped", and the rest becomes "$@". The
  // exec replaces the shell with Java, so the exit code that comes back is the game's.
  settings_.wrapper = R"(/bin/sh -c 'echo "$0" > wrapper.txt; exec "$@"' wrapped)";
  settings_.accounts = {offline_account("Alex"), offline_account("Steve")};
  // The index counts from zero, so this selects Steve.
  settings_.selected_account = 1;
  test::install_vendor_version("1.20.1");
  test::install_vendor_version("1.16.5");
  test::make_instance("new", "1.20.1");
  Instance old = test::make_instance("old", "1.16.5");
  // Written in lower case on purpose: the name must find the account "Alex" whatever its case, and
  // it takes precedence over the selected account.
  old.account_username = "alex";
  ASSERT_TRUE(write_instance(old));
  for (auto id : {"new", "old"}) test::game_script(id, {"exit 0"});

  // The spaces around the address are trimmed and the port is split off, giving "mc.example.org"
  // and "25570" as separate arguments at the very end.
  EXPECT_EQ(launch(request("new", "server", " mc.example.org:25570 "), 1)["value"], "exited:0");
  Args a = game_args("new");
  EXPECT_EQ(Args(a.end() - 4, a.end()), (Args{"--server", "mc.example.org", "--port", "25570"}));
  EXPECT_EQ(arg_after(a, "--username"), "Steve");
  EXPECT_EQ(test::read_bytes(instance_game_dir("new") / "wrapper.txt"), "wrapped\n");

  // Without this the next check could read the record of the first launch.
  fs::remove(instance_game_dir("new") / "fakegame-argv.json");
  EXPECT_EQ(launch(request("new", "world", "My World"), 2)["value"], "exited:0");
  a = game_args("new");
  EXPECT_EQ(Args(a.end() - 2, a.end()), (Args{"--quickPlaySingleplayer", "My World"}));

  // A quick play the version does not support is dropped, and the game starts normally.
  EXPECT_EQ(launch(request("old", "world", "My World"), 3)["value"], "exited:0");
  a = game_args("old");
  EXPECT_FALSE(has_arg(a, "--quickPlaySingleplayer")) << "1.16.5 cannot open a world";
  EXPECT_EQ(arg_after(a, "--username"), "Alex") << "the instance names its own account";
}

TEST_F(LaunchGame, TokensNeverReachTheLog) {
  const std::string token = "ely-access-token-0123456789";
  Account ely{"elyby", "Elly", "0123456789abcdef", token, "ely-refresh-token-abcdef", false};
  settings_.accounts = {ely};
  // The agent jar is already in the data folder before the launch. The fake agent writes the
  // option it was given to fakegame-agent.txt, which shows that the server from services_ reached
  // it.
  fs::copy_file(test::fakeagent_jar(), data_dir() / "authlib-injector.jar");
  test::install_vendor_version("1.21.4");
  Instance inst = test::make_instance("main", "1.21.4");
  inst.pre_launch_command = "echo pre " + token;
  ASSERT_TRUE(write_instance(inst));
  // The token leaves the game by three routes here: standard output, standard error and the crash
  // report. The pre-launch command echoes it as a fourth.
  test::game_script("main", {"token", "err " + token, "crash token " + token, "exit 2"});
  EXPECT_EQ(launch(request("main"))["value"], "exited:2");
  Args a = game_args("main");
  EXPECT_EQ(arg_after(a, "--accessToken"), token) << "the game itself gets the token";
  EXPECT_EQ(test::read_bytes(instance_game_dir("main") / "fakegame-agent.txt"), "ely.test");
  EXPECT_EQ(arg_after(a, "--userType"), "msa") << "the agent's keys are fetched for this kind only";
  // Only the secret is replaced; the rest of the line still reaches the page.
  EXPECT_TRUE(host().event("log", [](const json& p) { return p["line"] == "[игра] token is <скрыто>"; }));
  EXPECT_TRUE(log_has("[pre-launch] pre <скрыто>"));
  // Looks at every message the host sent, not just log events. The token consists of letters,
  // digits and hyphens, which JSON does not escape, so a plain search of the dumped text would
  // find it.
  for (const auto& line : host().lines()) EXPECT_EQ(line.dump().find(token), std::string::npos) << line.dump();
  EXPECT_EQ(test::read_bytes(scratch_ / "host-err.txt").find(token), std::string::npos);
}

TEST_F(LaunchGame, AJavaThatCannotStart) {
  settings_.java_path = "/no/such/java";
  test::install_vendor_version("1.20.1");
  Instance inst = test::make_instance("main", "1.20.1");
  inst.pre_launch_command = "echo before";
  ASSERT_TRUE(write_instance(inst));
  // The bad path shows up only when the process is started, after the pre-launch command has run.
  // The reply carries the system's reason, and os error 2 is "no such file".
  json reply = launch(request("main"));
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["error"], "не удалось запустить процесс игры: No such file or directory (os error 2)");
  EXPECT_TRUE(log_has("[pre-launch] before"));
}

TEST_F(LaunchGame, TwoLaunchesAtOnceStartTwoGames) {
  test::install_vendor_version("1.20.1");
  test::make_instance("main", "1.20.1");
  test::game_script("main", {"log started", "exit 0"});
  // Both requests go out before either reply is read, so the second arrives without waiting for
  // the first to be answered.
  host().send(1, "launch_game", request("main"));
  host().send(2, "launch_game", request("main"));
  EXPECT_EQ((*host().reply(1, std::chrono::seconds(90)))["value"], "exited:0");
  EXPECT_EQ((*host().reply(2, std::chrono::seconds(90)))["value"], "exited:0");
  // Both games append to the same log in one folder, so two lines prove that neither launch was
  // refused or merged into the other.
  EXPECT_EQ(test::read_bytes(instance_game_dir("main") / "logs" / "latest.log"), "started\nstarted\n");
}

// The game's old log4j looks up "${...}" in the lines it logs (a chat line among them);
// the vendor's logging configuration turns that off. It is fetched once, checked, fetched
// again when it no longer matches, and a launch without it still starts the game.
TEST_F(LaunchGame, TheVendorsLoggingConfigurationIsFetchedCheckedAndPassed) {
  const std::string config = "<Configuration><!-- the vendor's --></Configuration>\n";
  test::FakeServer server;
  server.on("GET", "/log_configs/client-1.12.xml", test::Reply{.body = config});
  test::install_vendor_version("1.12.2");
  // The vendor's document is pointed at the fake server, with the digest and size worked out from
  // the text served there, so that a correct download passes the check.
  json doc = test::vendor_version("1.12.2");
  doc["logging"]["client"]["file"]["url"] = server.url("/log_configs/client-1.12.xml");
  doc["logging"]["client"]["file"]["sha1"] = digest_hex(DigestKind::sha1, config);
  doc["logging"]["client"]["file"]["size"] = config.size();
  test::put_version("1.12.2", doc);
  const fs::path file = assets_dir() / "log_configs" / "client-1.12.xml";
  // install_vendor_version has already put this file in place; removing it forces the first launch
  // to fetch.
  fs::remove(file);
  test::make_instance("main", "1.12.2");
  test::game_script("main", {"exit 0"});
  // The request leaves out the quick play keys altogether, which must work as well as sending
  // null. An empty result means the game ran without a logging configuration, while "<no game>"
  // means there was no record.
  auto launched_with = [&](int id) {
    json reply = launch({{"request", {{"version", "1.12.2"}, {"loader", "vanilla"}, {"instance_id", "main"}}}}, id);
    EXPECT_EQ(reply["value"], "exited:0") << reply.dump();
    auto record = test::game_record("main");
    return record ? (*record)["log_config"].get<std::string>() : std::string("<no game>");
  };

  EXPECT_EQ(launched_with(1), path_text(file));
  EXPECT_EQ(test::read_bytes(file), config);
  EXPECT_EQ(launched_with(2), path_text(file));
  EXPECT_EQ(server.count("GET", "/log_configs/client-1.12.xml"), 1u) << "a file in place is not fetched again";

  test::write_bytes(file, "<Configuration/>\n");  // changed on disk: the check fetches it anew
  EXPECT_EQ(launched_with(3), path_text(file));
  EXPECT_EQ(test::read_bytes(file), config);
  EXPECT_EQ(server.count("GET", "/log_configs/client-1.12.xml"), 2u);

  fs::remove(file);
  // The document still holds the old digest, so this body cannot match. The launch must discard
  // it, leave no file behind, log the reason and start the game without a configuration.
  server.on("GET", "/log_configs/client-1.12.xml", test::Reply{.body = "something else"});
  EXPECT_EQ(launched_with(4), "") << "no file that failed its check is passed";
  EXPECT_FALSE(fs::exists(file));
  const auto lines = log_lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return starts(l, "не удалось скачать настройки журнала игры: ");
  }));
}

TEST_F(LaunchGame, MissingVersionIsInstalledFirst) {
  test::FakeServer server;
  test::FakeWorld world(server.base(), {.asset_objects = 50});
  world.serve(server);
  // Kept in a named variable because items() only refers to its json object; a temporary inside
  // the range-for would be destroyed before the first pass.
  const json world_services = world.services();
  // The addresses have to be merged before launch() starts the host, which reads them from the
  // services file.
  for (const auto& [name, value] : world_services.items()) services_[name] = value;
  test::make_instance("main", test::FakeWorld::MODERN);
  json reply = launch(request("main"));
  // The world's client jar is no game: Java starts and ends at once.
  EXPECT_EQ(reply["value"], "exited:1") << reply.dump();
  EXPECT_TRUE(version_installed(test::FakeWorld::MODERN));
  EXPECT_TRUE(log_has("устанавливаю версию 1.20.1..."));
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

TEST_F(LaunchGame, JavaMajorThroughTheHost) {
  // These two versions have documents in the home; the other ids are judged by name alone. A
  // numeric majorVersion is used as it stands, while the text "17" is not accepted, and "as-text"
  // falls back to 8.
  test::put_version("modern-25", {{"id", "modern-25"}, {"javaVersion", {{"majorVersion", 25}}}});
  test::put_version("as-text", {{"id", "as-text"}, {"javaVersion", {{"majorVersion", "17"}}}});
  // Release ids step from 8 to 16 at 1.17, to 17 by 1.18 and to 21 at 1.20.5; a suffix such as
  // "-pre1" does not matter. A fabric-loader id is judged by the game version at its end, so
  // "fabric-loader-0.14.21-1.20.1" gives 17. Ids with no readable release, snapshots and neoforge
  // among them, give 8.
  const std::pair<const char*, int> cases[] = {
      {"1.16.5", 8},
      {"1.17.1", 16},
      {"1.18.2", 17},
      {"1.20.4", 17},
      {"1.20.5", 21},
      {"1.21", 21},
      {"1.20.6", 21},
      {"24w14a", 8},
      {"rd-132211", 8},
      {"b1.7.3", 8},
      {"1.20.5-pre1", 21},
      {"neoforge-20.4.80", 8},
      {"fabric-loader-0.11.2-1.16.5", 8},
      {"fabric-loader-0.14.21-1.20.1", 17},
      {"modern-25", 25},
      {"as-text", 8},
  };
  int id = 100;
  for (const auto& [version, major] : cases) host().send(++id, "java_major", {{"version", version}});
  // The first loop sent ids 101 to 116 without waiting. Starting again from 100 pairs each reply
  // with its case in the same order.
  id = 100;
  for (const auto& [version, major] : cases) {
    auto reply = host().reply(++id);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["value"], major) << version;
  }
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// Loader versions installed through the real installers from the fake world; the game's
// classes come from the game version they inherit from.
class LoaderLaunch : public LaunchGame {
 protected:
  // Call this before the first launch, since it adds the world's addresses to services_. The
  // loaders are added to the world before it is served, and world_ is a member so that it outlives
  // this call.
  void serve_loaders(const std::function<void(test::FakeLoaders&)>& add,
                     test::FakeWorldOptions options = {.asset_objects = 50}) {
    world_ = std::make_unique<test::FakeWorld>(server_.base(), std::move(options));
    test::FakeLoaders loaders(*world_);
    add(loaders);
    world_->serve(server_);
    const json world_services = world_->services();
    for (const auto& [name, value] : world_services.items()) services_[name] = value;
  }
  test::FakeServer server_;
  std::unique_ptr<test::FakeWorld> world_;
};

TEST_F(LoaderLaunch, FabricRunsOnItsGameVersionsJar) {
  // The instance names the loader but no loader version. With 0.15.0 the only one on offer, the
  // jar name on the class path is predictable.
  serve_loaders([](test::FakeLoaders& l) { l.fabric("1.20.1", {"0.15.0"}); });
  test::install_vendor_version("1.20.1");
  test::make_instance("main", "1.20.1", "fabric");
  test::game_script("main", {"exit 0"});
  EXPECT_EQ(launch(request("main"))["value"], "exited:0");
  auto record = test::game_record("main");
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["main"], "net.fabricmc.loader.impl.launch.knot.KnotClient");
  const std::string cp = (*record)["class_path"];
  // The leading colon requires other entries before the game's jar, so a class path made of that
  // jar alone would fail.
  EXPECT_TRUE(cp.ends_with(":" + path_text(version_jar_path("1.20.1")))) << cp;
  EXPECT_NE(cp.find("fabric-loader-0.15.0.jar"), std::string::npos) << cp;
}

TEST_F(LoaderLaunch, LegacyForgeRunsThroughTheLaunchWrapper) {
  serve_loaders([](test::FakeLoaders& l) {
    // The version has to be listed as well as have an installer: the launch picks it from the
    // list, then runs that installer.
    l.forge_versions({test::FakeLoaders::LEGACY_FORGE});
    l.forge_installer(test::FakeLoaders::LEGACY_FORGE, l.legacy_forge_installer());
  });
  test::install_vendor_version("1.7.10");
  test::make_instance("main", "1.7.10", "forge");
  test::game_script("main", {"exit 0"});
  EXPECT_EQ(launch(request("main"))["value"], "exited:0");
  auto record = test::game_record("main");
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["main"], "net.minecraft.launchwrapper.Launch");
  const Args args = (*record)["args"].get<Args>();
  EXPECT_EQ(arg_after(args, "--tweakClass"), "cpw.mods.fml.common.launcher.FMLTweaker");
  EXPECT_TRUE(std::string((*record)["class_path"]).ends_with(":" + path_text(version_jar_path("1.7.10"))));
}

// The Forge install lays down the loader's document alone; on a fresh home the launch
// installs the game version it inherits from, whose jar (here the fake game) runs it.
TEST_F(LoaderLaunch, LegacyForgeOnAFreshHomeGetsItsGameVersionInstalled) {
  serve_loaders(
      [](test::FakeLoaders& l) {
        l.forge_versions({test::FakeLoaders::LEGACY_FORGE});
        l.forge_installer(test::FakeLoaders::LEGACY_FORGE, l.legacy_forge_installer());
      },
      {.asset_objects = 50, .client_jar = test::read_bytes(test::fakegame_jar())});
  const std::string game = test::FakeWorld::OLDEST;
  test::make_instance("main", game, "forge");
  test::game_script("main", {"exit 0"});
  EXPECT_EQ(launch(request("main"))["value"], "exited:0");
  EXPECT_TRUE(version_installed(game));
  auto lines = log_lines();
  // The line goes on with the Forge version, so only its beginning is compared.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return starts(l, "предустанавливаю Minecraft " + game + " для forge-");
  }));
  auto record = test::game_record("main");
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["main"], "net.minecraft.launchwrapper.Launch");
  EXPECT_TRUE(std::string((*record)["class_path"]).ends_with(":" + path_text(version_jar_path(game))));
}

// A parent that no install can provide leaves the version to run on what it has.
TEST_F(LoaderLaunch, AParentThatCannotBeInstalledIsLoggedAndTheLaunchGoesOn) {
  // No loaders are added; the world is needed only for its manifest, in which the parent is not
  // found.
  serve_loaders([](test::FakeLoaders&) {});
  test::install_vendor_version("1.20.1");
  // The copy keeps the main class, libraries and arguments of 1.20.1, so the custom version is
  // complete without its parent.
  json doc = json::parse(test::read_bytes(version_json_path("1.20.1")));  // as installed
  doc["id"] = "custom-1";
  doc["inheritsFrom"] = "no-such-version";
  test::put_version("custom-1", doc);
  // copy_file creates no folders, so it has to follow put_version, which makes the version's
  // folder.
  fs::copy_file(test::fakegame_jar(), version_jar_path("custom-1"));
  test::make_instance("main", "custom-1");
  test::game_script("main", {"exit 0"});
  EXPECT_EQ(launch(request("main"))["value"], "exited:0");
  EXPECT_TRUE(log_has("предустанавливаю Minecraft no-such-version для custom-1..."));
  EXPECT_TRUE(
      log_has("не удалось установить Minecraft no-such-version: версия no-such-version не найдена в манифесте"));
  EXPECT_TRUE(
      std::string((*test::game_record("main"))["class_path"]).ends_with(path_text(version_jar_path("custom-1"))));
}

// A runtime whose bin/java notes where the game ran under, then hands over to the real Java.
std::string noting_java_runtime() {
  // $0 is the path the script was started by, and the relative file lands in the game folder. The
  // exec passes the arguments on and lets the real Java's exit code through.
  const std::string script =
      "#!/bin/sh\necho \"$0\" > ran-under.txt\nexec '" + test::system_java().string() + "' \"$@\"\n";
  // The mode matters: bin/java must still be executable after unpacking. The top folder of the
  // archive stays in the installed path that the test below expects.
  return test::make_archive({{.name = "jdk-17.0.8+7-jre/", .kind = test::ArchiveEntry::folder, .mode = 0755},
                             {.name = "jdk-17.0.8+7-jre/bin/java", .data = script, .mode = 0755}});
}

TEST_F(LaunchGame, AutomaticJavaIsDownloadedOnceAndTheGameRunsUnderIt) {
  test::FakeServer server;
  test::FakeAdoptium adoptium(server, noting_java_runtime(),
                              fs::path(KIVO_TESTDATA_DIR) / "adoptium/versions/java20.json");
  services_["ADOPTIUM_LATEST_URL"] = adoptium.latest_url();
  settings_.java_auto = true;
  test::install_vendor_version("1.20.1");
  test::make_instance("main", "1.20.1");
  test::game_script("main", {"exit 0"});
  const fs::path java = runtime_dir() / "jre-17/jdk-17.0.8+7-jre/bin/java";

  EXPECT_EQ(launch(request("main"), 1)["value"], "exited:0");
  EXPECT_TRUE(log_has("обеспечиваю Java 17..."));
  EXPECT_TRUE(log_has("скачиваю Java 17..."));
  EXPECT_EQ(test::read_bytes(instance_game_dir("main") / "ran-under.txt"), path_text(java) + "\n");

  // Removed so that the second check can pass only if the second launch writes the file again.
  fs::remove(instance_game_dir("main") / "ran-under.txt");
  EXPECT_EQ(launch(request("main"), 2)["value"], "exited:0");
  EXPECT_EQ(test::read_bytes(instance_game_dir("main") / "ran-under.txt"), path_text(java) + "\n");
  EXPECT_EQ(adoptium.archive_downloads(), 1u) << "the second launch finds the runtime";
}

TEST_F(LaunchGame, ANamedJavaOfAnotherMajorIsWarnedAboutAndStillUsed) {
  // The mismatch of 17 against 21 leads to a warning that suggests automatic Java, not to a
  // refusal. The fake game runs under 17, so the launch still ends with code 0.
  settings_.java_path = test::system_java().string();  // Java 17
  test::install_vendor_version("1.21.4");              // its metadata asks for 21
  test::make_instance("main", "1.21.4");
  test::game_script("main", {"exit 0"});
  EXPECT_EQ(launch(request("main"))["value"], "exited:0");
  EXPECT_TRUE(log_has("Java 17.x не подходит для 1.21.4 (нужна 21.x) — лучше включить авто-Java."));
}

}  // namespace
}  // namespace kivo
