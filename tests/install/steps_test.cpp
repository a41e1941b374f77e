// The install as named steps over one context: stops between steps and inside transfers,
// the one bound on transfers for two installs at once, the trace of a failing step, and
// steps run alone.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/poll.hpp"

#include "core/paths.hpp"
#include "install/installers.hpp"
#include "install/vanilla_steps.hpp"
#include "world_fixture.hpp"

namespace kivo {
namespace {

using test::eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeServer;
using test::FakeWorld;
using test::RecordedRequest;
using test::Reply;

// Hidden temporary siblings and every file below `root`.
std::vector<std::string> hidden_below(const fs::path& root) {
  // Errors end the walk instead of throwing. A root that does not exist yet gives an empty list,
  // and so the SlowJar test can poll a folder while an install is still changing it.
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename().string().starts_with(".")) out.push_back(it->path().string());
  }
  return out;
}

// Lines of one context's trace, from any thread.
struct TraceLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink keeps a pointer to this object, so the TraceLines must outlive the last call made
  // through the context that holds the sink.
  LogSink sink() {
    return [this](std::string line) {
      std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
    };
  }
  // Hands out a copy made under the lock, so a line added later cannot change what a test is
  // comparing.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

const std::string STOPPED(WORK_STOPPED_TEXT);

class SlowObjects : public test::SlowWorldTest {
 protected:
  // Counts distinct hashes, not asset names. Objects are stored by hash, so two names with one
  // hash give one file and one step of progress.
  std::size_t unique_objects() const {
    std::set<std::string> hashes;
    const Json& doc = world.version(FakeWorld::MODERN);
    for (const auto& [name, object] : world.asset_index(doc["assetIndex"]["id"])["objects"].items()) {
      hashes.insert(object["hash"].get<std::string>());
    }
    return hashes.size();
  }
};

TEST_F(SlowObjects, TwoInstallsAtOnceShareEightTransfers) {
  // The manifest and the version document are metadata requests, outside the transfer
  // slots: one install may fetch them while the other's objects hold all eight.
  const std::string manifest_path =
      world.services()["VERSION_MANIFEST_URL"].get<std::string>().substr(world.base().size());
  const std::string version_path = world.version_path(FakeWorld::MODERN);
  // Both paths are captured by copy, so the filter does not depend on this function's local
  // strings.
  server.count_in_flight_only(
      [=](const RecordedRequest& r) { return r.path != manifest_path && r.path != version_path; });
  // Everything one install reports, kept apart from the other's. The atomics make it impossible to
  // copy or move, so the loop below works through pointers.
  struct Run {
    test::LogLines log;
    std::atomic<std::int64_t> last{0}, maximum{0};
    WorkContext context;
  };
  Run a, b;
  for (auto [run, folder] : {std::pair{&a, "a"}, std::pair{&b, "b"}}) {
    run->context = context(run->log.sink());
    // Separate roots keep either install from finding the other's files on disk, so both have the
    // full set of objects to transfer.
    run->context.root = data_dir() / folder;
    // Only the latest report is kept. The members are atomic because the installs run on other
    // threads while the test owns the values.
    run->context.progress = [run](const ProgressPayload& p) {
      run->last = p.value;
      run->maximum = p.maximum;
    };
  }
  // If an assertion below returns early, the destructors of these futures wait for their threads.
  // The runs are declared before them and so are still alive when an install writes its last line.
  auto first = std::async(std::launch::async, [&] { return install_vanilla(a.context, FakeWorld::MODERN); });
  auto second = std::async(std::launch::async, [&] { return install_vanilla(b.context, FakeWorld::MODERN); });
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(second.get());
  // With a limit counted per install, the two together could go past the permits. The bound has to
  // be one for the whole process.
  EXPECT_LE(server.max_in_flight(), DOWNLOAD_PERMITS);
  // Without this lower limit the check above would also pass if the transfers ran strictly one
  // after another.
  EXPECT_GE(server.max_in_flight(), 2u);
  for (Run* run : {&a, &b}) {
    EXPECT_EQ(run->log.lines(),
              (std::vector<std::string>{"версия 1.20.1: скачиваю jar...", "скачиваю ресурсы...", "ассеты загружены",
                                        "скачиваю библиотеки...", "распаковываю natives..."}));
    EXPECT_EQ(test::tree(assets_dir(run->context.root) / "objects").size(), unique_objects());
    // The last report has to equal the maximum, and the maximum has to be the number of distinct
    // objects, so a shared hash must not be counted twice.
    EXPECT_EQ(run->last.load(), run->maximum.load());
    EXPECT_EQ(run->maximum.load(), static_cast<std::int64_t>(unique_objects()));
  }
}

