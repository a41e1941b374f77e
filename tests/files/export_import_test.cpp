// Export and import of instances as ZIP archives, read back with our reader, unzip
// and Python's zipfile; hostile archives made with Python's zipfile.
#include <gtest/gtest.h>

#include <set>

#include "core/config.hpp"
#include "core/config_store.hpp"
#include "files_fixture.hpp"
#include "instances/export_import.hpp"
#include "platform/zip.hpp"

namespace {

using namespace filestest;
using namespace kivo;

std::vector<std::string> entry_names(const fs::path& zip) {
  auto reader = zip::Reader::open(zip);
  // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand in a
  // function that returns one. An archive that does not open gives a recorded failure and an empty
  // list.
  EXPECT_TRUE(reader) << reader.error();
  std::vector<std::string> out;
  if (reader) {
    for (const auto& e : reader->entries()) out.push_back(e.name);
  }
  return out;
}

// Each name is followed by a line break, the last one included, as in the listing of unzip -Z1. No
// names give an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += n + "\n";
  return out;
}

// Runs a Python snippet that writes an archive with zipfile: `entries` is Python code
// of a list of (name, bytes) pairs.
void python_zip(const fs::path& target, const std::string& entries) {
  // The entries text is pasted in as source, so it may use both bytes and str literals. The script
  // goes to the shell as a single quoted argument, which keeps its own quotes and line breaks
  // intact.
  std::string script =
      "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\nfor n, d in " + entries +
      ":\n    z.writestr(n, d)\nz.close()\n";
  std::string out;
  // A failed assertion leaves only this helper; the calling test goes on with its next line.
  ASSERT_EQ(run("python3 -c " + shell_quote(script) + " " + shell_quote(target.string()), &out), 0) << out;
}

// Every file below `dir` as a relative path.
std::set<std::string> tree(const fs::path& dir) {
  std::set<std::string> out;
  // The iterator does not enter linked folders by default, so a link that leads upwards cannot
  // make this walk endless.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    // Folders get a trailing "/", so a folder and a file of the same name are different members of
    // the set.
    out.insert(fs::relative(it->path(), dir).generic_string() + (it->is_directory() ? "/" : ""));
  }
  return out;
}

class ExportImport : public InstanceTest {
 protected:
  ConfigState state;
  void SetUp() override {
    InstanceTest::SetUp();
    AppConfig c = default_config();
    c.last_version = "1.21.4";
    // An import whose archive names no loader is expected to come in as "vanilla". With "fabric"
    // set here, those tests would notice if the configured loader were carried over.
    c.last_loader = "fabric";
    state.replace(c);
  }
  // Returned as a set, so that the state before and after a refused import can be compared
  // whatever order the system lists folders in.
  std::set<std::string> instance_ids() {
    std::set<std::string> ids;
    for (const auto& e : fs::directory_iterator(instances_dir())) ids.insert(e.path().filename().string());
    return ids;
  }
};

TEST_F(ExportImport, StandardLayoutGivesSevenEntries) {
  auto path = export_instance("test");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path).parent_path(), data_dir() / "exports");
  EXPECT_TRUE(fs::path(*path).filename().string().starts_with("test-"));
  // The order is part of the expectation: the manifest first, then the game folder's sub-folders
  // by name. Empty folders get entries of their own, as otherwise they would be lost on import.
  const std::vector<std::string> expected = {
      "instance.json",     ".minecraft/config/",      ".minecraft/mods/",       ".minecraft/resourcepacks/",
      ".minecraft/saves/", ".minecraft/screenshots/", ".minecraft/shaderpacks/"};
  EXPECT_EQ(entry_names(*path), expected);
  EXPECT_EQ(python_names(*path), joined(expected));
  // Machines without unzip skip this check; the one through Python above runs everywhere.
  if (have_tool("unzip")) {
    std::string out;
    ASSERT_EQ(run("unzip -Z1 " + shell_quote(*path), &out), 0) << out;
    EXPECT_EQ(out, joined(expected));
  }
  auto reader = zip::Reader::open(*path);
  ASSERT_TRUE(reader);
  // Compared as text, so the manifest in the archive must match the pretty form of the saved
  // instance byte for byte.
  EXPECT_EQ(*reader->read_text("instance.json"), serialize_instance_pretty(*read_instance("test")));
  // Folder entries are started like every other entry: Deflate and a regular file's
  // attributes (no MS-DOS folder bit); only the "/" makes them folders, for every unpacker.
  for (const auto& e : reader->entries()) {
    EXPECT_EQ(e.method, zip::kDeflate) << e.name;
    // In octal, 0100000 marks a regular file and 0644 gives its rights; a folder would carry
    // 0040000 instead.
    EXPECT_EQ(e.unix_mode(), 0100644u) << e.name;
    EXPECT_EQ(e.external_attributes & 0x10u, 0u) << e.name;
  }
  // A file where the exports folder should be fails as creating that folder does.
  fs::remove_all(data_dir() / "exports");
  // The folder made by the first export has to go first, or no plain file could be put under its
  // name.
  spit(data_dir() / "exports", "a file");
  auto blocked = export_instance("test");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "File exists (os error 17)");
}

