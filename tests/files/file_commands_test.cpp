// The nine file commands on a real instance in a temporary home.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <set>

#include "core/commands.hpp"
#include "files_fixture.hpp"
#include "instances/files.hpp"
#include "platform/file_manager.hpp"
#include "platform/os_error.hpp"
#include "support/file_size_limit.hpp"
#include "support/recording_opener.hpp"

namespace {

using namespace filestest;
using namespace kivo;

class FileCommands : public InstanceTest {};

std::vector<std::string> names_of(const std::vector<InstanceFileEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.name);
  return out;
}

TEST_F(FileCommands, RootPathsListTheGameFolder) {
  // Four spellings of the game folder itself. The commands that change something refuse this root,
  // each with a text of its own, as the lines after the loop check.
  for (const char* p : {"", "  ", ".", "./"}) {
    auto list = list_instance_files("test", p);
    ASSERT_TRUE(list) << p << ": " << list.error();
    EXPECT_EQ(list->size(), 8u) << p;  // the standard sub-folders
  }
  EXPECT_EQ(create_instance_entry("test", ".", true).error(), NAME_REQUIRED_TEXT);
  EXPECT_EQ(rename_instance_entry("test", "./", "x").error(), RENAME_ROOT_TEXT);
  EXPECT_EQ(duplicate_instance_entry("test", " ").error(), DUPLICATE_ROOT_TEXT);
  EXPECT_EQ(delete_instance_entry("test", "").error(), DELETE_ROOT_TEXT);
}

TEST_F(FileCommands, ListingOrderAndEntryFields) {
  // The names mix upper and lower case, dots and missing extensions, so that a single listing
  // shows both the sorting and how extensions are cut.
  fs::create_directories(game / "box" / "B");
  fs::create_directories(game / "box" / "a");
  spit(game / "box" / "c.txt", "ccc");
  spit(game / "box" / "A.txt", "a");
  spit(game / "box" / "archive.tar.gz", "");
  spit(game / "box" / "x.JAR", "");
  spit(game / "box" / ".gitignore", "");
  spit(game / "box" / "Makefile", "");
  auto list = list_instance_files("test", "box");
  ASSERT_TRUE(list) << list.error();
  // Folders come first, then files, each group sorted without regard to case: "a" before "B", and
  // "A.txt" before "archive.tar.gz". The dot sorts before letters, which puts .gitignore at the
  // head of the files.
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"a", "B", ".gitignore", "A.txt", "archive.tar.gz", "c.txt",
                                                       "Makefile", "x.JAR"}));
  // The indexes from here on rely on the order just checked: 0 is the folder a, 2 .gitignore, 4
  // archive.tar.gz, 5 c.txt, 6 Makefile and 7 x.JAR.
  const InstanceFileEntry& c = (*list)[5];
  EXPECT_EQ(c.path, "box/c.txt");
  EXPECT_FALSE(c.is_dir);
  EXPECT_EQ(c.size_bytes, 3u);
  // A Unix time in seconds that falls in September 2020. A file written now lies after it, while a
  // time left at 0 would not.
  EXPECT_GT(c.modified_at, 1'600'000'000);
  EXPECT_EQ(c.extension, "txt");
  // Only the part after the last dot counts, in lower case and without the dot: "archive.tar.gz"
  // gives "gz" and "x.JAR" gives "jar". A name whose only dot is the first character has no
  // extension.
  EXPECT_EQ((*list)[4].extension, "gz");
  EXPECT_EQ((*list)[7].extension, "jar");
  EXPECT_EQ((*list)[2].extension, "");
  EXPECT_EQ((*list)[6].extension, "");
  EXPECT_TRUE((*list)[0].is_dir);
  EXPECT_EQ((*list)[0].size_bytes, 0u);
  // The first 60 characters end inside the key of the size. That fixes the names and order of the
  // leading members and leaves out the time, which differs from run to run.
  EXPECT_EQ(reply_json(c).substr(0, 60), R"({"name":"c.txt","path":"box/c.txt","is_dir":false,"size_byte)");

  // A path that names a file gets the same answer as one that names nothing.
  EXPECT_EQ(list_instance_files("test", "box/c.txt").error(), FOLDER_NOT_FOUND_TEXT);
  EXPECT_EQ(list_instance_files("test", "nothing").error(), FOLDER_NOT_FOUND_TEXT);
}

