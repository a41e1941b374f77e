// Entry names turned into paths: the strict form refuses what could escape
// the target folder, the lenient form keeps only plain parts.
#include "zip_fixture.hpp"

namespace zip = kivo::zip;

namespace {

// Backslashes count as separators, "." and empty parts vanish, and a trailing separator marks a
// folder. Two dots matter only as a whole part, so "a..b" passes.
TEST(ZipSafeEntryPath, AcceptsAndNormalises) {
  struct Case {
    const char* name;
    const char* joined;
    bool dir;
  };
  const Case cases[] = {
      {"a.txt", "a.txt", false},
      {"mods/a.jar", "mods/a.jar", false},
      {"mods\\a.jar", "mods/a.jar", false},
      {"./mods//a.jar", "mods/a.jar", false},
      {"saves/world/", "saves/world", true},
      {"saves\\world\\", "saves/world", true},
      {"файлы/мир.dat", "файлы/мир.dat", false},
      {"a..b/c..", "a..b/c..", false},
  };
  for (const auto& c : cases) {
    auto p = zip::safe_entry_path(c.name);
    ASSERT_TRUE(p) << c.name << ": " << p.error();
    EXPECT_EQ(p->joined(), c.joined) << c.name;
    EXPECT_EQ(p->is_dir, c.dir) << c.name;
  }
}

// Covers climbing, absolute, drive and colon names, an embedded NUL, and names such as "./" that
// leave no part at all.
TEST(ZipSafeEntryPath, RefusesEscapes) {
  // std::string with an explicit length keeps the NUL in "a\0b"; a plain literal would end at "a".
  const std::string cases[] = {
      "",          "../x.txt",     "a/../../x.txt",
      "a/../b",  // no ".." at all, even one that stays inside
      "..\\x.txt", "a\\..\\..\\x", "/etc/passwd",   "\\windows\\x.dll",     "\\\\server\\share\\x",
      "C:x.txt",   "c:\\x.txt",    "a/b:stream",    std::string("a\0b", 3), "./",
      "/",         "..",
  };
  for (const auto& name : cases) {
    auto p = zip::safe_entry_path(name);
    EXPECT_FALSE(p) << "accepted: " << name << " as " << (p ? p->joined() : "");
    if (!p) {
      EXPECT_TRUE(p.error().starts_with("unsafe entry name")) << p.error();
    }
  }
}

TEST(ZipSafeEntryPath, StaysUnderItsRoot) {
  auto p = zip::safe_entry_path("mods/файл.jar");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->under("/data/inst"), std::filesystem::path("/data/inst/mods/файл.jar"));
}

// The lenient form has no error result: it drops roots, drives, server and share names and ".."
// parts, and keeps the rest.
TEST(ZipLenientEntryPath, DropsWhatIsNoPlainName) {
  struct Case {
    std::string name;
    const char* joined;
  };
  // The length 13 counts 8 characters, the NUL and ".exe"; the name is cut at the NUL. A lone ".."
  // leaves an empty path, not a refusal.
  const Case cases[] = {
      {"../../x/y.dll", "x/y.dll"},
      {"/etc/x", "etc/x"},
      {"C:\\x", "x"},
      {"C:x", "x"},
      {"\\\\server\\share\\dir\\x", "dir/x"},
      {"bin/./java", "bin/java"},
      {std::string("bin/java\0.exe", 13), "bin/java"},
      {"..", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(zip::lenient_entry_path(c.name).joined(), c.joined) << c.name;
  EXPECT_TRUE(zip::lenient_entry_path("jre/bin/").is_dir);
}

}  // namespace
