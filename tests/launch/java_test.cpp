// The Java choice's pure half: the major table, the major a version needs, the
// `-version` output of a named Java, the runtime folder search, and the runtime
// service's listing (query, archive link, checksum), for both platform fact sets.
#include "launch/java.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "platform/process.hpp"
#include "support/fake_java.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/test_files.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::TempDir;

// Makes the parent folders as needed, so a case can name a deep path in one step.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(JavaMajor, TableOfGameVersions) {
  struct Case {
    std::string version;
    std::int32_t major;
  };
  // The minor number decides first: 17 gives 16, 18 and 19 give 17, and 20 gives 17 below patch 5
  // and 21 from there on. A patch that is no number, as in 1.20.5-pre1, leaves 1.20 with 17. A
  // plus sign is accepted. A minor that is unreadable or too large gives 8, as does a first part
  // other than exactly 1, so 01.18 and 2.0 give 8. Parts after the patch are ignored.
  const std::vector<Case> cases{
      {"1.16.5", 8},
      {"1.17.1", 16},
      {"1.17", 16},
      {"1.18.2", 17},
      {"1.19.4", 17},
      {"1.20", 17},
      {"1.20.4", 17},
      {"1.20.5", 21},
      {"1.20.6", 21},
      {"1.21", 21},
      {"1.21.4", 21},
      {"1.22", 21},
      {"1.20.5.1", 21},
      {"1.20.", 17},
      {"1.20.5-pre1", 17},
      {"1.20.+5", 21},
      {"1.20.-5", 17},
      {"1.+18", 17},
      {"1.-18", 8},
      {"1.16", 8},
      {"1.7.10", 8},
      {"1", 8},
      {"", 8},
      {"2.0", 8},
      {"01.18", 8},
      {"1.18a", 8},
      {"1.", 8},
      {"1.99999999999", 8},
      {"24w14a", 8},
      {"rd-132211", 8},
  };
  for (const auto& c : cases) EXPECT_EQ(java_major_for_mc_version(c.version), c.major) << c.version;
}

TEST(JavaMajor, AnIdWithoutMetadataCountsByItsFirstReleaseNumber) {
  // Gives the test a home of its own, so that versions installed on the machine do not supply
  // metadata for these ids.
  test::TempHome home;
  struct Case {
    std::string id;
    std::int32_t major;
  };
  // The id is searched for the first 1.x or 1.x.y in its text, and that piece goes through the
  // table. So 1.20.5-pre1 gives 21 here, but 17 when passed to the table whole. In 0.11.2 the
  // match starts inside the 11 and reads 1.2, which hides the real 1.16.5 behind it.
  const std::vector<Case> cases{
      {"1.20.6", 21},                        // not installed
      {"b1.7.3", 8},                         // 1.7.3
      {"1.20.5-pre1", 21},                   // 1.20.5
      {"24w14a", 8},                         // no match: the whole id
      {"rd-132211", 8},                      //
      {"fabric-loader-0.14.21-1.20.1", 17},  // 1.20.1
      {"fabric-loader-0.11.2-1.16.5", 8},    // 1.2 comes first
      {"neoforge-20.4.80", 8},               // no 1.x at all
      {"1.21.4-forge-54.0.0", 21},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(required_java_major(c.id), c.major) << c.id;
    // Both functions must agree on these ids.
    EXPECT_EQ(java_major(c.id), c.major) << c.id;
  }
}

