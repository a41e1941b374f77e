// The path rules of the file manager, the name parts, the strict Base64 decoder and
// the confined file operations under them.
#include <gtest/gtest.h>

#include <cerrno>

#include "files_fixture.hpp"
#include "instances/files.hpp"
#include "platform/base64.hpp"
#include "platform/beneath.hpp"
#include "platform/os_error.hpp"

namespace {

using namespace filestest;
using kivo::normalize_relative_path;

// Blanks at both ends go first, then backslashes become slashes and empty or "." parts are
// dropped. So " \t.\n" is cut to "." and ends as "", while "  config/x y.txt  " keeps its inner
// blank. An empty result counts as success, not as an error.
TEST(NormalizeRelativePath, AcceptsAndCleans) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {".", ""},
      {"./", ""},
      {" \t.\n", ""},
      {"mods\\sodium.jar", "mods/sodium.jar"},
      {"mods/sodium.jar", "mods/sodium.jar"},
      {"mods/", "mods"},
      {"a//b/./c/", "a/b/c"},
      {"  config/x y.txt  ", "config/x y.txt"},
      {"saves/Мир 1", "saves/Мир 1"},
  };
  for (const Case& c : cases) {
    // The result must be known to hold a value before it is dereferenced, hence the ASSERT ahead
    // of the EXPECT.
    auto r = normalize_relative_path(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error();
    EXPECT_EQ(r->generic_string(), c.out) << c.in;
  }
}

// A ".." part is refused even where it would cancel out: "mods/../options.txt" would end inside
// the folder and still fails. " /mods" shows that the check for a leading slash comes after the
// blanks are trimmed, and "mods/x:y" that a drive-like part is refused in later positions too.
TEST(NormalizeRelativePath, RefusesWhatLeavesTheFolder) {
  for (const char* in : {"/mods", "\\mods", "D:\\x", "D:x", "C:", "mods/../options.txt", "..", "a/..", "a:b/c",
                         "mods/x:y", "\\\\server\\share\\x", " /mods"}) {
    auto r = normalize_relative_path(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error(), kivo::PATH_OUTSIDE_TEXT) << in;
  }
  // The explicit length 3 keeps the zero byte in the string; without it the literal would end
  // there and only "a" would be tested. This input gets the system's EINVAL text, not the text for
  // paths outside the folder.
  EXPECT_EQ(normalize_relative_path(std::string("a\0b", 3)).error(), kivo::platform::os_error_text(EINVAL));
}

// An empty extension and a missing one both read as "", so has_ext is what separates "notes." from
// "README". The split is at the last dot, unless that dot is the first character: ".a.b" gives
// ".a" and "b", but ".hidden" stays whole. Letter case is kept.
TEST(NameParts, ExtensionAndStem) {
  struct Case {
    const char* name;
    bool has_ext;
    const char* ext;
    const char* stem;
  } cases[] = {
      {"archive.tar.gz", true, "gz", "archive.tar"},
      {"notes.", true, "", "notes"},
      {".hidden", false, "", ".hidden"},
      {"README", false, "", "README"},
      {"..", false, "", ".."},
      {".a.b", true, "b", ".a"},
      {"world.old", true, "old", "world"},
      {"x.JAR", true, "JAR", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kivo::has_file_name_extension(c.name), c.has_ext) << c.name;
    EXPECT_EQ(kivo::file_name_extension(c.name), c.ext) << c.name;
    EXPECT_EQ(kivo::file_name_stem(c.name), c.stem) << c.name;
  }
}

// A colon is refused where it follows a single leading letter, the form of a drive prefix: "C:x"
// and "c:" fail, "ab:c" passes. Both kinds of slash are refused, so an accepted name is a single
// path part.
TEST(ValidateEntryName, BareNamesOnly) {
  for (const char* ok : {"a.txt", "Мир", ".hidden", "ab:c", "x y"}) EXPECT_TRUE(kivo::validate_entry_name(ok)) << ok;
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x", "c:", "/a"}) {
    auto r = kivo::validate_entry_name(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), kivo::BAD_ENTRY_NAME_TEXT);
  }
}

