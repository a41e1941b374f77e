/*
 * Checks the pure parsing steps behind assets and natives: which asset index a version document
 * names, which objects an index lists, and under which file name an archive entry is unpacked. The
 * steps work on JSON values and strings in memory, and "nothing usable" is reported as an empty
 * optional, kept apart from an empty list.
 */
#include <gtest/gtest.h>

#include "install/assets.hpp"
#include "install/libraries.hpp"
#include "install_fixture.hpp"

namespace kivo {
namespace {

using nlohmann::json;

TEST(AssetIndexRecord, IdUrlAndDigest) {
  auto real = asset_index_record(test::vendor_version("1.20.1"));
  ASSERT_TRUE(real);
  EXPECT_EQ(real->id, "5");
  EXPECT_EQ(real->url, "https://piston-meta.mojang.com/v1/packages/d8e1dccae0eefe703c81a0857f9f6785446605a5/5.json");
  EXPECT_EQ(real->sha1, "d8e1dccae0eefe703c81a0857f9f6785446605a5");
  EXPECT_EQ(real->size, 411980);

  struct Case {
    const char* version;
    const char* id;
    std::optional<std::string> url;
  };
  // The id becomes "legacy" when it is missing or not a plain name, as with "../x" and "a/b". A
  // text in "assets" is not taken as the id either. An object in "assets" is used only without
  // "assetIndex", and an empty url counts as none.
  const Case cases[] = {
      {R"({"assetIndex":{"url":"u"}})", "legacy", "u"},
      {R"({"assetIndex":{"id":"../x","url":""}})", "legacy", std::nullopt},
      {R"({"assetIndex":{"id":"a/b"}})", "legacy", std::nullopt},
      {R"({"assets":"1.7.10"})", "legacy", std::nullopt},
      {R"({"assets":{"id":"pre-1.6","url":"u2"}})", "pre-1.6", "u2"},
      {R"({"assetIndex":{"id":"17"},"assets":{"id":"other"}})", "17", std::nullopt},
  };
  for (const auto& c : cases) {
    auto record = asset_index_record(json::parse(c.version));
    ASSERT_TRUE(record) << c.version;
    EXPECT_EQ(record->id, c.id) << c.version;
    EXPECT_EQ(record->url, c.url) << c.version;
  }
  EXPECT_FALSE(asset_index_record(json::parse(R"({"id":"x"})")));
}

TEST(AssetObjects, SortedByNameDistinctHashes) {
  // Sorted by name, "aa" comes first with bb, whose size 1.5 is no whole number and is dropped.
  // Then dd collects 99 and 4, the repeated 99 being ignored, and cc comes last. Entries without a
  // text hash are skipped.
  auto list = asset_objects(json::parse(R"({"objects":{
      "zz/last.ogg":{"hash":"cc","size":3},
      "aa/first.png":{"hash":"bb","size":1.5},
      "mm/same.png":{"hash":"cc","size":3},
      "bad1":"x",
      "bad2":{"hash":7},
      "b/wrong.ogg":{"hash":"dd","size":99},
      "c/right.ogg":{"hash":"dd","size":4},
      "d/again.ogg":{"hash":"dd","size":99}}})"));
  ASSERT_TRUE(list);
  const std::vector<AssetObjectRef> expected = {
      {"bb", {std::nullopt}},
      {"dd", {99, 4}},  // one hash, two sizes: both are tried, the first name's first
      {"cc", {3}},
  };
  EXPECT_EQ(*list, expected);
  EXPECT_EQ(asset_objects(json::parse(R"({"objects":{}})")), std::vector<AssetObjectRef>{});
  EXPECT_EQ(asset_objects(json::parse(R"({"objects":[1]})")), std::vector<AssetObjectRef>{});
  // A missing "objects" key is an error; one of the wrong type above is merely an empty list.
  EXPECT_EQ(asset_objects(json::parse(R"({"files":{}})")), std::nullopt);
}

// Only the part after the last slash of either kind is kept, so leading ".." parts vanish:
// "..\\..\\x.dll" gives "x.dll". A META-INF folder at any depth excludes the entry, as does a last
// part that is empty, a dot name or has a drive prefix.
TEST(NativeEntries, FlatPlainNamesOutsideMetaInf) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"org/lwjgl/lwjgl.dll", "lwjgl.dll"},
      {"windows/x64/org/lwjgl/glfw.dll", "glfw.dll"},
      {"lwjgl.dll", "lwjgl.dll"},
      {"..\\..\\x.dll", "x.dll"},
      {"../x.dll", "x.dll"},
      {"META-INF/MANIFEST.MF", std::nullopt},
      {"a/META-INF/x.dll", std::nullopt},
      {"org/lwjgl/", std::nullopt},
      {"x/..", std::nullopt},
      {"x/.", std::nullopt},
      {"c:x.dll", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(native_entry_file_name(name), file) << name;
}

}  // namespace
}  // namespace kivo
