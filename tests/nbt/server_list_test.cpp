/*
 * Checks listing, saving and deleting the servers kept in a game folder's servers.dat. Each test
 * writes the file as hand-built bytes in a temporary home, calls one of the operations and
 * compares both the returned list and the bytes left on disk. The byte comparison shows that a
 * change touches only what was asked for and that a refused one leaves the file as it was. An
 * index past the end means an append when saving but an error when deleting. The last test covers
 * the JSON form of a list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instances/server_list.hpp"
#include "nbt_bytes.hpp"

using kivo::ServerListEntry;
using nbt_test::Bytes;
using nbt_test::read_file;
using nbt_test::server;
using nbt_test::servers_file_head;
using nbt_test::write_file;

namespace {

// These texts are compared whole, so changing the wording in the program means changing it here as
// well.
const std::string kDamaged = "повреждён servers.dat";
const std::string kEmptyEdit = "укажи название и адрес сервера";
const std::string kNotFound = "сервер не найден";

using ServerListTest = nbt_test::TempHome;

// The icon is always empty here, which fits the compounds made by server(), as they store only a
// name and an ip.
std::vector<ServerListEntry> entries(std::initializer_list<std::pair<std::string, std::string>> servers) {
  std::vector<ServerListEntry> out;
  for (const auto& [name, ip] : servers) out.push_back({name, ip, ""});
  return out;
}

std::string three_servers() {
  // The count in the head must equal the number of compounds that follow; the final end byte
  // closes the root, not the list.
  return servers_file_head(3)
      .raw(server("A", "a.example"))
      .raw(server("B", "b.example"))
      .raw(server("C", "c.example"))
      .end();
}

TEST_F(ServerListTest, MissingFileListsNothingAndFirstSaveCreatesIt) {
  auto listed = kivo::list_servers(game_dir_);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
  // Listing only reads, so it must not create the file.
  EXPECT_FALSE(std::filesystem::exists(servers_dat()));

  auto saved = kivo::save_server(game_dir_, std::nullopt, "Мой сервер", "play.example.org:25565");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, entries({{"Мой сервер", "play.example.org:25565"}}));
  // A new file has an empty root name and a server of just two entries, name before ip.
  EXPECT_EQ(read_file(servers_dat()),
            servers_file_head(1).raw(server("Мой сервер", "play.example.org:25565")).end().str());
  // Nothing but the file itself is left behind.
  std::vector<std::string> names;
  // Looks at the whole folder, so a temporary file left over from the save would show up.
  for (const auto& e : std::filesystem::directory_iterator(game_dir_)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"servers.dat"});
}

TEST_F(ServerListTest, EmptyListStoredWithEndTagTakesCompounds) {
  // The head says element tag 0 and count 0. Adding a server has to turn the tag into 10, or the
  // stored compound could not be read back.
  write_file(servers_dat(), servers_file_head(0, 0).end());
  auto saved = kivo::save_server(game_dir_, std::nullopt, "S", "s.example");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, entries({{"S", "s.example"}}));
  EXPECT_EQ(read_file(servers_dat()), servers_file_head(1).raw(server("S", "s.example")).end().str());
}

TEST_F(ServerListTest, EditChangesOnlyNameAndIp) {
  // The first server carries an icon and two more entries; the second has a name that
  // is not UTF-8 and one written by the game in modified UTF-8 (emoji, NUL). The root
  // has an entry of its own after the list and a name, which a save drops.
  const std::string icon = "iVBORw0KGgo=";
  // The same builder gives the bytes before and after the edit, so the two can differ only in name
  // and ip.
  const auto first = [&](std::string_view name, std::string_view ip) {
    return Bytes()
        .entry(8, "name")
        .str(name)
        .entry(8, "ip")
        .str(ip)
        .entry(8, "icon")
        .str(icon)
        .entry(1, "acceptTextures")
        .u8(1)
        .entry(1, "hidden")
        .u8(0)
        .end()
        .str();
  };
  // If the save rebuilt this server from its decoded text, FF FE would come back as two U+FFFD,
  // six bytes, and the comparison would fail.
  const std::string second = server("\xFF\xFEraw \xED\xA0\xBD\xED\xB8\x80\xC0\x80", "b.example");
  const std::string tail = Bytes().entry(3, "version").be32(7).end();
  write_file(servers_dat(), servers_file_head(2, 10, "root").raw(first("Old", "old.example")).raw(second).raw(tail));

  auto saved = kivo::save_server(game_dir_, 0, "New", "new.example");
  ASSERT_TRUE(saved) << saved.error();
  // The head is built without the root name this time; the icon, the extra entries, the second
  // server and the tail are expected unchanged.
  EXPECT_EQ(read_file(servers_dat()),
            servers_file_head(2).raw(first("New", "new.example")).raw(second).raw(tail).str());
  ASSERT_EQ(saved->size(), 2u);
  EXPECT_EQ((*saved)[0], (ServerListEntry{"New", "new.example", icon}));
  // 15 bytes: two U+FFFD of 3 each, "raw " with 4, the emoji with 4 and the NUL.
  EXPECT_EQ((*saved)[1].name, std::string("\uFFFD\uFFFDraw 😀\0", 15));
}

TEST_F(ServerListTest, EditReplacesEntriesOfAnyTagInPlaceAndAppendsMissingOnes) {
  // "name" is an int here and "ip" is missing: the name keeps its place, the ip goes last.
  write_file(servers_dat(), servers_file_head(1).entry(3, "name").be32(5).entry(1, "hidden").u8(1).end().end().str());
  auto saved = kivo::save_server(game_dir_, 0, "N", "n.example");
  ASSERT_TRUE(saved) << saved.error();
  // The name changes from tag 3 to tag 8 without moving, and "hidden" keeps its place between it
  // and the new ip.
  EXPECT_EQ(read_file(servers_dat()), servers_file_head(1)
                                          .entry(8, "name")
                                          .str("N")
                                          .entry(1, "hidden")
                                          .u8(1)
                                          .entry(8, "ip")
                                          .str("n.example")
                                          .end()
                                          .end()
                                          .str());
}

TEST_F(ServerListTest, IndexBeyondTheEndAppends) {
  write_file(servers_dat(), three_servers());
  // Index 5 in a list of three is not an error and leaves no gap: the server becomes the fourth.
  auto saved = kivo::save_server(game_dir_, 5, "D", "d.example");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, entries({{"A", "a.example"}, {"B", "b.example"}, {"C", "c.example"}, {"D", "d.example"}}));
  EXPECT_EQ(read_file(servers_dat()), servers_file_head(4)
                                          .raw(server("A", "a.example"))
                                          .raw(server("B", "b.example"))
                                          .raw(server("C", "c.example"))
                                          .raw(server("D", "d.example"))
                                          .end()
                                          .str());
}

TEST_F(ServerListTest, NameAndAddressAreTrimmedAndCut) {
  struct Case {
    std::string name, address, stored_name, stored_address;
  };
  const std::string a100(100, 'n');
  // Each letter takes two bytes, so a limit counted in bytes would keep 40 of them instead of 80.
  std::string cyr100;
  for (int i = 0; i < 100; ++i) cyr100 += "ж";
  std::string cyr80;
  for (int i = 0; i < 80; ++i) cyr80 += "ж";
  // A name keeps 80 characters and an address 255. Blanks include Unicode ones such as U+3000 and
  // U+00A0. Trimming comes before cutting: cutting first would leave 79 letters in the case that
  // starts with U+2003. In the last case the cut falls right after the space, which therefore
  // stays.
  const Case cases[] = {
      {a100, "x", std::string(80, 'n'), "x"},
      {cyr100, "x", cyr80, "x"},  // characters, not bytes
      {"  \t name \n", "\u3000addr\u00A0", "name", "addr"},
      {"\u2003" + a100, std::string(300, 'a') + " ", std::string(80, 'n'), std::string(255, 'a')},
      {std::string(79, 'n') + " tail", "x", std::string(79, 'n') + " ", "x"},  // a cut text is not trimmed again
  };
  for (const auto& c : cases) {
    // Without this the servers would add up, and the single entry checked below would not be the
    // one just saved.
    std::filesystem::remove(servers_dat());
    auto saved = kivo::save_server(game_dir_, std::nullopt, c.name, c.address);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ((*saved)[0].name, c.stored_name);
    EXPECT_EQ((*saved)[0].address, c.stored_address);
  }
}

TEST_F(ServerListTest, BlankNameOrAddressIsRefusedBeforeAnythingIsTouched) {
  write_file(servers_dat(), three_servers());
  const std::pair<std::string, std::string> cases[] = {
      {"", "a"}, {"   ", "a"}, {"\u3000\u2028", "a"}, {"name", ""}, {"name", " \t\r\n"}};
  for (const auto& [name, address] : cases) {
    bool asked = false;
    // This form takes a function that supplies the game folder. The blank check has to come before
    // that call, which the flag set inside it proves.
    auto saved = kivo::save_server(
        [&]() -> kivo::Result<std::filesystem::path> {
          asked = true;
          return game_dir_;
        },
        0, name, address);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), kEmptyEdit);
    EXPECT_FALSE(asked) << "the instance was looked up for a refused edit";
  }
  EXPECT_EQ(read_file(servers_dat()), three_servers());
}

TEST_F(ServerListTest, GameFolderErrorsArePassedOn) {
  // The name and address are valid, so the function does get called, and its error must come back
  // unchanged.
  auto saved = kivo::save_server(
      []() -> kivo::Result<std::filesystem::path> { return kivo::fail("инстанс не найден"); }, std::nullopt, "n", "a");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "инстанс не найден");
}

TEST_F(ServerListTest, DamagedFilesAreRefusedAndLeftAlone) {
  const std::string full = three_servers();
  // The head takes 18 bytes, so a cut at 20 leaves two bytes of the first server's first entry
  // header. An empty file counts as damaged, unlike a missing one, which lists as empty.
  const std::string files[] = {
      "", full.substr(0, full.size() - 1),         // the root's end byte is missing
      full.substr(0, 20),                          // cut inside the first server
      Bytes().u8(8).str("").str("servers").str(),  // first byte 8
  };
  for (const auto& bytes : files) {
    write_file(servers_dat(), bytes);
    auto listed = kivo::list_servers(game_dir_);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), kDamaged);
    auto saved = kivo::save_server(game_dir_, std::nullopt, "n", "a");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), kDamaged);
    auto deleted = kivo::delete_server(game_dir_, 0);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), kDamaged);
    // Checked after all three operations, so none of them may repair or replace a file it could
    // not read.
    EXPECT_EQ(read_file(servers_dat()), bytes);
  }
}

TEST_F(ServerListTest, ServersEntryOfTheWrongKind) {
  // A string where the list belongs: listing shows nothing, changing is refused.
  const std::string as_string = Bytes().u8(10).str("").entry(8, "servers").str("oops").end();
  write_file(servers_dat(), as_string);
  auto listed = kivo::list_servers(game_dir_);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(kivo::save_server(game_dir_, std::nullopt, "n", "a").error(), kDamaged);
  EXPECT_EQ(kivo::delete_server(game_dir_, 0).error(), kDamaged);
  EXPECT_EQ(read_file(servers_dat()), as_string);

  // A list of ints: nothing can join it, and its elements are not servers to edit.
  const std::string ints = servers_file_head(2, 3).be32(1).be32(2).end();
  write_file(servers_dat(), ints);
  EXPECT_TRUE(kivo::list_servers(game_dir_)->empty());
  EXPECT_EQ(kivo::save_server(game_dir_, std::nullopt, "n", "a").error(), kDamaged);
  // Index 1 exists, but the element is an int, so there is no compound to edit.
  EXPECT_EQ(kivo::save_server(game_dir_, 1, "n", "a").error(), kDamaged);
  EXPECT_EQ(read_file(servers_dat()), ints);
  // ...but deleting removes an element whatever its kind.
  auto deleted = kivo::delete_server(game_dir_, 0);
  ASSERT_TRUE(deleted) << deleted.error();
  // The second number stays with its element tag 3, and the count drops from 2 to 1.
  EXPECT_EQ(read_file(servers_dat()), servers_file_head(1, 3).be32(2).end().str());
}

TEST_F(ServerListTest, ListSkipsNonCompoundsAndNonStringFields) {
  // A list of lists holds no servers; in a server, a "name" that is not a string reads "".
  write_file(servers_dat(), servers_file_head(2)
                                .entry(3, "name")
                                .be32(1)
                                .entry(8, "ip")
                                .str("a")
                                .entry(8, "ip")
                                .str("second ip")
                                .end()
                                .raw(server("B", "b"))
                                .end()
                                .str());
  auto listed = kivo::list_servers(game_dir_);
  ASSERT_TRUE(listed) << listed.error();
  // The first of two "ip" entries counts. A server whose name is unusable is still listed, so the
  // positions shown match the indexes that saving and deleting take.
  EXPECT_EQ(*listed, entries({{"", "a"}, {"B", "b"}}));
}

TEST_F(ServerListTest, DeleteRemovesOneAndKeepsTheRest) {
  write_file(servers_dat(), three_servers());
  auto deleted = kivo::delete_server(game_dir_, 1);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, entries({{"A", "a.example"}, {"C", "c.example"}}));
  EXPECT_EQ(read_file(servers_dat()),
            servers_file_head(2).raw(server("A", "a.example")).raw(server("C", "c.example")).end().str());
}

TEST_F(ServerListTest, DeleteBeyondTheEndIsNotFound) {
  write_file(servers_dat(), three_servers());
  // Index 3 is the first one past three servers. The largest value would wrap to 0 if the code
  // added one to it before comparing.
  for (std::uint64_t index : {std::uint64_t{3}, std::uint64_t{4}, UINT64_MAX}) {
    auto deleted = kivo::delete_server(game_dir_, index);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), kNotFound);
  }
  EXPECT_EQ(read_file(servers_dat()), three_servers());
  // Without a file there is nothing to delete, and still no file.
  std::filesystem::remove(servers_dat());
  EXPECT_EQ(kivo::delete_server(game_dir_, 0).error(), kNotFound);
  // A failed delete must not leave an empty file where there was none.
  EXPECT_FALSE(std::filesystem::exists(servers_dat()));
}

TEST_F(ServerListTest, EmojiAndNulNamesAreStoredTheWayTheGameReadsThem) {
  // The explicit 19 keeps the NUL and the "x" after it: 12 bytes of letters, a space, 4 for the
  // emoji, then 1 and 1.
  auto saved = kivo::save_server(game_dir_, std::nullopt, std::string("Сервер 😀\0x", 19), "🎮.example");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, entries({{std::string("Сервер 😀\0x", 19), "🎮.example"}}));
  // On disk the emoji takes 6 bytes and the NUL 2, so the 19 bytes of text become 22.
  EXPECT_EQ(read_file(servers_dat()),
            servers_file_head(1)
                .raw(server("\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80 \xED\xA0\xBD\xED\xB8\x80\xC0\x80x",
                            "\xED\xA0\xBC\xED\xBE\xAE.example"))
                .end()
                .str());
}

TEST_F(ServerListTest, NamesCountCharactersNotSurrogates) {
  std::string faces;
  // 81 emoji are one character over the limit of 80. Counting surrogates, two for each, would stop
  // at 40.
  for (int i = 0; i < 81; ++i) faces += "😀";
  auto saved = kivo::save_server(game_dir_, std::nullopt, faces, "a");
  ASSERT_TRUE(saved) << saved.error();
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "😀";
  EXPECT_EQ((*saved)[0].name, eighty);
}

TEST_F(ServerListTest, PlainUtf8WrittenByOtherToolsIsShown) {
  write_file(servers_dat(), servers_file_head(1).raw(server("\xF0\x9F\x98\x80 four-byte", "a")).end());
  auto listed = kivo::list_servers(game_dir_);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)[0].name, "😀 four-byte");
}

TEST_F(ServerListTest, SomethingOtherThanAFileListsAsEmpty) {
  // A folder takes the place of the file, so there is nothing to read as a list and the save can't
  // put its file there.
  std::filesystem::create_directory(servers_dat());
  auto listed = kivo::list_servers(game_dir_);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
  // Replacing a folder fails with the system's text; the folder stays.
  auto saved = kivo::save_server(game_dir_, std::nullopt, "n", "a");
  ASSERT_FALSE(saved);
  // Only the marker before the error number is looked for, because the number and the system's
  // wording are not fixed here.
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
  EXPECT_TRUE(std::filesystem::is_directory(servers_dat()));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(game_dir_)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"servers.dat"}) << "a temporary file was left behind";
}

TEST_F(ServerListTest, MissingGameFolderIsAnOsError) {
  // Saving creates the file but not the folder it belongs in; error 2 is ENOENT.
  auto saved = kivo::save_server(game_dir_ / "absent", std::nullopt, "n", "a");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "No such file or directory (os error 2)");
}

TEST(ServerListJson, KeysInDeclaredOrder) {
  EXPECT_EQ(kivo::serialize_server_list({{"Сервер", "a:1", "icon"}, {"", "", ""}}),
            R"([{"name":"Сервер","address":"a:1","icon":"icon"},{"name":"","address":"","icon":""}])");
  EXPECT_EQ(kivo::serialize_server_list({}), "[]");
}

}  // namespace