TEST_F(FileCommands, InstanceErrorsComeFirst) {
  EXPECT_EQ(list_instance_files("Bad Id", "").error(), INVALID_INSTANCE_ID);
  // The file "a" does not exist either, but the error names the instance: that is looked up before
  // the path.
  EXPECT_EQ(read_instance_file("missing", "a").error(), "инстанс missing не найден");
  // A refused command must not create the folder of an unknown instance along the way.
  EXPECT_FALSE(fs::exists(instance_dir("missing")));
}

TEST_F(FileCommands, BackslashesNameTheSameFile) {
  spit(game / "mods" / "sodium.jar", "jar");
  // The C++ literal holds one backslash. The reply gives the path with forward slashes, so callers
  // see one spelling whichever they sent.
  auto a = read_instance_file("test", "mods\\sodium.jar");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->path, "mods/sodium.jar");
  EXPECT_EQ(a->content, "jar");
  // Refused by their form alone: a leading slash of either kind, a colon anywhere, and ".." even
  // where it would end up inside the game folder again, as mods/../options.txt does.
  for (const char* p : {"/mods", "\\mods", "D:\\x", "mods/../options.txt", "a:b/c", "mods/x:y"}) {
    EXPECT_EQ(read_instance_file("test", p).error(), PATH_OUTSIDE_TEXT) << p;
  }
}

TEST_F(FileCommands, ReadRefusesFoldersBinariesAndBigFiles) {
  // A folder is reported as a missing file, with the same text as a name that does not exist.
  EXPECT_EQ(read_instance_file("test", "mods").error(), FILE_NOT_FOUND_TEXT);
  EXPECT_EQ(read_instance_file("test", "none.txt").error(), FILE_NOT_FOUND_TEXT);
  // The length is given because a string made from the bare literal would end at the zero byte and
  // hold just "ab".
  spit(game / "bin.dat", std::string("ab\0cd", 5));
  EXPECT_EQ(read_instance_file("test", "bin.dat").error(), BINARY_FILE_TEXT);
  spit(game / "big.txt", std::string(EDITOR_MAX_BYTES + 1, 'x'));
  EXPECT_EQ(read_instance_file("test", "big.txt").error(), FILE_TOO_BIG_TEXT);
  // The literal is split because "b" is a hex digit: written together, it would be read as part of
  // the escape \xff.
  spit(game / "bad.txt",
       "a\xff"
       "b");
  // A byte that is not valid UTF-8 does not make the file unreadable. It is replaced by U+FFFD,
  // which is EF BF BD in UTF-8, so writing this text back would not restore the original byte.
  EXPECT_EQ(read_instance_file("test", "bad.txt")->content,
            "a\xEF\xBF\xBD"
            "b");
}

TEST_F(FileCommands, WriteCreatesFoldersAndRepliesTheFileReadBack) {
  auto w = write_instance_file("test", "config/new/deep.txt", "привет");
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->path, "config/new/deep.txt");
  EXPECT_EQ(w->content, "привет");
  // The size counts bytes, not letters: the six Cyrillic letters take 12 bytes in UTF-8.
  EXPECT_EQ(w->size_bytes, std::string("привет").size());
  EXPECT_FALSE(w->truncated);
  EXPECT_EQ(slurp(game / "config/new/deep.txt"), "привет");
  EXPECT_EQ(write_instance_file("test", "mods", "x").error(), WRITE_TO_FOLDER_TEXT);
}

