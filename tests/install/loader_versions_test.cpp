/*
 * Follows version documents to disk and back: the exact bytes they are serialized to, the writing
 * below a versions folder, the ids allowed as names there, and the walk from a version through its
 * parents. A document lives in a folder and a file that both bear its id, which is why ids are
 * checked before they become paths. Tests that touch the disk run on a temporary home, so each
 * builds the files it needs.
 */
#include <gtest/gtest.h>

#include "core/net.hpp"
#include "install/loader_versions.hpp"
#include "install/version_meta.hpp"
#include "install_fixture.hpp"

namespace kivo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(VersionJsonBytes, SortedKeysTwoSpaceIndentNoTrailingNewline) {
  // The keys are out of order on purpose. Sorting goes by bytes, so "Zeta" with its capital comes
  // before "alpha".
  json doc = json::parse(R"({"type":"release","id":"fabric-loader-0.16.9-1.20.1","inheritsFrom":"1.20.1",
      "arguments":{"jvm":[],"game":["--a",{"rules":[],"value":"v"}]},"libraries":[],"logging":{},
      "Zeta":1,"alpha":"Ж","releaseTime":"2024-01-01T00:00:00+00:00","n":-3,"f":1.5,"b":true,"z":null})");
  // Empty arrays and objects stay on one line, and the Cyrillic letter is written as itself and
  // not as an escape.
  const std::string golden =
      "{\n"
      "  \"Zeta\": 1,\n"
      "  \"alpha\": \"Ж\",\n"
      "  \"arguments\": {\n"
      "    \"game\": [\n"
      "      \"--a\",\n"
      "      {\n"
      "        \"rules\": [],\n"
      "        \"value\": \"v\"\n"
      "      }\n"
      "    ],\n"
      "    \"jvm\": []\n"
      "  },\n"
      "  \"b\": true,\n"
      "  \"f\": 1.5,\n"
      "  \"id\": \"fabric-loader-0.16.9-1.20.1\",\n"
      "  \"inheritsFrom\": \"1.20.1\",\n"
      "  \"libraries\": [],\n"
      "  \"logging\": {},\n"
      "  \"n\": -3,\n"
      "  \"releaseTime\": \"2024-01-01T00:00:00+00:00\",\n"
      "  \"type\": \"release\",\n"
      "  \"z\": null\n"
      "}";
  EXPECT_EQ(serialize_version_json(doc), golden);
  EXPECT_EQ(serialize_version_json(json::object()), "{}");
  // These bytes are not UTF-8. The failure comes back as a result that tests false, so a caller
  // must check it before using the text.
  EXPECT_FALSE(serialize_version_json(json("\xff\xfe")));
}

TEST(VersionJsonBytes, VendorDocumentRoundTrips) {
  // The shared copies are written with sorted keys and a four-space indent, so our bytes
  // are theirs with half the indentation.
  const std::string original = test::read_bytes(fs::path(KIVO_TESTDATA_DIR) / "mojang" / "1.21.4.json");
  auto ours = serialize_version_json(json::parse(original));
  ASSERT_TRUE(ours);
  // Compares the content first, so that a lost value shows up apart from a difference in layout.
  EXPECT_EQ(json::parse(*ours), json::parse(original));
  std::string expected;
  std::size_t pos = 0;
  while (pos < original.size()) {
    std::size_t end = original.find('\n', pos);
    // The last line may lack a newline. Its end is then the end of the text, pos moves one past it
    // and the loop stops.
    if (end == std::string::npos) end = original.size();
    std::string line = original.substr(pos, end - pos);
    std::size_t indent = line.find_first_not_of(' ');
    // For an empty line the search gives npos, and half of that would be far beyond the line,
    // where substr throws.
    if (indent == std::string::npos) indent = 0;
    // Cuts away half of the indent: of eight spaces four go and four stay. A newline is put back
    // only where there was one.
    expected += line.substr(indent / 2) + (end < original.size() ? "\n" : "");
    pos = end + 1;
  }
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(*ours, expected);
}

class WriteVersionJson : public test::TempHomeTest {};