TEST_F(ExportImport, EntryOrderAndWhatIsLeftOut) {
  spit(game / "options.txt", "opts");
  spit(game / "mods" / "a.jar", "jar");
  // The capital letter shows that entries are sorted by byte value: "B" (0x42) comes before "a"
  // (0x61), so B.jar is expected ahead of a.jar.
  spit(game / "mods" / "B.jar", "jar");
  spit(game / "logs" / "latest.log", "log");
  spit(game / "crash-reports" / "c.txt", "crash");
  // Only the logs folder directly in the game folder is left out. One deeper down, as in this
  // world, is the player's data and must stay in.
  spit(game / "saves" / "W" / "logs" / "kept.log", "kept");
  spit(outside / "secret.txt", "secret");
  fs::create_directory_symlink(outside, game / "config" / "away");
  // The link points from config back to the game folder. Followed, it would bring
  // config/loop/config/loop and so on into the archive.
  fs::create_directory_symlink("..", game / "config" / "loop");
  auto path = export_instance("test");
  ASSERT_TRUE(path) << path.error();
  auto names = entry_names(*path);
  // Seven names are enough to show that files and folders are sorted together: options.txt stands
  // between the mods entries and resourcepacks/.
  std::vector<std::string> head(names.begin(), names.begin() + 7);
  EXPECT_EQ(head, (std::vector<std::string>{"instance.json", ".minecraft/config/", ".minecraft/mods/",
                                            ".minecraft/mods/B.jar", ".minecraft/mods/a.jar", ".minecraft/options.txt",
                                            ".minecraft/resourcepacks/"}));
  std::set<std::string> all(names.begin(), names.end());
  EXPECT_TRUE(all.count(".minecraft/saves/W/logs/kept.log"));
  for (const auto& n : names) {
    EXPECT_FALSE(n.starts_with(".minecraft/logs")) << n;
    EXPECT_FALSE(n.starts_with(".minecraft/crash-reports")) << n;
    // Searched anywhere in the name, since content reached through the link would appear below
    // .minecraft/config/away/ and not at the start.
    EXPECT_EQ(n.find("secret"), std::string::npos) << n;
    EXPECT_FALSE(n.starts_with(".minecraft/config/loop")) << n;
  }
  EXPECT_EQ(python_names(*path), joined(names));
  if (have_tool("unzip")) {
    std::string out;
    // With -t unzip unpacks each entry in memory and compares its checksum, so this covers the
    // data and not just the names.
    EXPECT_EQ(run("unzip -tq " + shell_quote(*path), &out), 0) << out;
  }
}

TEST_F(ExportImport, ImportOfAnExportedArchive) {
  Instance inst = *read_instance("test");
  // Two kinds of fields are set here. The group and the memory size must survive the round trip,
  // while play time, Java path and arguments, and the two commands must come back as 0 or empty.
  inst.group = "Группа";
  inst.notes = "заметки";
  inst.ram_mb = 4096;
  inst.playtime_seconds = 99;
  inst.java_args = "-Xss1M";
  inst.java_path = "/usr/bin/java";
  inst.pre_launch_command = "rm -rf ~";
  inst.post_exit_command = "echo bye";
  ASSERT_TRUE(write_instance(inst));
  spit(game / "mods" / "a.jar", "jar bytes");
  // The Cyrillic folder name has to survive both writing and reading of the entry name, as the
  // file is looked up under it after the import.
  spit(game / "saves" / "Мир" / "level.dat", std::string(70000, 'x'));
  spit(game / "logs" / "latest.log", "log");
  auto path = export_instance("test");
  ASSERT_TRUE(path) << path.error();

  auto imported = import_instance(*path, state);
  ASSERT_TRUE(imported) << imported.error();
  // The id "test" is still taken by the exported instance, so the new one gets the suffix "-2".
  // The display name may repeat and stays as it was.
  EXPECT_EQ(imported->id, "test-2");
  EXPECT_EQ(imported->name, "Test");
  EXPECT_EQ(imported->group, "Группа");
  EXPECT_EQ(imported->ram_mb, 4096);
  EXPECT_EQ(imported->playtime_seconds, 0);
  EXPECT_EQ(imported->last_played_at, 0);
  EXPECT_GT(imported->created_at, 0);
  EXPECT_EQ(imported->java_args, "");
  EXPECT_EQ(imported->java_path, "");
  EXPECT_EQ(imported->pre_launch_command, "");
  EXPECT_EQ(imported->post_exit_command, "");
  // The reply and the instance.json on disk must agree, so a caller may use the returned instance
  // without reading it again.
  EXPECT_EQ(*read_instance("test-2"), *imported);
  const fs::path g2 = instance_game_dir("test-2");
  EXPECT_EQ(slurp(g2 / "mods" / "a.jar"), "jar bytes");
  EXPECT_EQ(slurp(g2 / "saves" / "Мир" / "level.dat"), std::string(70000, 'x'));
  EXPECT_FALSE(fs::exists(g2 / "logs" / "latest.log"));
  AppConfig after = state.snapshot();
  EXPECT_EQ(after.selected_instance, "test-2");
  // The import also selects the new instance and makes its game version the last one used: 1.20.1
  // replaces the 1.21.4 from SetUp.
  EXPECT_EQ(after.last_version, "1.20.1");
}