TEST_F(SlowObjects, AStopInsideTheObjectsEndsTheInstallAndLeavesNoPartFile) {
  std::stop_source stop;
  WorkContext ctx = context(log.sink());
  ctx.stop = stop.get_token();
  ctx.progress = [&](const ProgressPayload& p) {
    // The request comes from inside the progress callback, so it arrives while the asset-objects
    // step is running and not between two steps.
    if (p.value == 5) stop.request_stop();
  };
  TraceLines trace;
  ctx.trace = trace.sink();
  auto st = install_vanilla(ctx, FakeWorld::MODERN);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), STOPPED);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"версия 1.20.1: скачиваю jar...", "скачиваю ресурсы..."}));
  // The single trace line names the step that was cut short. A stop noticed between steps is
  // worded "stopped before step" instead, as the next test shows.
  EXPECT_EQ(trace.taken(), std::vector<std::string>{"install 1.20.1: stopped in step asset-objects (операция "
                                                    "остановлена)"});
  EXPECT_EQ(hidden_below(data_dir()), std::vector<std::string>{});
  // Five objects were reported done before the stop, so at least five files stay. Others in flight
  // may still finish, which is why the test checks a range, but the full set must not be reached.
  auto objects = test::tree(assets_dir() / "objects");
  EXPECT_GE(objects.size(), 5u);
  EXPECT_LT(objects.size(), unique_objects());
  // The libraries step follows asset-objects, so its folder must not have been created.
  EXPECT_FALSE(fs::exists(libraries_dir()));
  EXPECT_TRUE(version_installed(FakeWorld::MODERN)) << "the version JSON came before the stop";
}

TEST_F(SlowObjects, AStopBetweenStepsRunsNoLaterStep) {
  // The real steps with one of the test's own put in after the version JSON.
  std::stop_source stop;
  Steps<VanillaState> steps = vanilla_install_steps();
  // Index 5 lies after manifest, version-entry, version-metadata, client-jar and version-json (0
  // to 4) and before asset-index. The added step itself succeeds, so it is run_steps that must
  // notice the stop before it starts the next step. A change in the step order means changing this
  // index too.
  steps.insert(steps.begin() + 5, Step<VanillaState>{"stop", [&](const WorkContext&, VanillaState&) -> Status {
                                                       stop.request_stop();
                                                       return {};
                                                     }});
  WorkContext ctx = context(log.sink());
  ctx.stop = stop.get_token();
  TraceLines trace;
  ctx.trace = trace.sink();
  VanillaState state{.version = FakeWorld::MODERN};
  // The steps are run directly under the label "install", so the trace line below carries no
  // version, unlike the lines from install_vanilla.
  EXPECT_EQ(run_steps(ctx, "install", steps, state), WorkContext::stop_failure());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"версия 1.20.1: скачиваю jar..."});
  EXPECT_EQ(trace.taken(), std::vector<std::string>{"install: stopped before step asset-index"});
  EXPECT_TRUE(version_installed(FakeWorld::MODERN));
  // The asset-index step never began: it logged no line and made no folder.
  EXPECT_FALSE(fs::exists(assets_dir()));
}