// The empty string answers both for the root itself and for a path outside it, so a caller cannot
// tell these two cases apart by the result.
TEST(RelativePathString, BelowRootOnly) {
  EXPECT_EQ(kivo::relative_path_string("/g/.minecraft", "/g/.minecraft/mods/a.jar"), "mods/a.jar");
  EXPECT_EQ(kivo::relative_path_string("/g/.minecraft", "/g/.minecraft"), "");
  EXPECT_EQ(kivo::relative_path_string("/g/.minecraft", "/g/other/a"), "");
  EXPECT_EQ(kivo::relative_path_string("/g/.minecraft", "/g"), "");
}

// In "+/+/" the symbols stand for 62 and 63, so the bits 111110 111111 111110 111111 regroup into
// the bytes fb ff bf. The row covers both symbols that are not letters or digits, and bytes above
// 127.
TEST(Base64Strict, DecodesCanonicalText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"Zg==", "f"},
               {"Zm8=", "fo"},
               {"Zm9v", "foo"},
               {"Zm9vYg==", "foob"},
               {"Zm9vYmE=", "fooba"},
               {"Zm9vYmFy", "foobar"},
               {"+/+/", "\xfb\xff\xbf"}};
  for (const Case& c : cases) {
    auto r = kivo::platform::base64_decode_strict(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error();
    EXPECT_EQ(*r, c.out) << c.in;
  }
}

// A foreign symbol is reported before a wrong length: "QUJD*" and "QUJDR" both have five
// characters, but only the second gets the length error. One character left over is a length
// error, two or three without "=" are a padding error. In "QR==" the R is 17, binary 010001, whose
// low four bits belong to no byte and must be zero, so it is refused as the last symbol.
TEST(Base64Strict, ErrorTexts) {
  std::string long_bad(40, 'A');
  // The bad symbol lies beyond the first 32 characters, so the offset has to be counted from the
  // start of the text. The character '!' also has the code 33, which is why both numbers in the
  // message agree.
  long_bad[33] = '!';
  struct Case {
    std::string in;
    const char* error;
  } cases[] = {
      {"QQ", "Invalid padding"},
      {"QUI", "Invalid padding"},
      {"QQ=", "Invalid padding"},
      {"Zm9vYg", "Invalid padding"},
      {"QUJD\n", "Invalid symbol 10, offset 4."},
      {"QU\nJD", "Invalid symbol 10, offset 2."},
      {"QUJD\r\nQUJD", "Invalid symbol 13, offset 4."},
      {"QUJDR", "Invalid input length: 5"},
      {"Q", "Invalid input length: 1"},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUR=", "Invalid last symbol 82, offset 2."},
      {"QQ==QQ==", "Invalid symbol 61, offset 2."},
      {"=QUJ", "Invalid symbol 61, offset 0."},
      {"QUJD====", "Invalid symbol 61, offset 4."},
      {"QUJD=", "Invalid symbol 61, offset 4."},
      {"QQ=A", "Invalid symbol 61, offset 2."},
      {"QUJD*", "Invalid symbol 42, offset 4."},
      {"QUJ-", "Invalid symbol 45, offset 3."},
      {"QUJ\xff", "Invalid symbol 255, offset 3."},
      {"QUJD QUJD", "Invalid symbol 32, offset 4."},
      {long_bad, "Invalid symbol 33, offset 33."},
  };
  for (const Case& c : cases) {
    auto r = kivo::platform::base64_decode_strict(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error(), c.error) << c.in;
  }
}

// Gives each test a fresh "root", the folder operations are confined to, and a sibling "out" that
// stands for the world outside. Whatever gets past a link shows up in "out".
class ConfinedOps : public ::testing::Test {
 protected:
  kivo::test::TempDir dir;
  fs::path root() const { return dir / "root"; }
  fs::path out() const { return dir / "out"; }
  void SetUp() override {
    fs::create_directories(root());
    fs::create_directories(out());
  }
};