TEST_F(ExportImport, ImportOfAPlainGameFolder) {
  const fs::path zip = home.path() / "My Pack.zip";
  // Without a manifest both spellings lead to the game folder: mods/a.jar is taken as it is, and
  // .minecraft/config/x.cfg loses its prefix and becomes config/x.cfg.
  python_zip(zip, "[('mods/a.jar', b'jar'), ('options.txt', b'opts'), ('.minecraft/config/x.cfg', b'c')]");
  auto imported = import_instance(zip.string(), state);
  ASSERT_TRUE(imported) << imported.error();
  // With no manifest the name comes from the archive's file name without its extension. The id is
  // derived from it: "My Pack" becomes "my-pack".
  EXPECT_EQ(imported->name, "My Pack");
  EXPECT_EQ(imported->id, "my-pack");
  EXPECT_EQ(imported->loader, "vanilla");
  EXPECT_EQ(imported->mc_version, "1.21.4");
  const fs::path g = instance_game_dir("my-pack");
  EXPECT_EQ(slurp(g / "mods" / "a.jar"), "jar");
  EXPECT_EQ(slurp(g / "options.txt"), "opts");
  EXPECT_EQ(slurp(g / "config" / "x.cfg"), "c");
}

TEST_F(ExportImport, ManifestInAFolder) {
  const fs::path zip = home.path() / "p.zip";
  // The manifest is a str and not a bytes literal because Python allows only ASCII characters in
  // the latter; writestr encodes a str as UTF-8. The folder holding the manifest becomes the root,
  // so pack/notes.md lands as notes.md in the instance folder and other/x.txt is left out.
  python_zip(zip,
             "[('other/x.txt', b'no'), ('pack/instance.json', '{\"name\": \"Пак\", \"mc_version\": \"1.19\", "
             "\"pre_launch_command\": \"evil\"}'), ('pack/.minecraft/mods/a.jar', b'jar'), ('pack/notes.md', b'n')]");
  auto imported = import_instance(zip.string(), state);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->name, "Пак");
  EXPECT_EQ(imported->mc_version, "1.19");
  EXPECT_EQ(imported->loader, "vanilla");
  EXPECT_EQ(imported->pre_launch_command, "");
  const fs::path dir = instance_dir(imported->id);
  EXPECT_EQ(slurp(dir / ".minecraft" / "mods" / "a.jar"), "jar");
  EXPECT_EQ(slurp(dir / "notes.md"), "n");
  EXPECT_FALSE(fs::exists(dir / "other"));
}

TEST_F(ExportImport, TopManifestWinsAndTheOtherIsAFile) {
  const fs::path zip = home.path() / "two.zip";
  // The inner manifest is written first, so taking the first one found in archive order would give
  // "Inner" and fail the test.
  python_zip(zip, "[('pack/instance.json', b'{\"name\": \"Inner\"}'), ('instance.json', b'{\"name\": \"Outer\"}')]");
  auto imported = import_instance(zip.string(), state);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->name, "Outer");
  EXPECT_EQ(slurp(instance_dir(imported->id) / "pack" / "instance.json"), "{\"name\": \"Inner\"}");
}

TEST_F(ExportImport, BadManifestTakesDefaults) {
  const fs::path zip = home.path() / "bad.zip";
  python_zip(zip, "[('instance.json', b'{not json'), ('.minecraft/options.txt', b'o')]");
  auto imported = import_instance(zip.string(), state);
  ASSERT_TRUE(imported) << imported.error();
  // Not "bad" after the archive: a manifest that is present but does not parse gives the default
  // instance's name, unlike an archive with no manifest at all.
  EXPECT_EQ(imported->name, "Новый инстанс");
  EXPECT_EQ(imported->loader, "vanilla");
  EXPECT_EQ(imported->mc_version, "1.21.4");
  EXPECT_EQ(slurp(instance_game_dir(imported->id) / "options.txt"), "o");
}

