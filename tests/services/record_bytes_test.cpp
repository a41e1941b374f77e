// The exact bytes each reply record of the online services is written as: key order,
// defaults, edge numbers, null, escapes and non-ASCII text kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "accounts/modrinth.hpp"
#include "accounts/services.hpp"
#include "accounts/update.hpp"

using namespace kivo;

namespace {

// Both ends of the 64-bit range have to come out with every digit. A detour through double would
// turn 9223372036854775807 into 9223372036854775808.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The expected texts are raw strings, so \" and \n in them are two characters each, while the same
// spellings in the input are one real character. Angle brackets and Cyrillic pass unescaped.
TEST(ServiceRecordBytes, ModrinthHit) {
  EXPECT_EQ(json::to_text(ModrinthHit{}), R"({"projectId":"","title":"?","description":"","downloads":0})");
  EXPECT_EQ(
      json::to_text(std::vector<ModrinthHit>{{"AANobbMI", "Sodium \"<b>\"", "Рендер\n", kMax}}),
      R"([{"projectId":"AANobbMI","title":"Sodium \"<b>\"","description":"Рендер\n","downloads":9223372036854775807}])");
}

TEST(ServiceRecordBytes, CatalogModAndGalleryItem) {
  EXPECT_EQ(
      json::to_text(CatalogMod{}),
      R"({"id":0,"name":"?","owner":"?","mcVersion":"","loader":"","downloads":0,"filename":"mod.jar","url":""})");
  // The values are given by position, so reordering the members breaks this as well as the key
  // order. The %20 in the address must stay encoded, beside a file name with a plain space.
  EXPECT_EQ(json::to_text(CatalogMod{kMin, "Мод", "steve", "1.20.1", "fabric", -1, "a b.jar", "https://h/a%20b.jar"}),
            R"({"id":-9223372036854775808,"name":"Мод","owner":"steve","mcVersion":"1.20.1","loader":"fabric",)"
            R"("downloads":-1,"filename":"a b.jar","url":"https://h/a%20b.jar"})");
  EXPECT_EQ(json::to_text(GalleryItem{}), R"({"id":0,"name":"?","owner":"?","url":""})");
  EXPECT_EQ(json::to_text(GalleryItem{12, "Лис\t", "alex", "u"}),
            R"({"id":12,"name":"Лис\t","owner":"alex","url":"u"})");
}

TEST(ServiceRecordBytes, UserProfile) {
  EXPECT_EQ(
      json::to_text(UserProfile{}),
      R"({"username":"?","isAdmin":false,"bio":"","avatar":null,"friends":[],"friendStatus":"none","isSelf":false})");
  EXPECT_EQ(
      json::to_text(UserProfile{"steve", true, "делаю\u2028моды", "https://h/a.png", {"alex", "?"}, "friends", true}),
      R"({"username":"steve","isAdmin":true,"bio":"делаю)"
      "\u2028"
      R"(моды","avatar":"https://h/a.png","friends":["alex","?"],"friendStatus":"friends","isSelf":true})");
}

TEST(ServiceRecordBytes, UpdateInfo) {
  EXPECT_EQ(json::to_text(UpdateInfo{}), R"({"version":"","notes":"","urls":[],"error":null})");
  EXPECT_EQ(json::to_text(UpdateInfo{"1.0.2", "Исправлено", {"https://a/u.exe", "http://b/u.exe"}, std::nullopt}),
            R"({"version":"1.0.2","notes":"Исправлено","urls":["https://a/u.exe","http://b/u.exe"],"error":null})");
  // An error replaces the null with a string, and its line break is written as \n. The other
  // members are still written, though empty.
  EXPECT_EQ(json::to_text(UpdateInfo{"", "", {}, "не удалось проверить обновления:\na: b"}),
            R"({"version":"","notes":"","urls":[],"error":"не удалось проверить обновления:\na: b"})");
}

}  // namespace