TEST_F(FileCommands, APathLongerThanTheSystemTakesFailsBeforeAnythingIsMade) {
  std::string deep;
  // 2100 times "d/" gives 4200 characters, more than the 4096 that Linux takes for a path. Each
  // single name is one character long, so it is the total length that fails.
  for (int i = 0; i < 2100; ++i) deep += "d/";
  const std::string too_long = platform::os_error_text(ENAMETOOLONG);
  EXPECT_EQ(write_instance_file("test", deep + "f.txt", "x").error(), too_long);
  EXPECT_EQ(create_instance_entry("test", deep + "f.txt", false).error(), too_long);
  EXPECT_EQ(create_instance_entry("test", deep + "sub", true).error(), too_long);
  EXPECT_FALSE(fs::exists(game / "d")) << "no folder of the path is made";
}

TEST_F(FileCommands, WriteLimitAndZeroBytes) {
  std::string exact(EDITOR_MAX_BYTES, 'x');
  // A file of exactly the limit is still accepted; the limit itself is inclusive.
  ASSERT_TRUE(write_instance_file("test", "exact.txt", exact));
  EXPECT_EQ(fs::file_size(game / "exact.txt"), EDITOR_MAX_BYTES);
  // One byte more is refused before the path is looked at, even for a bad instance.
  EXPECT_EQ(write_instance_file("Bad Id", "over.txt", exact + "x").error(), FILE_TOO_BIG_TEXT);
  EXPECT_FALSE(fs::exists(game / "over.txt"));
  // The explicit length keeps the zero byte in the text.
  auto zero = write_instance_file("test", "zero.txt", std::string("a\0b", 3));
  EXPECT_EQ(zero.error(), BINARY_FILE_TEXT);
  // All three bytes are on disk although the command answered with an error. An error from a write
  // therefore does not prove that the file is unchanged.
  EXPECT_EQ(fs::file_size(game / "zero.txt"), 3u);
}

TEST_F(FileCommands, WriteReplacesAtomicallyAndKeepsLinksInside) {
  spit(game / "config" / "real.txt", "old");
  // The target is relative to the folder the link stands in, here the game folder, so it names
  // config/real.txt.
  fs::create_symlink("config/real.txt", game / "options.txt");
  ASSERT_TRUE(write_instance_file("test", "options.txt", "new"));
  // The new text must go to the file behind the link. Renaming a temporary file over options.txt
  // itself would turn the link into a regular file and leave real.txt with the old text.
  EXPECT_TRUE(fs::is_symlink(game / "options.txt"));
  EXPECT_EQ(slurp(game / "config" / "real.txt"), "new");
  // real.txt must be the only entry, so a temporary file fails the test under whatever name it was
  // made.
  for (const auto& e : fs::directory_iterator(game / "config")) {
    EXPECT_EQ(e.path().filename(), "real.txt") << "temporary file left behind";
  }
}

TEST_F(FileCommands, CreateFilesAndFolders) {
  // Missing parent folders are made too, both for a new folder and, further down, for a new file.
  auto d = create_instance_entry("test", "config/a/b", true);
  ASSERT_TRUE(d) << d.error();
  EXPECT_TRUE(d->is_dir);
  EXPECT_EQ(d->path, "config/a/b");
  auto f = create_instance_entry("test", "config/x/new.txt", false);
  ASSERT_TRUE(f) << f.error();
  EXPECT_FALSE(f->is_dir);
  EXPECT_EQ(fs::file_size(game / "config/x/new.txt"), 0u);
  // An existing entry is an error and never emptied or reused, whether it is a file or a folder.
  EXPECT_EQ(create_instance_entry("test", "config/x/new.txt", false).error(), ENTRY_EXISTS_TEXT);
  EXPECT_EQ(create_instance_entry("test", "mods", true).error(), ENTRY_EXISTS_TEXT);
}

