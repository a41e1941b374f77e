// The Java choice with the runtime service faked on 127.0.0.1: a managed runtime found
// or downloaded (tar.gz with a real Java inside, or the Windows ZIP form), every failure a
// line and a fallback that leaves the runtime folder and the temporary folder as they
// were, two launches at once, a stop, and the check of a Java the user named.
#include "launch/java_runtime.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "launch/java.hpp"
#include "platform/process.hpp"
#include "support/fake_java.hpp"
#include "support/net_fixture.hpp"
#include "support/poll.hpp"
#include "support/temp_dir.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Creates the missing parent folders first, since an ofstream does not, and opens in binary mode
// so the bytes land unchanged.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Collects the names directly inside a folder, without descending. The error code overload turns a
// folder that cannot be read into an empty set, so an empty result alone does not prove that the
// folder exists.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// Gives each test a fake runtime service, a private temporary folder and a log it can read back.
// The tests drive the real choice through context() and settings(), then compare the log, the
// folders and the fake's request counts.
class JavaRuntime : public test::NetTest {
 protected:
  JavaRuntime()
      : adoptium_(server, test::fake_java_runtime(), fs::path(KIVO_TESTDATA_DIR) / "adoptium/versions/java20.json") {
    // From here on the code under test asks the fake for its listing. A test that needs another
    // address sets the same name again.
    scope.services.set("ADOPTIUM_LATEST_URL", adoptium_.latest_url());
  }

  // The context keeps the address of the facts, not a copy, so they must outlive the call it is
  // passed to. Its log function also refers to this fixture, so the work must end before the test
  // does.
  WorkContext context(const PlatformFacts& facts = linux_facts(), std::stop_token stop = {}) {
    return WorkContext{.facts = &facts,
                       .log =
                           [this](std::string line) {
                             // Two launches may log at the same moment from their own threads, as
                             // the concurrent tests do.
                             std::lock_guard lock(mutex_);
                             lines_.push_back(std::move(line));
                           },
                       .trace = [](std::string) {},
                       .stop = std::move(stop)};
  }
  // Returns the lines since the last call and empties the list, so a second launch in the same
  // test is compared alone.
  Lines lines() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }
  static AppConfig settings(bool java_auto, std::string java_path = {}) {
    AppConfig c;
    c.java_auto = java_auto;
    c.java_path = std::move(java_path);
    return c;
  }
  fs::path runtime(std::int32_t major) const { return runtime_dir() / ("jre-" + std::to_string(major)); }

  test::TempDir tmp_;
  // Declared after tmp_ because members are built in that order and this one needs the folder's
  // path. It sends temporary files to a folder the test can list.
  test::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
  test::FakeAdoptium adoptium_;
  std::mutex mutex_;
  Lines lines_;
};

TEST_F(JavaRuntime, AFilledRuntimeFolderIsUsedWithoutARequest) {
  // The file is a single letter and could not run, so finding it is a search by place and name,
  // without starting it.
  write_file(runtime(21) / "jdk-21.0.3+9-jre/bin/java.exe", "x");
  auto java = ensure_java(context(windows_facts()), settings(true), "1.20.5");
  EXPECT_EQ(java, runtime(21) / "jdk-21.0.3+9-jre/bin/java.exe");
  EXPECT_EQ(lines(), (Lines{"обеспечиваю Java 21..."}));

  // With no java.exe beside it, javaw.exe is accepted too.
  write_file(runtime(17) / "bin/javaw.exe", "x");
  EXPECT_EQ(ensure_java(context(windows_facts()), settings(true), "1.20.1"), runtime(17) / "bin/javaw.exe");
  // Both calls were answered from disk, so the service was not asked even for a listing.
  EXPECT_EQ(adoptium_.listing_requests(), 0u);
}

