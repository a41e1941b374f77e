// Temporary archives and their unpacking: exclusive unpredictable names, the digest read
// through the open file, runtime archives unpacked with their links and executable
// bits, hostile entry names kept inside the folder, and damage reported.
#include "platform/archive_extract.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/digest.hpp"
#include "platform/process.hpp"
#include "platform/scratch_file.hpp"
#include "support/fake_java.hpp"
#include "support/temp_dir.hpp"

namespace kivo::platform {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::ArchiveFormat;
using test::TempDir;

// Reads in binary so the bytes compare exactly. A file that cannot be opened gives an empty
// string, so a missing file shows up as a failed comparison at the caller.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The checks are EXPECT and not ASSERT because a fatal assertion can only be used in a function
// that returns void. The caller must hold the returned object for as long as it needs the file,
// which is removed with its owner.
ScratchFile scratch_with(const fs::path& dir, const std::string& bytes) {
  auto file = ScratchFile::create(dir, "kivo_jre_", ".tar.gz");
  EXPECT_TRUE(file) << file.error();
  EXPECT_TRUE(file->write(bytes));
  // Ownership has to be moved out, since whatever `file` still owned would be deleted from disk on
  // return.
  return std::move(*file);
}

// Every path below `root`, relative, folders with a trailing "/".
std::set<std::string> tree(const fs::path& root) {
  // A set, because directory iteration has no fixed order; the comparison then depends on the
  // names alone.
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    auto rel = fs::relative(it->path(), root).string();
    // is_directory() follows links, so a link to a folder would look like a folder. The extra test
    // lists it without the slash, and the iterator does not descend into it by default.
    out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  return out;
}

TEST(ScratchFile, NamesAreFreshAndExclusiveAndTheFileGoesWithTheObject) {
  TempDir dir;
  fs::path first_path;
  {
    auto a = ScratchFile::create(dir.path(), "kivo_jre_", ".tar.gz");
    auto b = ScratchFile::create(dir.path(), "kivo_jre_", ".tar.gz");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path(), b->path());
    auto name = a->path().filename().string();
    EXPECT_TRUE(name.starts_with("kivo_jre_") && name.ends_with(".tar.gz")) << name;
    // Prefix 9, random part 16 and suffix 7 characters give 32 in total.
    EXPECT_EQ(name.size(), std::string("kivo_jre_").size() + 16 + std::string(".tar.gz").size());
    struct stat st {};
    // lstat() does not follow a link, so the mode read is that of the entry at this very name.
    ASSERT_EQ(::lstat(a->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Copied out because `a` and its path end with the block. The empty folder checked below
    // covers `b` as well.
    first_path = a->path();
  }
  EXPECT_FALSE(fs::exists(first_path));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  auto kept = ScratchFile::create(dir.path(), "k", "");
  ASSERT_TRUE(kept);
  // keep() comes before the move, so the decision to leave the file on disk has to travel to the
  // new owner, whose destruction must not delete it.
  kept->keep();
  auto kept_path = kept->path();
  { ScratchFile gone = std::move(*kept); }
  EXPECT_TRUE(fs::exists(kept_path));

  // create() does not make the parent folder; the system's own text for error 2 comes back as the
  // error.
  auto missing = ScratchFile::create(dir / "no-such-folder", "k", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(ScratchFile, TheDigestIsOfTheOpenFileEvenWhenItsNameIsReplaced) {
  TempDir dir;
  auto file = scratch_with(dir.path(), "the real bytes");
  // Someone swaps the name for other content: the open file still holds ours.
  fs::remove(file.path());
  // The name was removed first, so this stream creates a different file. Writing without the
  // removal would have changed the content behind the open descriptor and defeated the test.
  std::ofstream(file.path()) << "planted";
  EXPECT_EQ(file.digest_hex(DigestKind::sha256).value_or(""), digest_hex(DigestKind::sha256, "the real bytes"));
}

TEST(ArchiveExtract, ARuntimeUnpacksWithLinksAndExecutableBitsAndRuns) {
  TempDir dir;
  // The target must exist beforehand: extraction into a missing folder is an error, as the last
  // test shows.
  fs::create_directories(dir / "out");
  auto file = scratch_with(dir.path(), test::fake_java_runtime("jdk-17.0.8+7-jre"));
  ASSERT_TRUE(extract_archive(file, dir / "out"));

  auto top = dir / "out/jdk-17.0.8+7-jre";
  EXPECT_EQ(read_text(top / "release"), "JAVA_VERSION=\"17.0.8\"\n");
  // read_symlink() returns the stored text, so this proves the relative target was kept as
  // written. Reading through the link on the next line proves that it also resolves.
  EXPECT_EQ(fs::read_symlink(top / "legal/java.desktop/LICENSE"), "../java.base/LICENSE");
  EXPECT_EQ(read_text(top / "legal/java.desktop/LICENSE"), "license\n");
  struct stat st {};
  ASSERT_EQ(::stat((top / "bin/tool").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "executable bits are kept";

  // Running the unpacked program checks the mode bits in practice, since a lost executable bit
  // would make the start fail with a permission error.
  auto run = run_captured({.argv = {(top / "bin/java").string(), "-version"}});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_NE(run->err.find("version \""), std::string::npos) << run->err;
}

// scratch_with() names this file .tar.gz too, and extract_archive() is not told the format, so a
// zip can be recognised by its content but not by its name.
TEST(ArchiveExtract, TheZipFormUnpacksToo) {
  TempDir dir;
  fs::create_directories(dir / "out");
  auto file = scratch_with(dir.path(), test::fake_java_runtime("jdk-21.0.3+9-jre", ArchiveFormat::zip));
  ASSERT_TRUE(extract_archive(file, dir / "out"));
  EXPECT_EQ(read_text(dir / "out/jdk-21.0.3+9-jre/bin/java.exe"), "MZ not really a program");
}

TEST(ArchiveExtract, EntryNamesStayInsideTheFolder) {
  TempDir dir;
  fs::create_directories(dir / "out");
  // Leading slashes and dot parts are dropped, not resolved: "../../x/y.dll" becomes x/y.dll, and
  // "./a/./b/../c" becomes a/b/c where resolving would give a/c. "../" has no part left and
  // creates nothing. The target of the hard link is treated the same way, so "../etc/x" means
  // etc/x inside the folder.
  auto file = scratch_with(dir.path(), test::make_archive({
                                           {.name = "/etc/x", .data = "root"},
                                           {.name = "../../x/y.dll", .data = "up"},
                                           {.name = "./a/./b/../c", .data = "dots"},
                                           {.name = "../", .kind = ArchiveEntry::folder},
                                           {.name = "s/", .kind = ArchiveEntry::folder, .mode = 0755},
                                           {.name = "s/setuid", .data = "#!/bin/sh\n", .mode = 04755},
                                           {.name = "s/hard", .kind = ArchiveEntry::hardlink, .link = "../etc/x"},
                                       }));
  ASSERT_TRUE(extract_archive(file, dir / "out"));
  // The whole tree is compared, so an unexpected extra entry fails the test as well as a missing
  // one.
  EXPECT_EQ(tree(dir / "out"), (std::set<std::string>{"etc/", "etc/x", "x/", "x/y.dll", "a/", "a/b/", "a/b/c", "s/",
                                                      "s/setuid", "s/hard"}));
  EXPECT_EQ(read_text(dir / "out/etc/x"), "root");
  EXPECT_EQ(read_text(dir / "out/s/hard"), "root") << "a hard link within the archive";
  struct stat st {};
  ASSERT_EQ(::stat((dir / "out/s/setuid").c_str(), &st), 0);
  // The mask 07000 covers the set-user, set-group and sticky bits, so 04755 must come out without
  // its leading 4.
  EXPECT_EQ(st.st_mode & 07000, 0u) << "set-id bits are dropped";
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(ArchiveExtract, NothingIsWrittenThroughALink) {
  TempDir dir;
  TempDir outside;
  fs::create_directories(dir / "out");
  // The order of the entries matters: the link comes first, so the second name passes through it.
  // Its target is a real, writable folder, so an unchecked write would succeed and leave a file
  // there.
  auto file =
      scratch_with(dir.path(), test::make_archive({
                                   {.name = "escape", .kind = ArchiveEntry::symlink, .link = outside.path().string()},
                                   {.name = "escape/planted", .data = "x"},
                               }));
  auto s = extract_archive(file, dir / "out");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("symlink"), std::string::npos) << s.error();
  // An error alone would not be enough, because the file might have been written before the
  // failure was noticed.
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(ArchiveExtract, AFolderReachedThroughALinkStillUnpacks) {
  // Links in the target's own path are not the archive's doing.
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "via-link");
  auto file = scratch_with(dir.path(), test::make_archive({{.name = "a/b", .data = "ok"}}));
  ASSERT_TRUE(extract_archive(file, dir / "via-link"));
  // Reading by the real path shows that the link in the target was followed. The refusal of links
  // therefore applies to the parts below the target folder.
  EXPECT_EQ(read_text(dir / "real/a/b"), "ok");
}

TEST(ArchiveExtract, DamageAndNonArchivesFail) {
  TempDir dir;
  fs::create_directories(dir / "out");
  // Half of the packed bytes is a valid beginning with no end, which gives a different error from
  // bytes that were never an archive.
  std::string good = test::make_archive({{.name = "a", .data = std::string(100000, 'z')}});
  struct Case {
    std::string bytes;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{{"not an archive at all", "Unrecognized archive format"},
                                         {good.substr(0, good.size() / 2), "truncated gzip input"},
                                         {"", "Unrecognized archive format"}}) {
    auto file = scratch_with(dir.path(), c.bytes);
    auto s = extract_archive(file, dir / "out");
    ASSERT_FALSE(s) << c.error;
    EXPECT_EQ(s.error(), c.error);
  }
  // The undamaged archive is used here, so the missing folder is the one thing that can fail.
  auto file = scratch_with(dir.path(), good);
  auto missing = extract_archive(file, dir / "no-such-folder");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kivo::platform