TEST(JavaMajor, OnlyAPositiveIntegerInTheVersionsOwnMetadataCounts) {
  test::TempHome home;
  struct Case {
    std::string id;
    std::string document;
    std::int32_t major;
  };
  // Ids and documents are paired so that a wrong reading shows. For 1.18.2 the 17 comes from the
  // id, as 17.0 is no integer; 1.16.4 with the same document proves it by giving 8. Strings, zero,
  // negatives, broken JSON and a document that is an array fall back in the same way.
  const std::vector<Case> cases{
      {"1.16.5", R"({"javaVersion":{"component":"x","majorVersion":25}})", 25},
      {"neoforge-20.4.80", R"({"javaVersion":{"majorVersion":21}})", 21},
      {"1.18.2", R"({"javaVersion":{"majorVersion":17.0}})", 17},
      {"1.16.4", R"({"javaVersion":{"majorVersion":17.0}})", 8},
      {"1.16.3", R"({"javaVersion":{"majorVersion":"17"}})", 8},
      {"1.16.2", R"({"javaVersion":{"majorVersion":0}})", 8},
      {"1.16.1", R"({"javaVersion":{"majorVersion":-17}})", 8},
      {"1.15.2", R"({"javaVersion":{"majorVersion":1.7e1}})", 8},
      {"1.15.1", R"({"javaVersion":17})", 8},
      {"1.14.4", R"({"javaVersion":{"majorVersion":17}, oops)", 8},
      {"1.14.3", R"([{"javaVersion":{"majorVersion":17}}])", 8},
  };
  for (const auto& c : cases) {
    // The ids differ, so one case's document does not replace another's.
    write_file(version_json_path(c.id), c.document);
    EXPECT_EQ(required_java_major(c.id), c.major) << c.id << " " << c.document;
  }

  // A loader's document without a Java of its own takes its game version's: NeoForge's
  // real one for 1.21.1 needs 21 (its id alone would say 8, from "1.1.255").
  write_file(version_json_path("1.21.1"), R"({"javaVersion":{"majorVersion":21}})");
  // The real document is used so that the link to its parent has the form the loader publishes.
  write_file(version_json_path("neoforge-21.1.255"),
             test::read_bytes(fs::path(KIVO_TESTDATA_DIR) / "neoforge/version_manifests/21.1.255.json"));
  EXPECT_EQ(required_java_major("neoforge-21.1.255"), 21);
  EXPECT_EQ(java_major("neoforge-21.1.255"), 21);
  write_file(version_json_path("fabric-x"), R"({"inheritsFrom":"mid"})");
  // This document states a major, but as a string, which does not count. The walk goes from
  // fabric-x through mid to 1.21.1 and takes the 21 there.
  write_file(version_json_path("mid"), R"({"inheritsFrom":"1.21.1","javaVersion":{"majorVersion":"17"}})");
  EXPECT_EQ(required_java_major("fabric-x"), 21) << "the nearest document that states one";
  // A parent that is missing, or a chain that comes back to itself, leaves the id's text.
  write_file(version_json_path("fabric-loader-0.11.2-1.17.1"), R"({"inheritsFrom":"1.17.1"})");
  // The parent's document is missing, so the child's own id decides: 0.11.2 holds 1.2, which gives
  // 8. The parent's name would have given 16 but is not consulted.
  EXPECT_EQ(required_java_major("fabric-loader-0.11.2-1.17.1"), 8);
  write_file(version_json_path("ping-1.20.5"), R"({"inheritsFrom":"pong"})");
  write_file(version_json_path("pong"), R"({"inheritsFrom":"ping-1.20.5"})");
  // The walk goes from ping-1.20.5 to pong and back, and must end there. The 21 then comes from
  // the 1.20.5 in the id that was asked about.
  EXPECT_EQ(required_java_major("ping-1.20.5"), 21);

  // A folder where the file should be falls back as well.
  fs::create_directories(version_json_path("1.20.2"));
  // Reading a folder as a file fails, and the id's 1.20.2 gives 17.
  EXPECT_EQ(required_java_major("1.20.2"), 17);
}

TEST(JavaMajor, AnIdThatIsNoPlainNameIsNeverUsedAsAPath) {
  test::TempHome home;
  // A file that the id would reach outside the versions folder, readable as such.
  fs::create_directories(versions_dir());
  // The two dots can be followed only because the versions folder exists, as the system resolves a
  // path step by step.
  write_file(version_json_path("../1.12/x"), R"({"javaVersion":{"majorVersion":99}})");
  // Proves that the file can be reached by this path. Without this check the 8 below could simply
  // mean that no file was found.
  ASSERT_TRUE(fs::is_regular_file(version_json_path("../1.12/x")));
  // The 99 is ignored, and the 1.12 in the id's text gives 8.
  EXPECT_EQ(required_java_major("../1.12/x"), 8);
}