TEST_F(JavaRuntime, AMissingRuntimeIsDownloadedCheckedUnpackedAndRuns) {
  auto java = ensure_java(context(), settings(true), "1.20.1");
  ASSERT_TRUE(java);
  // The major in the path comes from the game version, and the rest from the folder inside the
  // archive. The listing is a Java 20 document, which is why the archive's link below names
  // another version than the folder does.
  EXPECT_EQ(*java, runtime(17) / "jdk-17.0.8+7-jre/bin/java");
  EXPECT_EQ(lines(), (Lines{"обеспечиваю Java 17...", "скачиваю Java 17..."}));

  // The service was asked for this system's runtime, and the archive fetched once.
  auto requests = server.requests();
  // One request for the listing and one for the archive, in that order, as the second address
  // comes from the first reply.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v3/assets/latest/17/hotspot");
  EXPECT_EQ(requests[0].query, "architecture=x64&heap_size=normal&image_type=jre&os=linux&vendor=eclipse");
  EXPECT_EQ(requests[1].path, "/binaries/OpenJDK20U-jre_x64_linux_hotspot_20.0.2_9.tar.gz");

  // A real Java, executable bits kept; nothing left in the temporary folder or beside
  // the runtime folder.
  EXPECT_EQ(named_java_major(*java), 17);
  struct stat st {};
  // The tool beside java is looked at as well, to show that the mode survives for a file the
  // launcher itself does not start.
  ASSERT_EQ(::stat((runtime(17) / "jdk-17.0.8+7-jre/bin/tool").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  EXPECT_EQ(names_in(tmp_.path()), std::set<std::string>{});
  // Nothing but the finished runtime may stay here, so a lock or a half-unpacked folder would fail
  // this line.
  EXPECT_EQ(names_in(runtime_dir()), std::set<std::string>{"jre-17"});

  // The next launch finds it.
  EXPECT_EQ(ensure_java(context(), settings(true), "1.20.1"), java);
  EXPECT_EQ(lines(), (Lines{"обеспечиваю Java 17..."}));
  // Still one after two launches, so the second answer came from the folder on disk.
  EXPECT_EQ(adoptium_.archive_downloads(), 1u);
}

TEST_F(JavaRuntime, TheWindowsFormAsksForAZipAndFindsJavaExe) {
  // Replaces the archive that the constructor set up, since the Windows facts expect a ZIP with
  // java.exe inside.
  adoptium_.serve_archive(test::fake_java_runtime("jdk-21.0.3+9-jre", test::ArchiveFormat::zip));
  auto java = ensure_java(context(windows_facts()), settings(true), "1.21.4");
  EXPECT_EQ(java, runtime(21) / "jdk-21.0.3+9-jre/bin/java.exe");
  EXPECT_EQ(server.requests().at(0).query,
            "architecture=x64&heap_size=normal&image_type=jre&os=windows&vendor=eclipse");
  EXPECT_EQ(server.requests().at(1).path, "/binaries/OpenJDK20U-jre_x64_windows_hotspot_20.0.2_9.zip");
}

TEST_F(JavaRuntime, ARuntimeFolderWithoutJavaIsReplacedWhole) {
  // The folder exists and is not empty, but holds no java, so it must not pass for an installed
  // runtime.
  write_file(runtime(17) / "half/left-over.txt", "from an older attempt");
  ASSERT_TRUE(ensure_java(context(), settings(true), "1.18.2"));
  // The old half folder is gone: the new content takes the folder's place and is not merged into
  // it.
  EXPECT_EQ(names_in(runtime(17)), std::set<std::string>{"jdk-17.0.8+7-jre"});
}

// One way for the download to go wrong. arrange changes the fake after the fixture has set it up
// for success, and the expected line is given by its start and, where its middle varies, by its
// end.
struct FailureCase {
  std::string name;
  std::function<void(test::FakeServer&, test::FakeAdoptium&)> arrange;
  std::string line_start;  // of the line after the two opening ones
  std::string line_end = "";
};

class JavaRuntimeFailure : public JavaRuntime, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(JavaRuntimeFailure, IsOneLineAndFallsBackLeavingNothingBehind) {
  GetParam().arrange(server, adoptium_);
  // Automatic choice is on and a path is named too, so the path serves as the fallback. It is
  // trimmed of its spaces and need not exist for this.
  auto java = ensure_java(context(), settings(true, "  /opt/own/java  "), "1.20.1");
  EXPECT_EQ(java, fs::path("/opt/own/java")) << "the named Java is the fallback";
  auto got = lines();
  // Two opening lines and one for the failure, so an error may be neither swallowed nor reported
  // twice.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "обеспечиваю Java 17...");
  EXPECT_EQ(got[1], "скачиваю Java 17...");
  EXPECT_TRUE(got[2].starts_with(GetParam().line_start)) << got[2];
  EXPECT_TRUE(got[2].ends_with(GetParam().line_end)) << got[2];
  // The folder for the major remains but is empty. The search finds no java in it, so it does not
  // block a later attempt.
  EXPECT_EQ(names_in(runtime_dir()), std::set<std::string>{"jre-17"});
  EXPECT_EQ(names_in(runtime(17)), std::set<std::string>{}) << "the runtime folder is as it was";
  EXPECT_EQ(names_in(tmp_.path()), std::set<std::string>{}) << "no temporary archive stays";
}

// The first half of a good archive, so its header is valid and the fault shows only while
// unpacking. The case that uses it expects the gzip error and not a checksum mismatch, so the
// listing must publish the checksum of these cut bytes.
std::string half_runtime() {
  std::string bytes = test::fake_java_runtime();
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// The shared opening of the failure lines; each case adds the cause that should follow it.
const std::string FAILED = "не удалось авто-установить Java: ";

// The name of a case becomes part of its test's name, so names must be unique and use letters,
// digits or underscores. A new failure needs just another entry here, as the checks on lines and
// folders are shared.
INSTANTIATE_TEST_SUITE_P(
    Cases, JavaRuntimeFailure,
    ::testing::Values(
        FailureCase{"ListingFails",
                    [](test::FakeServer& s, test::FakeAdoptium&) {
                      // The expected text stops at the colon, because what follows is a port that
                      // may differ between runs.
                      s.on("GET", "/v3/assets/latest/17/hotspot", test::Reply::status_only(500));
                    },
                    FAILED + "не удалось получить список релизов Java: http://127.0.0.1:"},
        FailureCase{"NoLink", [](test::FakeServer&, test::FakeAdoptium& a) { a.publish_no_link(); },
                    FAILED + "Adoptium не вернул ссылку на архив Java"},
        FailureCase{"NoChecksum", [](test::FakeServer&, test::FakeAdoptium& a) { a.publish_checksum(std::nullopt); },
                    FAILED + "Adoptium не вернул контрольную сумму архива Java"},
        FailureCase{
            "WrongChecksum", [](test::FakeServer&, test::FakeAdoptium& a) { a.publish_checksum(std::string(64, 'a')); },
            FAILED + "контрольная сумма архива Java не совпадает: ожидалась " + std::string(64, 'a') + ", получена "},
        FailureCase{"DamagedArchive", [](test::FakeServer&, test::FakeAdoptium& a) { a.serve_archive(half_runtime()); },
                    FAILED + "truncated gzip input"},
        FailureCase{"NoJavaInside",
                    [](test::FakeServer&, test::FakeAdoptium& a) {
                      // A sound archive with an executable in bin, but under another name, so
                      // unpacking succeeds and the search afterwards fails.
                      a.serve_archive(test::make_archive({{.name = "jdk/bin/other", .data = "x", .mode = 0755}}));
                    },
                    FAILED + "в скачанном архиве Java нет java"},
        FailureCase{"TransferCut",
                    [](test::FakeServer& s, test::FakeAdoptium&) {
                      // The reply has 100000 bytes and breaks off after 1000. Start and end of the
                      // line are checked apart because the address between them holds the changing
                      // port.
                      s.on_prefix("GET", "/binaries/", [](const test::RecordedRequest&) {
                        return test::Reply::bytes(std::string(100000, 'x')).truncate_after(1000);
                      });
                    },
                    FAILED + "http://127.0.0.1:", ": request or response body error"}),
    [](const auto& info) { return info.param.name; });

TEST_F(JavaRuntime, WithoutNetworkTheLaunchGoesOnWithJavaFromThePath) {
  test::ClosedPort closed;
  // Overrides the fixture's address with a port where nothing listens, so the connection itself
  // fails and not a reply.
  scope.services.set("ADOPTIUM_LATEST_URL", closed.base() + "/v3/assets/latest");
  // A path of blanks counts as no path, so there is no fallback and the result is empty, which
  // leaves the choice to PATH.
  EXPECT_EQ(ensure_java(context(), settings(true, "   "), "1.20.1"), std::nullopt);
  auto got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[2].starts_with(FAILED + "не удалось получить список релизов Java: ")) << got[2];
}

TEST_F(JavaRuntime, TwoLaunchesAtOnceDownloadOnceAndBothGetTheRuntime) {
  // Slowed so that the first download is still under way when the second launch begins; at full
  // speed the two might not overlap.
  adoptium_.slow_archive(32, 20ms);
  auto first = std::async(std::launch::async, [&] { return ensure_managed_runtime(context(), 17); });
  // Waits until the archive has been requested, so it is certain which launch downloads and which
  // one finds the work begun.
  ASSERT_TRUE(test::eventually([&] { return adoptium_.archive_downloads() == 1; }));
  auto second = std::async(std::launch::async, [&] { return ensure_managed_runtime(context(), 17); });
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  // The second launch gets the same path, although it made no request of its own.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(named_java_major(*b), 17);
  EXPECT_EQ(adoptium_.archive_downloads(), 1u);
  // The listing too was asked for once, so the second launch waits before its first request and
  // not merely before the archive.
  EXPECT_EQ(adoptium_.listing_requests(), 1u);
  EXPECT_EQ(names_in(runtime_dir()), std::set<std::string>{"jre-17"});
}

TEST_F(JavaRuntime, AStopEndsTheDownloadAndTheWaitLeavingNothingBehind) {
  adoptium_.slow_archive(32, 30ms);
  std::stop_source stop;
  auto first = std::async(std::launch::async,
                          [&] { return ensure_managed_runtime(context(linux_facts(), stop.get_token()), 17); });
  ASSERT_TRUE(test::eventually([&] { return adoptium_.archive_downloads() == 1; }));
  // A second launch of the same runtime waits for the first and is stopped with it.
  auto second = std::async(std::launch::async,
                           [&] { return ensure_managed_runtime(context(linux_facts(), stop.get_token()), 17); });
  // The second launch may be waiting already or just starting. The expected result is the same
  // either way, so the test does not depend on that timing.
  stop.request_stop();
  auto a = first.get();
  auto b = second.get();
  ASSERT_FALSE(a);
  // A stop is an error with its own fixed text, so a caller can tell it from a failed download.
  EXPECT_EQ(a.error(), WORK_STOPPED_TEXT);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), WORK_STOPPED_TEXT);
  // The unfinished runtime is removed while its empty folder stays, as after a failed download.
  EXPECT_EQ(names_in(runtime(17)), std::set<std::string>{});
  EXPECT_EQ(names_in(runtime_dir()), std::set<std::string>{"jre-17"});
  EXPECT_EQ(names_in(tmp_.path()), std::set<std::string>{});
}

