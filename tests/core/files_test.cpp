/*
 * Exercises the file helpers in kivo::platform against real temporary folders: whole-file
 * replacement, reading, folder creation, copying, clearing leftovers and keeping a second name.
 * Much of it turns on AtomicFile, which writes into a hidden sibling of the real file and puts it
 * in place on commit, so a write that fails or is dropped leaves the old content. Many tests
 * compare folder listings as well as contents, because a forgotten sibling would not show in the
 * target.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/test_files.hpp"

namespace fs = std::filesystem;

namespace {

using kivo::platform::AtomicFile;
using kivo::platform::write_file_atomic;

// A failed read also gives an empty string, so comparing with "" cannot tell an empty file from a
// missing one. The test that writes empty content therefore counts the folder's entries as well.
std::string slurp(const fs::path& p) {
  return kivo::platform::read_file_bytes(p).value_or("");
}

// What a folder holds, links not followed.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A target in `here` that leads, through links, to a file in `there`.
struct Linked {
  kivo::test::TempDir dir;
  fs::path here = dir / "here";
  fs::path there = dir / "there";
  Linked() {
    fs::create_directories(here);
    fs::create_directories(there);
  }
};

}  // namespace

TEST(OsError, MessageThenNumber) {
  EXPECT_EQ(kivo::platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(kivo::platform::os_error_text(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
}

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporaryFile) {
  kivo::test::TempHome home;
  const fs::path target = home.path() / "settings.json";
  ASSERT_TRUE(kivo::platform::write_file_atomic(target, std::string(10000, 'a')));
  // Shorter than what was there: had the file been overwritten without truncation, 9995 of the old
  // letters would follow.
  ASSERT_TRUE(kivo::platform::write_file_atomic(target, "short"));
  EXPECT_EQ(slurp(target), "short");
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(kivo::platform::write_file_atomic(target, ""));
  EXPECT_EQ(slurp(target), "");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
      << "an existing file keeps its permissions";
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.path())) ++entries;
  EXPECT_EQ(entries, 1) << "only the target remains";
}

TEST(WriteFileAtomic, FailureIsOsErrorTextAndKeepsTheOldFile) {
  kivo::test::TempHome home;
  const fs::path missing = home.path() / "no-such-folder" / "f.json";
  auto r = kivo::platform::write_file_atomic(missing, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");

  std::ofstream(home.path() / "file") << "in the way";
  r = kivo::platform::write_file_atomic(home.path() / "file" / "f.json", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");

  const fs::path dir_target = home.path() / "adir";
  fs::create_directories(dir_target / "child");
  r = kivo::platform::write_file_atomic(dir_target, "x");
  ASSERT_FALSE(r) << "a folder in the way is not replaced";
  EXPECT_TRUE(fs::is_directory(dir_target / "child"));
}

TEST(AtomicFile, ALinkAtTheTargetStaysALinkAndItsFileGetsTheContent) {
  // The lambdas capture nothing and so convert to a plain function pointer. The two sets are full
  // listings of both folders after the write, so an extra file in either one fails the row.
  struct Case {
    const char* what;
    // Makes the links below `here`; gives the target and the file it leads to.
    std::pair<fs::path, fs::path> (*make)(const Linked&);
    std::set<std::string> here_after;
    std::set<std::string> there_after;
  };
  const Case cases[] = {
      {"relative link to a shared file",
       [](const Linked& l) {
         kivo::test::write_bytes(l.there / "list.dat", "old");
         // The text of a relative link counts from the folder holding the link, so ../there leads
         // from here to there.
         fs::create_symlink("../there/list.dat", l.here / "list.dat");
         return std::pair{l.here / "list.dat", l.there / "list.dat"};
       },
       {"list.dat"},
       {"list.dat"}},
      {"chain of links",
       [](const Linked& l) {
         kivo::test::write_bytes(l.there / "end.dat", "old");
         fs::create_symlink(l.there / "middle.dat", l.here / "start.dat");
         // Relative to there, the folder of this second link. Resolving it from the folder of the
         // first link would give here/end.dat, and a new file would appear in the wrong folder.
         fs::create_symlink("end.dat", l.there / "middle.dat");
         return std::pair{l.here / "start.dat", l.there / "end.dat"};
       },
       {"start.dat"},
       {"end.dat", "middle.dat"}},
      {"dangling link: its file is created",
       [](const Linked& l) {
         fs::create_symlink(l.there / "new.dat", l.here / "new.dat");
         return std::pair{l.here / "new.dat", l.there / "new.dat"};
       },
       {"new.dat"},
       {"new.dat"}},
      {"a linked folder on the way",
       [](const Linked& l) {
         kivo::test::write_bytes(l.there / "f.dat", "old");
         // The folder is the link here. The target itself is an ordinary file, so link_first below
         // is false for this row and true for the other three.
         fs::create_directory_symlink(l.there, l.here / "folder");
         return std::pair{l.here / "folder" / "f.dat", l.there / "f.dat"};
       },
       {"folder"},
       {"f.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Linked l;
    auto [target, file] = c.make(l);
    const bool link_first = fs::is_symlink(target);
    auto written = write_file_atomic(target, "new content");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(fs::is_symlink(target), link_first);
    // Read through both paths: if the link had been replaced by a file, the target would show the
    // new content but the real file would still hold the old.
    EXPECT_EQ(slurp(file), "new content");
    EXPECT_EQ(slurp(target), "new content");
    EXPECT_EQ(names_in(l.here), c.here_after);
    EXPECT_EQ(names_in(l.there), c.there_after) << "no sibling left beside the real file";
  }
}

TEST(AtomicFile, ALoopOfLinksFailsAndMakesNothing) {
  Linked l;
  // a leads to b and b back to a, so resolution never reaches a file and must stop with ELOOP.
  fs::create_symlink("b", l.here / "a");
  fs::create_symlink("a", l.here / "b");
  auto r = write_file_atomic(l.here / "a", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kivo::platform::os_error_text(ELOOP));
  EXPECT_EQ(names_in(l.here), (std::set<std::string>{"a", "b"}));
}

TEST(AtomicFile, AWriteFailingPartWayLeavesTheTargetAndNoSibling) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked target" : "plain target");
    Linked l;
    // With a plain target the file lies in here, and there stays empty; with a linked one it lies
    // in there, and here holds just the link.
    const fs::path file = (linked ? l.there : l.here) / "settings.json";
    kivo::test::write_bytes(file, "old");
    if (linked) fs::create_symlink(file, l.here / "settings.json");
    kivo::Status r;
    {
      // Scoped to this block so that it surrounds the write and not the reads and listings below.
      // 100000 bytes against a limit of 4096 make the write fail after it has begun.
      kivo::test::FileSizeLimit disk_full(4096);
      r = write_file_atomic(l.here / "settings.json", std::string(100000, 'x'));
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kivo::platform::os_error_text(EFBIG));
    EXPECT_EQ(slurp(l.here / "settings.json"), "old");
    EXPECT_EQ(fs::is_symlink(l.here / "settings.json"), linked);
    EXPECT_EQ(names_in(l.here), (std::set<std::string>{"settings.json"}));
    EXPECT_EQ(names_in(l.there), linked ? std::set<std::string>{"settings.json"} : std::set<std::string>{});
  }
}

TEST(AtomicFile, StreamsIntoAHiddenSiblingThatGoesAwayUnlessCommitted) {
  Linked l;
  kivo::test::write_bytes(l.there / "lib.jar", "old");
  fs::create_symlink(l.there / "lib.jar", l.here / "lib.jar");
  {
    auto file = AtomicFile::create(l.here / "lib.jar");
    ASSERT_TRUE(file) << file.error();
    // The link is already resolved once the writer exists. canonical is applied to the expected
    // folder because the temporary folder may itself be reached through a link.
    EXPECT_EQ(file->target(), fs::canonical(l.there) / "lib.jar");
    ASSERT_TRUE(file->write("abc"));
    // Beside the file the link leads to, hidden, named after it.
    ASSERT_EQ(names_in(l.there).size(), 2u);
    std::string sibling;
    for (const std::string& name : names_in(l.there)) {
      if (name != "lib.jar") sibling = name;
    }
    EXPECT_TRUE(sibling.starts_with(".lib.jar.") && sibling.ends_with(".tmp")) << sibling;
    // Dropped without a commit (a stopped download): nothing changes.
  }
  EXPECT_EQ(names_in(l.there), (std::set<std::string>{"lib.jar"}));
  EXPECT_EQ(slurp(l.there / "lib.jar"), "old");

  // Abandoned on purpose, then a commit is refused.
  auto dropped = AtomicFile::create(l.here / "lib.jar");
  ASSERT_TRUE(dropped);
  // Removes the sibling at once: the listing below is taken while dropped is still alive, so its
  // destructor cannot be what cleaned up.
  dropped->abandon();
  EXPECT_FALSE(dropped->commit());
  EXPECT_EQ(names_in(l.there), (std::set<std::string>{"lib.jar"}));

  // Chunks, a patch at an offset, and a writer that moved: the moved one commits.
  auto first = AtomicFile::create(l.here / "lib.jar");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->write("header-0"));
  ASSERT_TRUE(first->write(std::string(70000, 'b')));
  // Offset 7 is the last of the eight bytes in header-0, so the 0 becomes 1 and the 70000 bytes
  // after it stay where they are.
  ASSERT_TRUE(first->write_at(7, "1"));
  // Ownership of the sibling passes to moved. first stays in scope and is destroyed only at the
  // end of the test, so a moved-from writer must have nothing left to remove.
  AtomicFile moved = std::move(*first);
  ASSERT_TRUE(moved.commit());
  EXPECT_EQ(slurp(l.there / "lib.jar"), "header-1" + std::string(70000, 'b'));
  EXPECT_TRUE(fs::is_symlink(l.here / "lib.jar"));
  EXPECT_EQ(names_in(l.there), (std::set<std::string>{"lib.jar"}));
}

TEST(AtomicFile, TwoWritersOfOneTargetEachGetTheirOwnSibling) {
  kivo::test::TempDir dir;
  auto a = AtomicFile::create(dir / "f");
  auto b = AtomicFile::create(dir / "f");
  ASSERT_TRUE(a && b);
  // Two siblings and no f yet: the target appears with the first commit, and the later commit then
  // replaces it.
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
  ASSERT_TRUE(a->write("from a") && b->write("from b"));
  ASSERT_TRUE(b->commit());
  ASSERT_TRUE(a->commit());
  EXPECT_EQ(slurp(dir / "f"), "from a");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"f"}));
}

TEST(AtomicFile, WithoutReplaceWhatStandsAtTheTargetIsLeftAlone) {
  kivo::test::TempDir dir;
  kivo::test::write_bytes(dir / "taken", "first");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // Without replace an existing name is refused. Without follow_links the dangling link counts as
  // taken, although a check that followed it would find no file.
  const kivo::platform::AtomicFileOptions once{.replace = false, .follow_links = false};
  for (const char* name : {"taken", "dangling"}) {
    SCOPED_TRACE(name);
    auto r = write_file_atomic(dir / name, "second", once);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kivo::platform::os_error_text(EEXIST));
  }
  EXPECT_EQ(slurp(dir / "taken"), "first");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  ASSERT_TRUE(write_file_atomic(dir / "free", "made", once));
  EXPECT_EQ(slurp(dir / "free"), "made");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"dangling", "free", "taken"}));
}

TEST(AtomicFile, PermissionBits) {
  kivo::test::TempDir dir;
  // The umask belongs to the whole process. It is fixed at 022 so that the expected bits do not
  // depend on the caller's setting, and the saved value is put back at the end.
  const mode_t mask = ::umask(022);
  struct Case {
    const char* what;
    kivo::platform::AtomicFileOptions options;
    bool existing;  // a 0600 file stands at the target
    unsigned expected;
  };
  // With 022 a requested 0666 becomes 0644, the result expected for a plain new file; exact_mode
  // keeps 0666 even so. Carrying over an old file's 0600 is the default, and keep_mode = false
  // drops it and goes back to 0644.
  const Case cases[] = {
      {"new file: the umask applies", {}, false, 0644},
      {"an existing file's bits carry over", {}, true, 0600},
      {"not carried over", {.keep_mode = false}, true, 0644},
      {"a private file", {.mode = 0600, .keep_mode = false}, false, 0600},
      {"exact bits, umask ignored", {.mode = 0666, .keep_mode = false, .exact_mode = true}, true, 0666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / c.what;
    if (c.existing) {
      kivo::test::write_bytes(target, "old");
      fs::permissions(target, fs::perms(0600));
    }
    ASSERT_TRUE(write_file_atomic(target, "new", c.options));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps setuid, setgid and sticky, so an unexpected one
    // of those fails too.
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
  ::umask(mask);
}

// ---- reading without blocking, folders, copies, stale siblings ----------------------

namespace {

void set_mtime(const fs::path& p, std::int64_t seconds) {
  const timespec times[2] = {{.tv_sec = static_cast<time_t>(seconds), .tv_nsec = 0},
                             {.tv_sec = static_cast<time_t>(seconds), .tv_nsec = 0}};
  // Changes a link itself and not its target, whereas mtime_of below uses stat and follows links.
  // A failed ASSERT leaves this helper but not the test calling it.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

std::int64_t mtime_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

}  // namespace

TEST(ReadFileBytes, SpecialFilesAreUnreadableAtOnceInsteadOfBlocking) {
  kivo::test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "endless");
  fs::create_directories(dir / "folder");
  kivo::test::write_bytes(dir / "plain", "text");
  using kivo::platform::os_error_text;
  // A read-only O_NONBLOCK open of a pipe succeeds even without a writer, so the ENXIO expected
  // for it stands for the wrong kind of file and not for a failed open.
  const std::pair<const char*, std::string> cases[] = {
      {"pipe", os_error_text(ENXIO)},     // no writer: an open without O_NONBLOCK waits for good
      {"endless", os_error_text(ENXIO)},  // a device that never ends
      {"folder", os_error_text(EISDIR)},
      {"missing", os_error_text(ENOENT)},
  };
  for (const auto& [name, error] : cases) {
    auto r = kivo::platform::read_file_bytes(dir / name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), error) << name;
  }
  EXPECT_EQ(kivo::platform::read_file_bytes(dir / "plain").value_or("?"), "text");
  auto fd = kivo::platform::open_regular_file(dir / "plain");
  ASSERT_TRUE(fd);
  EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0) << "an ordinary descriptor";
}

TEST(MakeDirs, AsTheSystemsRecursiveCreation) {
  kivo::test::TempDir dir;
  kivo::test::write_bytes(dir / "file", "x");
  fs::create_directories(dir / "there");
  using kivo::platform::os_error_text;
  // nullopt stands for success. An existing folder is success too, with or without a trailing
  // slash. The error tells a file at the end of the path (EEXIST) from one in its middle
  // (ENOTDIR).
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"a/b/c", std::nullopt},
      {"there", std::nullopt},
      {"there/", std::nullopt},
      {"file", os_error_text(EEXIST)},       // a file where the folder should be
      {"file/sub", os_error_text(ENOTDIR)},  // a file above it
  };
  for (const auto& [rel, error] : cases) {
    auto r = kivo::platform::make_dirs(dir / rel);
    EXPECT_EQ(r ? std::nullopt : std::optional(r.error()), error) << rel;
  }
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
}

TEST(CopyFileNew, KeepsBitsAndTimeAndNeverReplaces) {
  kivo::test::TempDir dir;
  kivo::test::write_bytes(dir / "src", std::string(3 << 20, 'z'));
  fs::permissions(dir / "src", fs::perms(0750));
  // Far in the past, so a copy that merely kept its own time of creation could not match.
  set_mtime(dir / "src", 1'000'000'000);
  ASSERT_TRUE(kivo::platform::copy_file_new(dir / "src", dir / "dst"));
  EXPECT_EQ(slurp(dir / "dst"), std::string(3 << 20, 'z'));
  EXPECT_EQ(mtime_of(dir / "dst"), 1'000'000'000);
  EXPECT_EQ(fs::status(dir / "dst").permissions(), fs::perms(0750));
  kivo::test::write_bytes(dir / "other", "new");
  auto again = kivo::platform::copy_file_new(dir / "other", dir / "dst");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kivo::platform::os_error_text(EEXIST));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"dst", "other", "src"}));
}

TEST(RemoveStaleTemporaries, OnlyUnlockedOldSiblingsOfOurOwnNaming) {
  kivo::test::TempDir dir;
  const std::string stale = ".asset.0123456789abcdef.tmp";        // written to, unlocked: gone at once
  const std::string stale_empty = ".other.0000000000000000.tmp";  // empty and old: gone
  const std::string fresh_empty = ".asset.fedcba9876543210.tmp";  // empty, just made: its writer may lock it yet
  // Each misses by one thing: capital hex digits, no digits, no leading dot, another ending, no
  // base name. They are made old below, so it is the name and not the age that spares them.
  const std::string foreign[] = {".asset.0123456789ABCDEF.tmp", ".asset.tmp", "asset.0123456789abcdef.tmp",
                                 ".asset.0123456789abcdef.part", ".0123456789abcdef.tmp"};
  kivo::test::write_bytes(dir / stale, "part");
  kivo::test::write_bytes(dir / stale_empty, "");
  kivo::test::write_bytes(dir / fresh_empty, "");
  for (const std::string& name : foreign) kivo::test::write_bytes(dir / name, "theirs");
  const std::int64_t hour_ago = mtime_of(dir / stale) - 3600;
  set_mtime(dir / stale_empty, hour_ago);
  for (const std::string& name : foreign) set_mtime(dir / name, hour_ago);
  // A live writer: its sibling is old, but locked.
  auto live = AtomicFile::create(dir / "live");
  ASSERT_TRUE(live);
  std::string live_name;
  for (const std::string& name : names_in(dir.path()))
    if (name.starts_with(".live.")) live_name = name;
  ASSERT_FALSE(live_name.empty());
  ASSERT_TRUE(live->write("half"));
  // Set after the write, because writing renews the modification time.
  set_mtime(dir / live_name, hour_ago);

  // Counts stale and stale_empty. fresh_empty stays because of its age, and the sibling of live
  // because of its lock, although it holds data and looks an hour old.
  EXPECT_EQ(kivo::platform::remove_stale_temporaries(dir.path()), 2u);
  std::set<std::string> left(std::begin(foreign), std::end(foreign));
  left.insert({fresh_empty, live_name});
  EXPECT_EQ(names_in(dir.path()), left);
  ASSERT_TRUE(live->write("whole") && live->commit());
  EXPECT_EQ(slurp(dir / "live"), "halfwhole");
  EXPECT_EQ(kivo::platform::remove_stale_temporaries(dir / "missing"), 0u);
}

TEST(KeepBesideDated, ASecondNameThatOutlivesTheReplacement) {
  kivo::test::TempDir dir;
  kivo::test::write_bytes(dir / "settings.json", "old");
  auto first = kivo::platform::keep_beside_dated(dir / "settings.json");
  // Called again at once, quite possibly within the same second, so the date alone may not keep
  // the two names apart; yet they must differ.
  auto second = kivo::platform::keep_beside_dated(dir / "settings.json");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->filename().string().starts_with("settings.json.unreadable-")) << *first;
  // The sample gives the shape of the stamp: eight digits, a dash, six digits. The length is
  // checked for the first name alone.
  EXPECT_EQ(first->filename().string().size(), std::string("settings.json.unreadable-20250101-120000").size());
  EXPECT_NE(*first, *second);
  ASSERT_TRUE(write_file_atomic(dir / "settings.json", "new"));
  EXPECT_EQ(slurp(dir / "settings.json"), "new");
  // The replacement puts a new file at the target instead of rewriting the old one, so the kept
  // name still shows the old data.
  EXPECT_EQ(slurp(*first), "old");
}