TEST_F(ConfinedOps, ResolveLinksFollowsDanglingLinks) {
  fs::create_directory_symlink(out(), root() / "away");
  // Neither "missing" nor the file in it exists, so the link's target has to be worked out without
  // the file system confirming it.
  fs::create_symlink(out() / "missing" / "x.txt", root() / "dangling");
  // A relative target counts from the folder that holds the link, which makes this
  // root/sub/inner.txt although "sub" does not exist.
  fs::create_symlink("sub/inner.txt", root() / "inward");
  auto a = kivo::platform::resolve_links(root() / "away" / "new.txt");
  auto b = kivo::platform::resolve_links(root() / "dangling");
  auto c = kivo::platform::resolve_links(root() / "inward");
  ASSERT_TRUE(a && b && c);
  // Only the existing folder goes through canonical, which fails on missing paths; the missing
  // tail is appended by hand. The temporary folder may itself be reached through a link, so the
  // plain path might not compare equal.
  EXPECT_EQ(*a, fs::canonical(out()) / "new.txt");
  EXPECT_EQ(*b, fs::canonical(out()) / "missing" / "x.txt");
  EXPECT_EQ(*c, fs::canonical(root()) / "sub" / "inner.txt");
  // A link that names itself must end in an error and not in an endless walk.
  fs::create_symlink("loop", root() / "loop");
  EXPECT_EQ(kivo::platform::resolve_links(root() / "loop").error(), kivo::platform::os_error_text(ELOOP));
}

TEST_F(ConfinedOps, NeverFollowALinkOnTheWay) {
  fs::create_directory_symlink(out(), root() / "away");
  // The walk stops at the link with the system's text (ELOOP or ENOTDIR).
  EXPECT_FALSE(kivo::platform::make_dirs_beneath(root(), "away/x"));
  EXPECT_FALSE(kivo::platform::write_file_atomic_beneath(root(), "away/a.txt", "x"));
  EXPECT_FALSE(kivo::platform::write_new_file_beneath(root(), "away/a.txt", "x"));
  spit(root() / "f.txt", "data");
  EXPECT_FALSE(kivo::platform::copy_file_beneath(root() / "f.txt", root(), "away/a.txt"));
  EXPECT_FALSE(kivo::platform::rename_beneath(root(), "f.txt", "away/f.txt"));
  EXPECT_FALSE(kivo::platform::remove_beneath(root(), "away/f.txt"));
  // A refused rename must leave its source in place, and so must the copy before it.
  EXPECT_TRUE(fs::exists(root() / "f.txt"));
  // A link as the last component: a new file is not created through it.
  fs::create_symlink(out() / "made.txt", root() / "dangling");
  EXPECT_FALSE(kivo::platform::write_new_file_beneath(root(), "dangling", "x"));
  // One check covers all the calls above: had a single one of them written through "away" or
  // "dangling", "out" would hold an entry.
  EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(ConfinedOps, RemoveTakesLinksNotTheirTargets) {
  spit(out() / "keep.txt", "keep");
  spit(root() / "tree/a/b.txt", "b");
  // The link sits two levels down, so the removal meets it while descending. It has to delete the
  // link as an entry; stepping into it would take keep.txt away.
  fs::create_directory_symlink(out(), root() / "tree" / "a" / "away");
  ASSERT_TRUE(kivo::platform::remove_beneath(root(), "tree"));
  EXPECT_FALSE(fs::exists(root() / "tree"));
  EXPECT_EQ(slurp(out() / "keep.txt"), "keep");
}

TEST_F(ConfinedOps, AtomicWriteKeepsModeAndLeavesNoTemporaryFile) {
  spit(root() / "run.sh", "old");
  // An unusual mode, so that a replacement file created with default permissions would be noticed.
  fs::permissions(root() / "run.sh", fs::perms(0750));
  ASSERT_TRUE(kivo::platform::write_file_atomic_beneath(root(), "run.sh", "new"));
  EXPECT_EQ(slurp(root() / "run.sh"), "new");
  EXPECT_EQ(fs::status(root() / "run.sh").permissions() & fs::perms::all, fs::perms(0750));
  // The only entry left is run.sh; a forgotten temporary file beside it would make the count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 1);
}

TEST_F(ConfinedOps, TailReadsOnlyTheEnd) {
  std::string data(3'000'000, 'a');
  // The letters repeat every 26 bytes, so a tail cut a few bytes off would differ. The expected
  // tail starts at 2,000,000, which leaves 2 when divided by 26, so its first letter is 'c'.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  spit(root() / "big.log", data);
  auto tail = kivo::platform::read_file_tail(root() / "big.log", 1'000'000);
  ASSERT_TRUE(tail);
  // The length is that of the whole file, not of the million bytes returned.
  EXPECT_EQ(tail->length, 3'000'000u);
  EXPECT_EQ(tail->bytes, data.substr(2'000'000));
}

}  // namespace