TEST_F(JavaRuntime, ANamedJavaIsCheckedAndUsedWhateverItSays) {
  const std::string java = test::system_java().string();
  // The machine's Java is expected to be 17, which is what 1.20.1 needs, so no line is logged. The
  // spaces around the path are trimmed.
  EXPECT_EQ(ensure_java(context(), settings(false, " " + java + " "), "1.20.1"), fs::path(java));
  EXPECT_EQ(lines(), Lines{});
  // The same Java with a version that needs 21: the mismatch is told to the user, but their choice
  // still stands.
  EXPECT_EQ(ensure_java(context(), settings(false, java), "1.20.5"), fs::path(java));
  EXPECT_EQ(lines(), (Lines{"Java 17.x не подходит для 1.20.5 (нужна 21.x) — лучше включить авто-Java."}));

  // An old runtime's naming, on its standard error as Java writes it.
  write_file(tmp_ / "old-java", "#!/bin/sh\necho 'openjdk version \"1.8.0_381\"' >&2\n");
  // Without the right to execute, the script could not be started to give its version.
  fs::permissions(tmp_ / "old-java", fs::perms::owner_all);
  // The text 1.8.0_381 reads as major 8, while 1.18.2 needs 17.
  EXPECT_EQ(ensure_java(context(), settings(false, (tmp_ / "old-java").string()), "1.18.2"), tmp_ / "old-java");
  EXPECT_EQ(lines(), (Lines{"Java 8.x не подходит для 1.18.2 (нужна 17.x) — лучше включить авто-Java."}));

  // A program that cannot run names no version: no line, and it is still used.
  EXPECT_EQ(ensure_java(context(), settings(false, "/no/such/java"), "1.20.5"), fs::path("/no/such/java"));
  EXPECT_EQ(lines(), Lines{});
  // With automatic choice off, a mismatch does not start a download.
  EXPECT_EQ(adoptium_.listing_requests(), 0u);
}

TEST_F(JavaRuntime, NeitherAutomaticNorNamedMeansJavaFromThePath) {
  // A blank path is treated as none, so the line about the Java from PATH appears and the result
  // is empty.
  EXPECT_EQ(ensure_java(context(), settings(false, "  "), "1.20.1"), std::nullopt);
  EXPECT_EQ(lines(), (Lines{"Java не выбрана (используется системная Java из PATH)."}));
  EXPECT_EQ(adoptium_.listing_requests(), 0u);
}

TEST_F(JavaRuntime, TheVersionsOwnMetadataPicksTheMajor) {
  write_file(version_json_path("custom"), R"({"javaVersion":{"majorVersion":25}})");
  // Written without execute permission, and still found on Linux: the search goes by name and
  // place.
  write_file(runtime(25) / "x/bin/java", "x");
  // The id has no version number in it, so 25 can come only from the document.
  EXPECT_EQ(ensure_java(context(), settings(true), "custom"), runtime(25) / "x/bin/java");
  EXPECT_EQ(lines(), (Lines{"обеспечиваю Java 25..."}));
}

}  // namespace
}  // namespace kivo