TEST_F(FileCommands, Rename) {
  spit(game / "options.txt", "o");
  // A rename to the same name succeeds and changes nothing, instead of finding the entry itself in
  // the way.
  auto same = rename_instance_entry("test", "options.txt", "options.txt");
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->path, "options.txt");
  // Spaces around the new name are cut off before it is used.
  auto moved = rename_instance_entry("test", "options.txt", "  renamed.txt ");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->path, "renamed.txt");
  EXPECT_EQ(slurp(game / "renamed.txt"), "o");
  EXPECT_FALSE(fs::exists(game / "options.txt"));
  EXPECT_EQ(rename_instance_entry("test", "renamed.txt", "mods").error(), ENTRY_EXISTS_TEXT);
  // The new name is a single name and not a path, so a rename cannot move an entry to another
  // folder. A name that is empty after trimming gets the same error.
  EXPECT_EQ(rename_instance_entry("test", "renamed.txt", "a/b").error(), BAD_ENTRY_NAME_TEXT);
  EXPECT_EQ(rename_instance_entry("test", "renamed.txt", "  ").error(), BAD_ENTRY_NAME_TEXT);
  EXPECT_EQ(rename_instance_entry("test", "gone.txt", "x").error(), FILE_NOT_FOUND_TEXT);
  // Case-sensitive file system: another case is another name here.
  EXPECT_TRUE(rename_instance_entry("test", "renamed.txt", "Renamed.txt"));
  // A dangling link at the new name is not replaced.
  fs::create_symlink(outside / "nothing", game / "taken");
  // fs::exists follows links and calls a dangling one missing, so the command has to look at the
  // link itself to notice that the name is taken.
  EXPECT_EQ(rename_instance_entry("test", "Renamed.txt", "taken").error(), ENTRY_EXISTS_TEXT);
}

TEST_F(FileCommands, DuplicateNamesCopies) {
  spit(game / "saves" / "World" / "level.dat", "lvl");
  spit(game / "saves" / "World" / "region" / "r.0.0.mca", "mca");
  // Set three days back, so that a kept time can be told from the time at which the copy is made.
  const auto region_time = fs::last_write_time(game / "saves/World/region/r.0.0.mca") - std::chrono::hours(72);
  fs::last_write_time(game / "saves/World/region/r.0.0.mca", region_time);
  auto a = duplicate_instance_entry("test", "saves/World");
  auto b = duplicate_instance_entry("test", "saves/World");
  ASSERT_TRUE(a && b);
  // The first copy gets " copy" and numbering starts with the second, as " copy 2".
  EXPECT_EQ(a->path, "saves/World copy");
  EXPECT_EQ(b->path, "saves/World copy 2");
  EXPECT_EQ(slurp(game / "saves/World copy 2/region/r.0.0.mca"), "mca");
  EXPECT_EQ(fs::last_write_time(game / "saves/World copy 2/region/r.0.0.mca"), region_time) << "copies keep the time";
  fs::create_directories(game / "world.old");
  // The name is split at the last dot for folders as well, so "world.old" becomes "world copy.old"
  // and not "world.old copy".
  EXPECT_EQ(duplicate_instance_entry("test", "world.old")->path, "world copy.old");
  spit(game / "notes.txt", "n");
  EXPECT_EQ(duplicate_instance_entry("test", "notes.txt")->path, "notes copy.txt");
  // The number goes before the extension, which stays last, so the copy keeps its file type.
  EXPECT_EQ(duplicate_instance_entry("test", "notes.txt")->path, "notes copy 2.txt");
  EXPECT_EQ(duplicate_instance_entry("test", "notes.txt")->path, "notes copy 3.txt");
  EXPECT_EQ(duplicate_instance_entry("test", "nope").error(), FILE_NOT_FOUND_TEXT);
}