TEST(NamedJava, MajorFromVersionOutput) {
  struct Case {
    std::string text;
    std::int32_t major;
  };
  // The number must stand in quotes after the word version, with spaces or tabs between. A leading
  // 1. means the older naming, so 1.8.0_381 gives 8, while 17.0.8 gives 17 and 22-ea gives 22.
  // Zero stands for no version found, also when the number does not fit.
  const std::vector<Case> cases{
      {"openjdk version \"1.8.0_381\"\nOpenJDK Runtime Environment (build 1.8.0_381-b09)", 8},
      {"java version \"1.7.0_80\"", 7},
      {"openjdk version \"17.0.8\" 2023-07-18\nOpenJDK Runtime Environment Temurin-17.0.8+7", 17},
      {"openjdk version \"21\" 2023-09-19", 21},
      {"\nopenjdk version\t\t\"22-ea\" 2024-03-19", 22},
      {"version \"1.99999999999\"", 1},  // the 1.x group overflows: the plain number counts
      {"version \"99999999999\"", 0},
      {"version 17", 0},
      {"version \"abc\"", 0},
      {"Error: could not find libjava.so", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(java_major_from_version_output(c.text), c.major) << c.text;
}

TEST(NamedJava, TheMachinesOwnJavaNamesItsMajor) {
  // Runs the real program, so the parser is held against what Java prints and not just against
  // samples.
  auto run = platform::run_captured({.argv = {test::system_java().string(), "-version"}});
  ASSERT_TRUE(run) << run.error();
  // Java writes its version to standard error. Both streams are joined, with a feed between them
  // so that their lines do not run together. The 17 makes the test depend on the Java installed
  // here.
  EXPECT_EQ(java_major_from_version_output(run->out + "\n" + run->err), 17) << run->err;
}

TEST(NamedJava, MismatchLine) {
  // value_or turns a missing line into a failed comparison instead of reading an empty optional.
  EXPECT_EQ(java_mismatch_line(17, "1.20.5", 21).value_or(""),
            "Java 17.x не подходит для 1.20.5 (нужна 21.x) — лучше включить авто-Java.");
  EXPECT_EQ(java_mismatch_line(8, "1.20.1", 17).value_or(""),
            "Java 8.x не подходит для 1.20.1 (нужна 17.x) — лучше включить авто-Java.");
  EXPECT_FALSE(java_mismatch_line(17, "1.20.1", 17));
  EXPECT_FALSE(java_mismatch_line(0, "1.20.1", 17)) << "no version found";
  // Zero means unknown on either side, and an unknown major gives no ground for a warning.
  EXPECT_FALSE(java_mismatch_line(17, "x", 0));
}

TEST(RuntimeFolder, FolderOfAMajor) {
  EXPECT_EQ(managed_runtime_folder("/d/runtime", 17), fs::path("/d/runtime/jre-17"));
  EXPECT_EQ(managed_runtime_folder("/d/runtime", 8), fs::path("/d/runtime/jre-8"));
}

TEST(RuntimeFolder, SearchFindsTheProgramOfEachSystem) {
  struct Case {
    std::vector<std::string> files;  // created below the folder
    std::string windows;             // what each fact set finds ("" = nothing)
    std::string linux_found;
  };
  // Each tree is searched with both fact sets. Linux takes java alone, while Windows wants
  // java.exe and settles for javaw.exe, preferring the former when both are there. The program
  // must be a file directly inside a folder named bin, at whatever depth that folder lies.
  const std::vector<Case> cases{
      {{"jdk-21.0.3+9-jre/bin/java.exe"}, "jdk-21.0.3+9-jre/bin/java.exe", ""},
      {{"bin/javaw.exe"}, "bin/javaw.exe", ""},
      {{"bin/javaw.exe", "bin/java.exe"}, "bin/java.exe", ""},
      {{"jdk-17.0.8+7-jre/bin/java"}, "", "jdk-17.0.8+7-jre/bin/java"},
      {{"a/b/c/bin/java", "a/b/c/bin/java.exe"}, "a/b/c/bin/java.exe", "a/b/c/bin/java"},
      {{"bin/java.exe/", "bin/java/"}, "", ""},  // folders of those names do not count
      {{"java", "java.exe", "x/java"}, "", ""},  // only below bin
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so files of an earlier one cannot be found.
    TempDir dir;
    for (const auto& f : c.files) {
      // A trailing slash marks an entry to be made as a folder, since a plain string cannot say
      // which kind is meant.
      if (f.ends_with("/")) {
        fs::create_directories(dir / f);
      } else {
        write_file(dir / f, "x");
      }
    }
    auto win = find_java_executable(dir.path(), windows_facts());
    auto lin = find_java_executable(dir.path(), linux_facts());
    // The result is compared relative to the case's folder, whose own path changes from run to
    // run.
    EXPECT_EQ(win ? fs::relative(*win, dir.path()).string() : "", c.windows) << c.files.size();
    EXPECT_EQ(lin ? fs::relative(*lin, dir.path()).string() : "", c.linux_found) << c.files.size();
  }
  // A folder that does not exist gives an empty result and no exception.
  EXPECT_FALSE(find_java_executable("/no/such/folder", linux_facts()));
}

TEST(RuntimeFolder, LinksAreFollowedButALoopEndsTheSearchThere) {
  TempDir dir;
  write_file(dir / "real/bin/java", "x");
  // The only way to java passes through a link to a folder, next to links that lead
  // back up the tree and into each other.
  fs::create_directories(dir / "root/a");
  // One link leads to the root above it and the next to its own folder, so a search that follows
  // links without remembering where it has been would not end.
  fs::create_directory_symlink(dir / "root", dir / "root/a/up");
  fs::create_directory_symlink(dir / "root/a", dir / "root/a/self");
  // The target does not exist yet, which a symbolic link allows. The next line closes the pair
  // into a cycle.
  fs::create_directory_symlink(dir / "root/b", dir / "root/c");
  fs::create_directory_symlink(dir / "root/c", dir / "root/b");  // a link cycle that leads nowhere
  fs::create_directory_symlink(dir / "real", dir / "root/z-runtime");
  auto found = find_java_executable(dir / "root", linux_facts());
  ASSERT_TRUE(found);
  // The path found runs through the link, so both sides are resolved before they are compared.
  EXPECT_EQ(fs::canonical(*found), fs::canonical(dir / "real/bin/java"));

  fs::remove(dir / "root/z-runtime");
  // With the way to java removed the search must walk the whole looping tree and still return.
  EXPECT_FALSE(find_java_executable(dir / "root", linux_facts())) << "ends although the tree loops";

  // A link to the program itself counts (links followed).
  write_file(dir / "elsewhere/java", "x");
  fs::create_directories(dir / "linked/bin");
  fs::create_symlink(dir / "elsewhere/java", dir / "linked/bin/java");
  // The name in bin is what counts, and the file behind the link must exist as a regular file.
  EXPECT_TRUE(find_java_executable(dir / "linked", linux_facts()));
}

TEST(RuntimeService, QueryOfEachSystem) {
  // The major and the kind of virtual machine go into the path, and the rest into the query.
  // Between the two systems only the os value differs.
  EXPECT_EQ(runtime_release_url("https://api.adoptium.net/v3/assets/latest", 17, windows_facts()),
            "https://api.adoptium.net/v3/assets/latest/17/hotspot"
            "?architecture=x64&heap_size=normal&image_type=jre&os=windows&vendor=eclipse");
  EXPECT_EQ(runtime_release_url("http://127.0.0.1:9/v3/assets/latest", 21, linux_facts()),
            "http://127.0.0.1:9/v3/assets/latest/21/hotspot"
            "?architecture=x64&heap_size=normal&image_type=jre&os=linux&vendor=eclipse");
  EXPECT_EQ(missing_java_text(windows_facts()), "в скачанном архиве Java нет java.exe");
  EXPECT_EQ(missing_java_text(linux_facts()), "в скачанном архиве Java нет java");
}

// Reads the saved listing anew for the caller. It has the feature-release shape, which the next
// test rewraps into the latest-release one.
json feature_listing() {
  std::ifstream in(fs::path(KIVO_TESTDATA_DIR) / "adoptium/versions/java20.json");
  return json::parse(in);
}

TEST(RuntimeService, ArchiveLinkOfTheRealShapes) {
  json releases = feature_listing();
  // The latest-release listing holds one object per release with its "binary".
  for (const auto& binary : releases[0]["binaries"]) {
    // Each real binary is wrapped alone under the singular key binary, so real package data is
    // tested in the shape that the walk accepts.
    json latest = json::array({{{"binary", binary}, {"release_name", releases[0]["release_name"]}}});
    auto found = find_archive_link(latest);
    ASSERT_TRUE(found);
    // A binary may offer an installer link beside the package's, so the link is compared with the
    // package's own field.
    EXPECT_EQ(found->link, binary["package"]["link"].get<std::string>()) << "the package, never the installer";
    EXPECT_EQ(found->checksum.value_or(""), binary["package"]["checksum"].get<std::string>());
  }
  // The feature-release listing names its binaries differently: no link in it.
  EXPECT_FALSE(find_archive_link(releases));
}

TEST(RuntimeService, ArchiveLinkWalk) {
  struct Case {
    std::string listing;
    std::string link;  // "" = none
    std::optional<std::string> checksum;
  };
  // An object's own link wins, then its package is tried, then its binary, which may be an object
  // or an array. Values of the wrong type are passed over: with link 7 the package's P is taken.
  // The checksum belongs to the object that gave the link, and one that is no string counts as
  // absent. In an array the first entry with a link wins, so second comes before third.
  const std::vector<Case> cases{
      {R"({"link":"L","checksum":"C","package":{"link":"P"}})", "L", "C"},
      {R"({"link":7,"package":{"link":"P","checksum":"PC"}})", "P", "PC"},
      {R"({"package":{"link":"P","checksum":5}})", "P", std::nullopt},
      {R"({"package":"P","binary":{"package":{"link":"B"}}})", "B", std::nullopt},
      {R"({"package":{"link":null},"binary":[{"x":1},{"link":"second"},{"link":"third"}]})", "second", std::nullopt},
      {R"([{"binary":{}},{"binary":{"package":{"link":"next release"}}}])", "next release", std::nullopt},
      {R"({"binaries":[{"package":{"link":"P"}}]})", "", std::nullopt},
      {R"([])", "", std::nullopt},
      {R"("link")", "", std::nullopt},
      {R"(null)", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = find_archive_link(json::parse(c.listing));
    EXPECT_EQ(found ? found->link : "", c.link) << c.listing;
    // Compared as optionals, so a missing checksum is told apart from an empty one.
    EXPECT_EQ(found ? found->checksum : std::nullopt, c.checksum) << c.listing;
  }
}

TEST(RuntimeService, ChecksumMustBePublishedAndMatch) {
  const std::string sha = "81b475ab029ab224b2c711ccdfa9c25e0300539faad342a4ceefd33772fb38b4";
  EXPECT_TRUE(check_archive_checksum(sha, sha));
  // The published checksum may be in capitals, as hex digits mean the same in either case.
  EXPECT_TRUE(check_archive_checksum("81B475AB029AB224B2C711CCDFA9C25E0300539FAAD342A4CEEFD33772FB38B4", sha));
  // A listing without a checksum is an error, so an archive that cannot be compared is refused.
  auto missing = check_archive_checksum(std::nullopt, sha);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Adoptium не вернул контрольную сумму архива Java");
  auto other = check_archive_checksum(std::string(64, '0'), sha);
  ASSERT_FALSE(other);
  // The text names both values, the published one first and then the one computed from the
  // download.
  EXPECT_EQ(other.error(),
            "контрольная сумма архива Java не совпадает: ожидалась " + std::string(64, '0') + ", получена " + sha);
  EXPECT_FALSE(check_archive_checksum("", sha));
}

}  // namespace
}  // namespace kivo