TEST_F(ExportImport, HostileNamesAreNotExtracted) {
  const fs::path zip = home.path() / "slip.zip";
  // Backslashes are escaped twice, for C++ and for Python: four here reach the archive name as
  // one. The names cover climbing with "..", absolute paths, drive letters and colons, with either
  // kind of slash.
  python_zip(zip,
             "[('../evil1.txt', b'x'), ('/evil2.txt', b'x'), ('C:/evil3.txt', b'x'), ('c:evil4.txt', b'x'), "
             "('mods/../../evil5.txt', b'x'), ('..\\\\evil6.txt', b'x'), ('mods\\\\..\\\\..\\\\evil7.txt', b'x'), "
             "('a/b/../../../evil8.txt', b'x'), ('\\\\evil9.txt', b'x'), ('mods/x:y.txt', b'x'), "
             "('mods/../ok-after-climb.txt', b'x'), ('mods/ok.jar', b'ok')]");
  // Taken after the archive is written, so that slip.zip itself does not count as new.
  auto before = tree(home.path());
  auto imported = import_instance(zip.string(), state);
  // Refused names are skipped one by one; the import as a whole still succeeds and mods/ok.jar
  // arrives.
  ASSERT_TRUE(imported) << imported.error();
  const fs::path g = instance_game_dir(imported->id);
  EXPECT_EQ(slurp(g / "mods" / "ok.jar"), "ok");
  for (const auto& p : tree(home.path())) {
    if (before.count(p)) continue;
    // New paths may lie only in the new instance's folder or belong to the configuration file,
    // which changes because an import selects its instance. Whether ok-after-climb.txt is
    // extracted is left open, as long as it stays inside.
    EXPECT_TRUE(p.starts_with(".rezedarozada/instances/slip/") || p == ".rezedarozada/instances/slip/" ||
                p.starts_with(".rezedarozada/rezedarozada_config"))
        << p;
    EXPECT_EQ(p.find("evil"), std::string::npos) << p;
  }
}

TEST_F(ExportImport, RefusedArchivesCreateNothing) {
  auto ids = instance_ids();
  auto missing = import_instance((home.path() / "none.zip").string(), state);
  EXPECT_EQ(missing.error(), "не удалось открыть ZIP: No such file or directory (os error 2)");
  spit(home.path() / "text.zip", "just text, no archive");
  auto text = import_instance((home.path() / "text.zip").string(), state);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("некорректный ZIP: invalid Zip archive: ")) << text.error();
  if (have_tool("zip")) {
    spit(home.path() / "src" / "mods" / "a.jar", "secret jar");
    std::string out;
    // Run from inside src, so that the entry names start at mods/. The password given with -P
    // makes zip encrypt the entries.
    ASSERT_EQ(run("cd " + shell_quote((home.path() / "src").string()) + " && zip -q -P pw -r ../enc.zip mods", &out), 0)
        << out;
    auto enc = import_instance((home.path() / "enc.zip").string(), state);
    ASSERT_FALSE(enc);
    EXPECT_TRUE(enc.error().starts_with("unsupported Zip archive: ")) << enc.error();
  }
  // Checked once after all the refusals: none of them may leave an instance folder or change the
  // selected instance.
  EXPECT_EQ(instance_ids(), ids);
  EXPECT_EQ(state.snapshot().selected_instance, "");
}

TEST_F(ExportImport, DamagedEntryFailsWithoutAHalfFile) {
  const fs::path zip = home.path() / "damaged.zip";
  std::string out;
  // Stored entries keep their bytes unchanged in the archive, so the marker can be found and its
  // last letter turned from D to X. The length stays the same and all offsets still hold; only the
  // entry's checksum no longer matches its data.
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
      "z.writestr('mods/good.jar', b'good')\n"
      "z.writestr('mods/bad.jar', b'MARKER-PAYLOAD')\n"
      "z.close()\n"
      "b = open(sys.argv[1], 'rb').read().replace(b'MARKER-PAYLOAD', b'MARKER-PAYLOAX')\n"
      "open(sys.argv[1], 'wb').write(b)\n";
  ASSERT_EQ(run("python3 -c " + shell_quote(script) + " " + shell_quote(zip.string()), &out), 0) << out;
  auto imported = import_instance(zip.string(), state);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error(), "Invalid checksum");
  const fs::path g = instance_game_dir("damaged");
  // Entries written before the damaged one stay on disk, but the damaged file does not, and the
  // folder has no instance.json.
  EXPECT_EQ(slurp(g / "mods" / "good.jar"), "good");
  EXPECT_FALSE(fs::exists(g / "mods" / "bad.jar"));
  EXPECT_FALSE(fs::exists(instance_dir("damaged") / "instance.json"));
}

}  // namespace