TEST_F(FileCommands, DuplicateLeavesOutLinksOutAndCycles) {
  spit(outside / "secret.txt", "secret");
  spit(game / "pack" / "a.txt", "a");
  // Three links that a plain recursive copy would stumble over: away leads out of the game folder,
  // up leads to the folder that contains pack, and self leads to pack again. Following up or self
  // would never come to an end.
  fs::create_directory_symlink(outside, game / "pack" / "away");
  fs::create_directory_symlink("..", game / "pack" / "up");  // back to the game folder
  fs::create_directory_symlink(".", game / "pack" / "self");
  auto copy = duplicate_instance_entry("test", "pack");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(slurp(game / "pack copy" / "a.txt"), "a");
  // The link is left out altogether, so neither the link nor the content behind it shows up in the
  // copy.
  EXPECT_FALSE(fs::exists(game / "pack copy" / "away"));
  EXPECT_FALSE(fs::exists(game / "pack copy" / "self"));
  // A copy into a folder reached through a link to its own parent stays finite.
  EXPECT_TRUE(duplicate_instance_entry("test", "pack/self"));
}

TEST_F(FileCommands, UploadNamesAndLimits) {
  // The same name three times: the first upload also makes the folder screenshots/new, and the
  // next two keep the earlier files and take the names "a (2).png" and "a (3).png".
  for (int i = 0; i < 3; ++i) {
    auto up = upload_instance_file("test", "screenshots/new", "a.png", "iVBORw==");
    ASSERT_TRUE(up) << up.error();
  }
  EXPECT_EQ(slurp(game / "screenshots/new/a.png"), "\x89PNG");
  EXPECT_TRUE(fs::exists(game / "screenshots/new/a (2).png"));
  EXPECT_TRUE(fs::exists(game / "screenshots/new/a (3).png"));
  // Without its two "=" signs the text has six characters, which is not a multiple of four, so the
  // padding is found missing.
  EXPECT_EQ(upload_instance_file("test", "", "a.png", "iVBORw").error(), "Invalid padding");
  // Symbol 10 is the line break's character code, and the offset counts from 0: "iVBO" takes 0 to
  // 3. Line breaks are not skipped, so the Base64 must come in one piece.
  EXPECT_EQ(upload_instance_file("test", "", "a.png", "iVBO\nRw==").error(), "Invalid symbol 10, offset 4.");
  EXPECT_EQ(upload_instance_file("test", "", "a/b.png", "iVBORw==").error(), BAD_ENTRY_NAME_TEXT);
  EXPECT_EQ(upload_instance_file("test", "", " a.png", "iVBORw==")->name, " a.png");  // not trimmed
  // Four Base64 characters carry three bytes. The division rounds down, so one more group than
  // UPLOAD_MAX_BYTES / 3 always decodes to more than the limit.
  std::string big((UPLOAD_MAX_BYTES / 3 + 1) * 4, 'A');
  EXPECT_EQ(upload_instance_file("test", "", "big.bin", big).error(), UPLOAD_TOO_BIG_TEXT);
  std::string exact(UPLOAD_MAX_BYTES / 3 * 4, 'A');  // 134217726 bytes
  exact += "AA==";                                   // + 1 = 134217727
  EXPECT_TRUE(upload_instance_file("test", "", "fits.bin", exact));
}