TEST_F(WriteVersionJson, CreatesThenReplacesAtomically) {
  const fs::path versions = home() / ".rezedarozada" / "versions";
  // The versions folder does not exist yet, so this also shows that missing folders are created.
  ASSERT_TRUE(write_version_json(versions, "1.20.1", json{{"type", "release"}, {"id", "1.20.1"}}));
  const fs::path file = versions / "1.20.1" / "1.20.1.json";
  EXPECT_EQ(test::read_bytes(file), "{\n  \"id\": \"1.20.1\",\n  \"type\": \"release\"\n}");
  // The second document has fewer keys, so a merge or a leftover tail of the longer old text would
  // show.
  ASSERT_TRUE(write_version_json(versions, "1.20.1", json{{"id", "1.20.1"}}));
  EXPECT_EQ(test::read_bytes(file), "{\n  \"id\": \"1.20.1\"\n}");
  // Nothing but the file is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(versions / "1.20.1")) ++entries;
  // A temporary file left beside the document would make this 2.
  EXPECT_EQ(entries, 1);
}

TEST_F(WriteVersionJson, FailuresLeaveTheOldFile) {
  const fs::path versions = home() / "versions";
  ASSERT_TRUE(write_version_json(versions, "v", json{{"id", "v"}}));
  const std::string before = test::read_bytes(versions / "v" / "v.json");
  // A text that is not UTF-8 cannot be serialized: the error is the serializer's.
  auto bad = write_version_json(versions, "v", json{{"id", "\xc3"}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("UTF-8"), std::string::npos) << bad.error();
  // Serializing fails before the old document is harmed, so the version stays usable.
  EXPECT_EQ(test::read_bytes(versions / "v" / "v.json"), before);
  // An id that is not a plain name never becomes a path.
  for (const char* id : {"../x", "a/b", "a\\b", "c:d", "..", ".", ""}) {
    EXPECT_FALSE(write_version_json(versions, id, json::object())) << id;
  }
  // This is where "../x" would have led from the versions folder.
  EXPECT_FALSE(fs::exists(home() / "x"));
  // A file where the folder should be: the system's error text.
  test::write_bytes(home() / "blocked", "");
  // The folder for "v" cannot be made below a regular file. The wording is the system's, so only
  // its presence is checked.
  auto blocked = write_version_json(home() / "blocked", "v", json::object());
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());
}

TEST(LoaderVersionIds, PlainNamesOnly) {
  EXPECT_EQ(fabric_version_id("0.16.9", "1.20.1"), "fabric-loader-0.16.9-1.20.1");
  // Any part can spoil the id: here a slash in the loader version, in the next line a colon in the
  // game version. The result is then no id, not a cleaned one.
  EXPECT_EQ(fabric_version_id("0.16.9/../x", "1.20.1"), std::nullopt);
  EXPECT_EQ(fabric_version_id("0.16.9", "1.20:1"), std::nullopt);
  EXPECT_EQ(forge_version_id("1.20.1-47.2.0"), "forge-1.20.1-47.2.0");
  EXPECT_EQ(forge_version_id("1.20.1-47\\..\\x"), std::nullopt);
  EXPECT_EQ(neoforge_version_id("21.1.255"), "neoforge-21.1.255");
  EXPECT_EQ(neoforge_version_id("21/1"), std::nullopt);
  EXPECT_EQ(optifine_version_id("1.20.1", "HD_U", "I6"), "1.20.1-OptiFine_HD_U_I6");
  EXPECT_EQ(optifine_version_id("1.20.1", "HD/U", "I6"), std::nullopt);
}

TEST(PlainNames, Table) {
  // Dots are refused only if the whole name is "." or "..", so "..x" and "a.." pass.
  for (const char* ok : {"1.20.1", "fabric-loader-0.16.9-1.20.1", "..x", "a..", "legacy"}) {
    EXPECT_TRUE(is_plain_name(ok)) << ok;
  }
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:", "/x"}) EXPECT_FALSE(is_plain_name(bad)) << bad;
  // The length is given because a string made from the bare literal would end at the zero byte and
  // test just "a".
  EXPECT_FALSE(is_plain_name(std::string("a\0b", 3)));
}