// A one-version world of the test's own whose client jar comes slowly.
class SlowJar : public ::testing::Test {
 protected:
  SlowJar() {
    server.on("GET", "/m.json",
              Reply::json({{"versions", Json::array({{{"id", "v"}, {"url", server.url("/v.json")}}})}}));
    server.on("GET", "/v.json",
              Reply::json({{"id", "v"}, {"downloads", {{"client", {{"url", server.url("/c.jar")}}}}}}));
    // 256 KiB sent 1024 bytes at a time makes 256 pieces. With a 20 ms pause for each, the
    // transfer lasts about five seconds, long enough to be stopped midway.
    server.on("GET", "/c.jar", Reply::bytes(std::string(256 * 1024, 'j')).slow(1024, 20ms));
    scope.services.set("VERSION_MANIFEST_URL", server.url("/m.json"));
  }
  test::NetScope scope;
  FakeServer server;
  test::LogLines log;
};

TEST_F(SlowJar, AStopInsideATransferRemovesItsTemporaryFile) {
  std::stop_source stop;
  WorkContext ctx = test::install_context(log.sink());
  ctx.stop = stop.get_token();
  ctx.trace = {};
  // The install blocks until it ends, so it needs its own thread while the test watches the disk.
  auto install = std::async(std::launch::async, [&] { return install_vanilla(ctx, "v"); });
  const fs::path folder = versions_dir() / "v";
  // Waiting for the temporary file puts the stop inside the transfer. A stop requested sooner
  // could be caught before the client-jar step and would test something else.
  ASSERT_TRUE(eventually([&] { return !hidden_below(folder).empty(); })) << "the jar's temporary file appears";
  stop.request_stop();
  ASSERT_EQ(install.wait_for(10s), std::future_status::ready);
  auto st = install.get();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), STOPPED);
  EXPECT_EQ(hidden_below(data_dir()), std::vector<std::string>{});
  // Neither the jar nor the version JSON may be there, since version-json comes after client-jar.
  EXPECT_FALSE(fs::exists(version_jar_path("v")));
  EXPECT_FALSE(version_installed("v"));
}

// A one-version world of the test's own with one failing address.
TEST(InstallTrace, AFailingStepIsNamedOnTheTrace) {
  struct Case {
    const char* what;
    std::string version;
    std::string broken;  // the path answered 404
    std::string step;
    // A value starting with "/" is a path, and the server's address is put before it when the
    // expected text is built. Other values are compared as they stand.
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"the manifest", "v", "/m.json", "manifest", "/m.json"},
      {"no such version", "w", "", "version-entry", "версия w не найдена в манифесте"},
      {"the metadata", "v", "/v.json", "version-metadata", "/v.json"},
      {"the client jar", "v", "/c.jar", "client-jar", "/c.jar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own scope and server, so a path broken in one case answers normally in
    // the next.
    test::NetScope scope;
    FakeServer server;
    server.on("GET", "/m.json",
              Reply::json({{"versions", Json::array({{{"id", "v"}, {"url", server.url("/v.json")}}})}}));
    server.on("GET", "/v.json",
              Reply::json({{"id", "v"}, {"downloads", {{"client", {{"url", server.url("/c.jar")}}}}}}));
    server.on("GET", "/c.jar", Reply::bytes("jar"));
    // Registered last, so that the 404 takes the place of the good reply set above for the same
    // path. An empty path leaves every address working, as the "no such version" case needs.
    if (!c.broken.empty()) server.on("GET", c.broken, Reply::status_only(404));
    scope.services.set("VERSION_MANIFEST_URL", server.url("/m.json"));
    TraceLines trace;
    WorkContext ctx = test::install_context();
    ctx.trace = trace.sink();
    auto st = install_vanilla(ctx, c.version);
    ASSERT_FALSE(st);
    const std::string expected_start = c.error_start.starts_with("/") ? server.url(c.error_start) : c.error_start;
    EXPECT_TRUE(st.error().starts_with(expected_start)) << st.error();
    // Comparing the whole list also shows that the steps before the failing one leave no trace.
    // For the client jar the line is "install v: step client-jar failed: " followed by the
    // returned error.
    EXPECT_EQ(trace.taken(),
              std::vector<std::string>{"install " + c.version + ": step " + c.step + " failed: " + st.error()});
  }
}