// A disk that fills up part-way through an edit, an upload or a copy: the error is the
// system's, the edited file keeps its old text and no half file is left.
TEST_F(FileCommands, AWriteFailingPartWayLeavesNothingHalfDone) {
  spit(game / "notes.txt", "old");
  spit(game / "big.bin", std::string(100000, 'b'));
  const std::set<std::string> before = {"big.bin", "notes.txt"};
  // Generic because the commands return different result types. An unexpected success turns into
  // the text "no error", which then shows up in the comparison.
  auto error_of = [](const auto& result) { return result ? std::string("no error") : result.error(); };
  struct Case {
    const char* what;
    // A function and not a ready result, so that the command runs only once the size limit is in
    // force.
    std::function<std::string()> run;  // the error text
  };
  const Case cases[] = {
      {"edit", [&] { return error_of(write_instance_file("test", "notes.txt", std::string(100000, 'n'))); }},
      {"upload", [&] { return error_of(upload_instance_file("test", "", "up.bin", std::string(4 * 33334, 'A'))); }},
      {"duplicate", [&] { return error_of(duplicate_instance_entry("test", "big.bin")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    {
      // The block holds the command alone, so the limit object is gone before the checks start.
      test::FileSizeLimit disk_full(4096);
      error = c.run();
    }
    // Passing a process's file size limit gives EFBIG; a disk that is really full would give
    // ENOSPC. The text must come through unchanged from the system error.
    EXPECT_EQ(error, platform::os_error_text(EFBIG));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(game)) {
      // Only regular files are collected, because the standard sub-folders also stand in the game
      // folder.
      if (e.is_regular_file()) names.insert(e.path().filename().string());
    }
    // The comparison of the whole set catches a half-written target as well as a temporary file
    // left behind.
    EXPECT_EQ(names, before);
    EXPECT_EQ(slurp(game / "notes.txt"), "old");
  }
}

// A folder asked for where a file stands fails the way creating that folder fails
// ("File exists"); deeper below the file it is "Not a directory".
TEST_F(FileCommands, FolderWhereAFileStands) {
  spit(game / "options.txt", "o");
  const std::string exists = platform::os_error_text(EEXIST);
  const std::string not_dir = platform::os_error_text(ENOTDIR);
  // Here the file stands exactly where the target folder is needed, so making that folder fails
  // with EEXIST.
  EXPECT_EQ(upload_instance_file("test", "options.txt", "a.png", "iVBORw==").error(), exists);
  EXPECT_EQ(write_instance_file("test", "options.txt/x.txt", "x").error(), exists);
  EXPECT_EQ(create_instance_entry("test", "options.txt/x.txt", false).error(), exists);
  // Now the folder to be made is x, below the file, so the system reports ENOTDIR. The line before
  // it asks for a file of the same place, for which options.txt itself has to be the folder.
  EXPECT_EQ(create_instance_entry("test", "options.txt/x", true).error(), not_dir);
  EXPECT_EQ(write_instance_file("test", "options.txt/sub/x.txt", "x").error(), not_dir);
  EXPECT_EQ(slurp(game / "options.txt"), "o");
}

TEST_F(FileCommands, DeleteFilesFoldersAndLinks) {
  spit(game / "saves" / "W" / "level.dat", "x");
  ASSERT_TRUE(delete_instance_entry("test", "saves/W"));
  EXPECT_FALSE(fs::exists(game / "saves" / "W"));
  spit(game / "options.txt", "o");
  ASSERT_TRUE(delete_instance_entry("test", "options.txt"));
  // Deleting is not silent about a missing entry: the second call fails.
  EXPECT_EQ(delete_instance_entry("test", "options.txt").error(), FILE_NOT_FOUND_TEXT);
  spit(game / "mods" / "a.jar", "a");
  // The link leads to a folder inside the game folder. Deleting it must remove only the link;
  // following it would empty mods, which the check of a.jar at the end would show.
  fs::create_directory_symlink("mods", game / "modlink");
  ASSERT_TRUE(delete_instance_entry("test", "modlink"));
  EXPECT_FALSE(fs::exists(game / "modlink"));
  EXPECT_EQ(slurp(game / "mods" / "a.jar"), "a");
}

TEST_F(FileCommands, OpenFoldersAndFiles) {
  test::RecordingOpener opener;
  std::vector<fs::path> shown;
  // The hook is process-wide state, so the earlier one is kept and put back further down.
  auto previous = set_show_item_hook([&](const fs::path& p) -> Status {
    shown.push_back(p);
    return {};
  });
  spit(game / "options.txt", "o");
  ASSERT_TRUE(open_instance_entry("test", ""));
  ASSERT_TRUE(open_instance_entry("test", "mods"));
  // A file goes to the show-item hook, while folders go to the opener; the two lists at the end
  // keep these routes apart. The missing entry appears in neither.
  ASSERT_TRUE(open_instance_entry("test", "options.txt"));
  EXPECT_EQ(open_instance_entry("test", "none").error(), FILE_NOT_FOUND_TEXT);
  // The lambda refers to the local vector shown, so it must not stay installed after this test has
  // ended.
  set_show_item_hook(previous);
  EXPECT_EQ(opener.targets(), (std::vector<std::string>{game.string(), (game / "mods").string()}));
  EXPECT_EQ(shown, (std::vector<fs::path>{game / "options.txt"}));
}

// A link inside the game folder that leads out of it, live or dangling, carries no
// command outside.
TEST_F(FileCommands, LinksLeadingOutAreRefused) {
  spit(outside / "secret.txt", "secret");
  fs::create_directory_symlink(outside, game / "out");
  fs::create_symlink(outside / "secret.txt", game / "secret.txt");
  // Neither planted.txt nor newdir exists in the outside folder, so this link and the next are
  // dangling. A plain existence check would call their names free.
  fs::create_symlink(outside / "planted.txt", game / "dangling.txt");
  fs::create_directory_symlink(outside / "newdir", game / "dangdir");
  const std::string esc(PATH_ESCAPES_TEXT);
  EXPECT_EQ(list_instance_files("test", "out").error(), esc);
  EXPECT_EQ(read_instance_file("test", "out/secret.txt").error(), esc);
  EXPECT_EQ(read_instance_file("test", "secret.txt").error(), esc);
  EXPECT_EQ(write_instance_file("test", "out/new.txt", "x").error(), esc);
  // Opening such a link for writing would create planted.txt outside, so the target has to be
  // judged even though it does not exist.
  EXPECT_EQ(write_instance_file("test", "dangling.txt", "x").error(), esc);
  EXPECT_EQ(write_instance_file("test", "dangdir/a/b.txt", "x").error(), esc);
  EXPECT_EQ(create_instance_entry("test", "dangling.txt", false).error(), esc);
  EXPECT_EQ(create_instance_entry("test", "dangdir", true).error(), esc);
  EXPECT_EQ(upload_instance_file("test", "dangdir", "a.png", "iVBORw==").error(), esc);
  EXPECT_EQ(upload_instance_file("test", "out", "a.png", "iVBORw==").error(), esc);
  // Even removing the link itself is refused when it leads out, whereas a link that stays inside,
  // such as modlink in the test above, can be deleted.
  EXPECT_EQ(delete_instance_entry("test", "out").error(), esc);
  EXPECT_EQ(delete_instance_entry("test", "out/secret.txt").error(), esc);
  EXPECT_EQ(rename_instance_entry("test", "out/secret.txt", "x").error(), esc);
  EXPECT_EQ(duplicate_instance_entry("test", "out").error(), esc);
  EXPECT_EQ(open_instance_entry("test", "out").error(), esc);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(outside)) left.insert(e.path().filename().string());
  // Shows that the refusals came before any effect: new.txt, planted.txt, newdir and a.png were
  // not made, and secret.txt is still there.
  EXPECT_EQ(left, (std::set<std::string>{"secret.txt"}));
  EXPECT_EQ(slurp(outside / "secret.txt"), "secret");
}

TEST_F(FileCommands, DanglingLinksInsideStillWork) {
  // The target does not exist yet but lies inside the game folder, so the write is allowed and
  // creates config/target.txt through the link.
  fs::create_symlink("config/target.txt", game / "inward.txt");
  auto w = write_instance_file("test", "inward.txt", "in");
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(slurp(game / "config" / "target.txt"), "in");
  // The reply names the path that was asked for, not the target behind the link.
  EXPECT_EQ(w->path, "inward.txt");
}

}  // namespace