class VersionChain : public test::TempHomeTest {
 protected:
  fs::path versions() const { return home() / "versions"; }
  // Writes the text as it is, so a test can store documents that are damaged or begin with a
  // byte-order mark.
  void put(const std::string& id, const std::string& text) {
    test::write_bytes(versions() / id / (id + ".json"), text);
  }
  static std::vector<std::string> ids(const std::vector<VersionJson>& chain) {
    std::vector<std::string> out;
    for (const auto& doc : chain) out.push_back(json_text(doc, "id").value_or("?"));
    // A document without a text id shows up as "?", so it still counts in the length of the chain.
    return out;
  }
};

TEST_F(VersionChain, OwnFirstThenParents) {
  put("1.20.1", R"({"id":"1.20.1"})");
  put("fabric", R"({"id":"fabric","inheritsFrom":"1.20.1"})");
  put("of", R"({"id":"of","inheritsFrom":"fabric"})");
  auto chain = load_version_chain("of", versions());
  ASSERT_TRUE(chain) << chain.error();
  EXPECT_EQ(ids(*chain), (std::vector<std::string>{"of", "fabric", "1.20.1"}));
  // The document in memory stands for the own file.
  auto walked = walk_version_chain(json{{"id", "mem"}, {"inheritsFrom", "fabric"}}, "mem", versions());
  ASSERT_TRUE(walked);
  EXPECT_EQ(ids(*walked), (std::vector<std::string>{"mem", "fabric", "1.20.1"}));
}

TEST_F(VersionChain, EndsQuietlyAtMissingCyclicOrUnsafeParents) {
  // These two name each other. From "a" the walk takes a and b and stops when it would come back
  // to a.
  put("a", R"({"id":"a","inheritsFrom":"b"})");
  put("b", R"({"id":"b","inheritsFrom":"a"})");
  put("lonely", R"({"id":"lonely","inheritsFrom":"missing"})");
  put("escape", R"({"id":"escape","inheritsFrom":"../outside"})");
  test::write_bytes(home() / "outside" / "outside.json", R"({"id":"outside"})");
  // A folder that bears the name of the document's file. It counts as a missing parent and not as
  // an error.
  fs::create_directories(versions() / "dir" / "dir.json");
  put("todir", R"({"id":"todir","inheritsFrom":"dir"})");
  struct Case {
    const char* id;
    std::vector<std::string> chain;
  };
  for (const auto& c : {Case{"a", {"a", "b"}}, Case{"b", {"b", "a"}}, Case{"lonely", {"lonely"}},
                        Case{"escape", {"escape"}}, Case{"todir", {"todir"}}}) {
    auto chain = load_version_chain(c.id, versions());
    ASSERT_TRUE(chain) << c.id << ": " << chain.error();
    EXPECT_EQ(ids(*chain), c.chain) << c.id;
  }
}

TEST_F(VersionChain, Errors) {
  // Unlike a missing parent, a missing starting version is an error.
  auto missing = load_version_chain("1.20.1", versions());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "версия 1.20.1 не установлена");
  put("broken", "{\n  \"id\": \"broken\",\n");
  put("child", R"({"id":"child","inheritsFrom":"broken"})");
  auto broken = load_version_chain("child", versions());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "EOF while parsing a value at line 3 column 0");
  // The same reader, and so the same text, as a reply that get_json cannot parse; a
  // byte-order mark before the document is passed over.
  const std::string damaged = "{\n  \"id\" \"x\"}";
  put("damaged", damaged);
  auto own = load_version_chain("damaged", versions());
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error(), net::parse_json(damaged).error());
  EXPECT_TRUE(own.error().ends_with(" at line 2 column 10")) << own.error();
  put("marked", "\xEF\xBB\xBF{\"id\":\"marked\"}");
  EXPECT_TRUE(load_version_chain("marked", versions()));
}

}  // namespace
}  // namespace kivo