TEST(InstallTrace, AnAssetIndexThatFailsGoesOnAndIsTraced) {
  test::NetScope scope;
  FakeServer server;
  server.on("GET", "/m.json",
            Reply::json({{"versions", Json::array({{{"id", "v"}, {"url", server.url("/v.json")}}})}}));
  // The document has no "downloads", so the client-jar step logs nothing and the asset lines come
  // first in the log.
  server.on("GET", "/v.json",
            Reply::json({{"id", "v"}, {"assetIndex", {{"id", "7"}, {"url", server.url("/i.json")}}}}));
  scope.services.set("VERSION_MANIFEST_URL", server.url("/m.json"));
  TraceLines trace;
  test::LogLines log;
  WorkContext ctx = test::install_context(log.sink());
  ctx.trace = trace.sink();
  ASSERT_TRUE(install_vanilla(ctx, "v"));
  auto lines = trace.taken();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("install v: step asset-index failed, going on: " + server.url("/i.json")))
      << lines[0];
  EXPECT_EQ(log.lines()[1], "не удалось скачать индекс ассетов: " + lines[0].substr(lines[0].find(server.url("/"))));
}

TEST(InstallSteps, RunAlone) {
  test::NetScope scope;
  FakeServer server;
  test::LogLines log;
  const WorkContext ctx = test::install_context(log.sink());

  // The first "b" has no url, so the search must pass over it and take the second one.
  VanillaState entry{.version = "b", .manifest = Json::parse(R"({"versions":[{"id":"a","url":"u-a"},{"id":"b"},
                                                                      {"id":"b","url":"u-b"}]})")};
  ASSERT_TRUE(vanilla::find_version_entry(ctx, entry));
  EXPECT_EQ(entry.metadata_url, "u-b");

  // "assets" as a text names the legacy index, read only when it is on disk.
  VanillaState assets{.version = "v", .doc = Json{{"assets", "1.7"}}};
  // The legacy index is not on disk yet. The step still succeeds and leaves asset_index empty.
  ASSERT_TRUE(vanilla::fetch_asset_index(ctx, assets));
  EXPECT_FALSE(assets.asset_index);
  test::write_bytes(assets_dir() / "indexes" / "legacy.json", R"({"objects":{}})");
  ASSERT_TRUE(vanilla::fetch_asset_index(ctx, assets));
  EXPECT_EQ(assets.asset_index, assets_dir() / "indexes" / "legacy.json");
  ASSERT_TRUE(vanilla::fetch_asset_objects(ctx, assets));
  // The first text appears twice because fetch_asset_index ran twice. The last line comes from the
  // objects step, which had an empty index to work through.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"скачиваю ресурсы...", "скачиваю ресурсы...", "ассеты загружены"}));
  EXPECT_EQ(server.request_count(), 0u);

  // A damaged index is the step's failure, without a line.
  test::write_bytes(assets_dir() / "indexes" / "legacy.json", "{");
  // The state still holds the path, and the step reads the file again, so the damage done after
  // the first run is seen.
  auto damaged = vanilla::fetch_asset_objects(ctx, assets);
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().find("legacy.json"), std::string::npos) << damaged.error();
  EXPECT_EQ(log.lines().size(), 3u);

  std::vector<std::string_view> names;
  for (const auto& step : vanilla_install_steps()) names.push_back(step.name);
  // The order matters to other tests: the inserted stop step relies on its index, and the trace
  // tests rely on these names.
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"manifest", "version-entry", "version-metadata", "client-jar",
                                           "version-json", "asset-index", "asset-objects", "libraries", "natives"}));
}

}  // namespace
}  // namespace kivo
