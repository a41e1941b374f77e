/*
 * Checks the NBT reader and writer against bytes put together by hand. One sample with every tag
 * kind serves the reading test, the byte-for-byte round trip, the dropping of the root name and
 * the truncation test. Further tests feed damaged files, counts exactly at and just above the
 * limits, and nesting up to and past the allowed depth. The string tests cover the conversion
 * between text and Java's modified UTF-8 in both directions, including the cut at 65,535 bytes.
 * The last test builds a tree in memory and compares what is written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "instances/nbt.hpp"
#include "nbt_bytes.hpp"

using kivo::NbtCompound;
using kivo::NbtList;
using kivo::NbtString;
using kivo::NbtTag;
using kivo::NbtValue;
using nbt_test::Bytes;

namespace {

// The reader reports every kind of damage below with this one text, so the tables carry their own
// labels to tell failing cases apart.
const std::string kDamaged = "повреждён servers.dat";

// One entry of every tag kind, with the awkward values: extremes, a signalling NaN with
// payload bits, negative zero, an empty list with element tag 0 and one with a tag the
// format does not know, nested lists, a repeated name, bytes that are not UTF-8.
std::string all_kinds_root_payload() {
  // The read test counts the 17 entries at the top level and expects "byte" first and "no longs"
  // last, so an entry added here has to be reflected there.
  Bytes b;
  b.entry(1, "byte").u8(0x80);
  b.entry(2, "short").be16(0x8001);
  b.entry(3, "int").be32(0xFFFFFFFE);
  b.entry(4, "long").be64(0x8000000000000001ULL);
  b.entry(5, "float").be32(0x7F800001);              // NaN with payload
  b.entry(6, "double").be64(0x8000000000000000ULL);  // -0.0
  b.entry(7, "bytes").be32(3).u8(0).u8(0x7F).u8(0xFF);
  // Ten bytes: two for the letter, C0 80 for NUL, and three for each half of the surrogate pair
  // D83D DE00.
  b.entry(8, "строка").str("\xD0\xBF\xC0\x80\xED\xA0\xBD\xED\xB8\x80");  // "п", NUL, emoji as Java writes them
  b.entry(8, "broken").str("\xFF\xFE");
  // Element tag 3, then the count 2, then the bare values: list elements have neither a tag nor a
  // name of their own.
  b.entry(9, "list").u8(3).be32(2).be32(1).be32(0xFFFFFFFF);
  b.entry(9, "empty0").u8(0).be32(0);
  b.entry(9, "empty99").u8(99).be32(0);
  // An outer list of two lists: the first holds the single byte 5, the second the single string
  // "x".
  b.entry(9, "lists").u8(9).be32(2).u8(1).be32(1).u8(5).u8(8).be32(1).str("x");
  b.entry(10, "compound").entry(1, "a").u8(1).entry(1, "a").u8(2).end();
  b.entry(11, "ints").be32(2).be32(0x80000000).be32(7);
  b.entry(12, "longs").be32(1).be64(0xFFFFFFFFFFFFFFFFULL);
  b.entry(12, "no longs").be32(0);
  b.end();
  return b;
}

// The root is a compound with an empty name, so three bytes (10, 0, 0) stand before the payload.
std::string all_kinds_file() {
  return Bytes().u8(10).str("").raw(all_kinds_root_payload());
}

TEST(NbtCodec, EveryTagKindReadsAsStored) {
  auto root = kivo::parse_nbt_file(all_kinds_file());
  ASSERT_TRUE(root) << root.error();
  ASSERT_EQ(root->entries.size(), 17u);

  EXPECT_EQ(*root->find("byte")->get_if<std::int8_t>(), -128);
  EXPECT_EQ(*root->find("short")->get_if<std::int16_t>(), -32767);
  EXPECT_EQ(*root->find("int")->get_if<std::int32_t>(), -2);
  EXPECT_EQ(*root->find("long")->get_if<std::int64_t>(), INT64_MIN + 1);
  // Compared as bits because a NaN is not equal even to itself, and because passing a signalling
  // NaN through float arithmetic may change its bits.
  EXPECT_EQ(root->find("float")->get_if<kivo::NbtFloat>()->bits, 0x7F800001u);
  EXPECT_TRUE(std::isnan(root->find("float")->get_if<kivo::NbtFloat>()->value()));
  const double d = root->find("double")->get_if<kivo::NbtDouble>()->value();
  // -0.0 == 0.0 is true, so the sign needs its own check.
  EXPECT_TRUE(d == 0.0 && std::signbit(d));
  EXPECT_EQ(*root->find("bytes")->get_if<kivo::NbtByteArray>(), (kivo::NbtByteArray{0, 127, -1}));
  // The length is given because the NUL would otherwise end the literal: 2 + 1 + 4 = 7 bytes.
  EXPECT_EQ(root->find("строка")->get_if<NbtString>()->text(), std::string("п\0😀", 7));
  // Neither byte can begin a UTF-8 sequence, so each one reads as its own U+FFFD. The raw bytes
  // stay available for writing back.
  EXPECT_EQ(root->find("broken")->get_if<NbtString>()->text(), "\uFFFD\uFFFD");
  EXPECT_EQ(root->find("broken")->get_if<NbtString>()->raw, "\xFF\xFE");

  const auto* list = root->find("list")->get_if<NbtList>();
  EXPECT_EQ(list->element_tag, NbtTag::Int);
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(*list->items[1].get_if<std::int32_t>(), -1);
  EXPECT_EQ(root->find("empty0")->get_if<NbtList>()->element_tag, NbtTag::End);
  // An unknown element tag is kept as its number, since an empty list has no element that would
  // need decoding.
  EXPECT_EQ(static_cast<int>(root->find("empty99")->get_if<NbtList>()->element_tag), 99);
  const auto* lists = root->find("lists")->get_if<NbtList>();
  ASSERT_EQ(lists->items.size(), 2u);
  EXPECT_EQ(lists->items[1].get_if<NbtList>()->items[0].get_if<NbtString>()->text(), "x");

  const auto* compound = root->find("compound")->get_if<NbtCompound>();
  ASSERT_EQ(compound->entries.size(), 2u);
  EXPECT_EQ(*compound->find("a")->get_if<std::int8_t>(), 1);  // the first of two
  EXPECT_EQ(*root->find("ints")->get_if<kivo::NbtIntArray>(), (kivo::NbtIntArray{INT32_MIN, 7}));
  EXPECT_EQ(*root->find("longs")->get_if<kivo::NbtLongArray>(), (kivo::NbtLongArray{-1}));
  EXPECT_TRUE(root->find("no longs")->get_if<kivo::NbtLongArray>()->empty());

  // Entry order is file order.
  std::vector<std::string> names;
  for (const auto& e : root->entries) names.push_back(e.name.text());
  EXPECT_EQ(names.front(), "byte");
  EXPECT_EQ(names.back(), "no longs");
}

// Holds only if the tree keeps what decoding would lose: the NaN bits, both entries named "a", the
// tag of an empty list and the bytes that are not UTF-8.
TEST(NbtCodec, WritesBackByteForByte) {
  auto root = kivo::parse_nbt_file(all_kinds_file());
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(kivo::write_nbt_file(*root), all_kinds_file());
}

TEST(NbtCodec, DropsRootNameAndTrailingBytes) {
  const std::string payload = all_kinds_root_payload();
  auto root = kivo::parse_nbt_file(Bytes().u8(10).str("Root name").raw(payload).raw("trailing junk"));
  ASSERT_TRUE(root) << root.error();
  // The expected file has an empty root name and stops at the root's end byte, whatever stood
  // around the payload in the input.
  EXPECT_EQ(kivo::write_nbt_file(*root), all_kinds_file());
}

TEST(NbtCodec, EveryTruncationIsDamaged) {
  const std::string file = all_kinds_file();
  // The full length is left out because it is valid. Each shorter prefix lacks at least the root's
  // end byte, so the cuts fall inside every header, count and value in turn.
  for (std::size_t n = 0; n < file.size(); ++n) {
    auto root = kivo::parse_nbt_file(std::string_view(file).substr(0, n));
    ASSERT_FALSE(root) << "prefix of " << n << " bytes was accepted";
    EXPECT_EQ(root.error(), kDamaged);
  }
}

TEST(NbtCodec, DamagedFiles) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The lambda returns by value, so the string is copied out before the temporary Bytes it belongs
  // to is gone.
  auto root = [](const std::string& payload) { return Bytes().u8(10).str("").raw(payload).str(); };
  // Some cases promise more than is there: the int array declares 3 elements, 12 bytes, but only 9
  // bytes follow, end byte included. The string declares 10 bytes with 4 left. The root must be a
  // compound, so even a well-formed string is refused there.
  const Case cases[] = {
      {"empty file", ""},
      {"first byte is a string tag", Bytes().u8(8).str("").str("x")},
      {"first byte is the end tag", Bytes().u8(0)},
      {"entry tag 13", root(Bytes().entry(13, "x").u8(0).end())},
      {"entry tag 255", root(Bytes().entry(255, "x").u8(0).end())},
      {"list of end tags with elements", root(Bytes().entry(9, "l").u8(0).be32(1).end())},
      {"list of tag 13 with elements", root(Bytes().entry(9, "l").u8(13).be32(1).u8(0).end())},
      {"list count above the limit", root(Bytes().entry(9, "l").u8(1).be32(1'000'001).end())},
      {"list count above the data", root(Bytes().entry(9, "l").u8(1).be32(5).u8(1).end())},
      {"list count 2^32-1", root(Bytes().entry(9, "l").u8(10).be32(0xFFFFFFFF).end())},
      {"byte array above the limit", root(Bytes().entry(7, "a").be32(10'000'001).end())},
      {"int array above the limit", root(Bytes().entry(11, "a").be32(10'000'001).end())},
      {"long array above the limit", root(Bytes().entry(12, "a").be32(10'000'001).end())},
      {"int array count above the data", root(Bytes().entry(11, "a").be32(3).be32(1).be32(2).end())},
      {"string longer than the data", root(Bytes().entry(8, "s").be16(10).raw("abc").end())},
      {"compound without its end", Bytes().u8(10).str("").entry(1, "b").u8(1)},
  };
  for (const auto& c : cases) {
    auto r = kivo::parse_nbt_file(c.bytes);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), kDamaged) << c.what;
  }
}

// The counterpart of the cases above the limit: 1,000,000 list elements and 10,000,000 array
// elements are still read, one more of either is refused.
TEST(NbtCodec, CountsAtTheLimitAreAccepted) {
  {
    Bytes b;
    b.u8(10).str("").entry(9, "l").u8(1).be32(1'000'000).raw(std::string(1'000'000, '\x05')).end();
    auto r = kivo::parse_nbt_file(b);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->find("l")->get_if<NbtList>()->items.size(), 1'000'000u);
  }
  {
    Bytes b;
    b.u8(10).str("").entry(7, "a").be32(10'000'000).raw(std::string(10'000'000, '\x07')).end();
    auto r = kivo::parse_nbt_file(b);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->find("a")->get_if<kivo::NbtByteArray>()->size(), 10'000'000u);
    EXPECT_EQ(kivo::write_nbt_file(*r), b.str());
  }
}

// A file of `levels` nested containers, the root compound being the first: compounds
// only, or compounds and lists taking turns (a list holding one compound, the deepest
// list empty).
std::string nested(std::size_t levels, bool lists) {
  Bytes open;
  open.u8(10).str("");
  // Counts the compounds because each needs an end byte, while a list ends by its count and has
  // none.
  std::size_t compounds = 1;
  for (std::size_t level = 2; level <= levels; ++level) {
    // The root is level 1, so with lists the even levels are lists and the odd ones compounds. A
    // compound inside a list gets no entry header, as list elements carry no tag or name. For
    // three levels that gives a list header with count 1, nothing more for the inner compound, and
    // two end bytes.
    const bool is_list = lists && level % 2 == 0;
    const bool parent_is_list = lists && level % 2 == 1;
    if (!parent_is_list) open.entry(is_list ? 9 : 10, "x");
    if (is_list) {
      open.u8(10).be32(level == levels ? 0 : 1);
    } else {
      ++compounds;
    }
  }
  // All end bytes can stand together at the tail because no container holds more than one child.
  return open.str() + std::string(compounds, '\0');
}

// The root counts as a level, and lists count as much as compounds: exactly NBT_MAX_DEPTH levels
// pass and one more is refused.
TEST(NbtCodec, NestingDepthIsBounded) {
  for (bool lists : {false, true}) {
    SCOPED_TRACE(lists ? "lists and compounds" : "compounds");
    auto ok = kivo::parse_nbt_file(nested(kivo::NBT_MAX_DEPTH, lists));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(kivo::write_nbt_file(*ok), nested(kivo::NBT_MAX_DEPTH, lists));
    auto deep = kivo::parse_nbt_file(nested(kivo::NBT_MAX_DEPTH + 1, lists));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), kDamaged);
  }
  // Far deeper than any stack would take without the bound.
  auto abyss = kivo::parse_nbt_file(nested(2'000'000, false));
  // Getting here at all is part of the check: the reader has to stop at the bound instead of
  // descending two million levels.
  ASSERT_FALSE(abyss);
  EXPECT_EQ(abyss.error(), kDamaged);
}

TEST(NbtString, DecodesModifiedAndPlainUtf8) {
  struct Case {
    std::string raw, text;
  };
  // The pair D83D DE00 joins to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A lone surrogate gives
  // one U+FFFD for its three bytes, while a cut sequence gives one for each byte.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "Привет"},
      {"a\xC0\x80z", std::string("a\0z", 3)},            // NUL as Java writes it
      {std::string("a\0z", 3), std::string("a\0z", 3)},  // a bare zero byte reads as NUL too
      {"\xED\xA0\xBD\xED\xB8\x80", "😀"},                 // surrogate pair, 3 bytes each
      {"\xF0\x9F\x98\x80", "😀"},                         // plain UTF-8 four-byte form
      {"\xED\xA0\xBD!", "\uFFFD!"},                      // lone high surrogate
      {"\xED\xB8\x80", "\uFFFD"},                        // lone low surrogate
      {"\xE2\x82\xAC", "€"},
      {"\xFF", "\uFFFD"},
      {"\x80x", "\uFFFDx"},                    // stray continuation byte
      {"\xE2\x82", "\uFFFD\uFFFD"},            // cut three-byte sequence
      {"\xF0\x9F\x98", "\uFFFD\uFFFD\uFFFD"},  // cut four-byte sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NbtString{c.raw}.text(), c.text) << testing::PrintToString(c.raw);
  }
}

TEST(NbtString, EncodesAsModifiedUtf8) {
  struct Case {
    std::string text, raw;
  };
  const Case cases[] = {
      {"server", "server"},
      {"Привет", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {std::string("a\0z", 3), "a\xC0\x80z"},
      {"😀", "\xED\xA0\xBD\xED\xB8\x80"},
      {"€𝄞", "\xE2\x82\xAC\xED\xA0\xB4\xED\xB4\x9E"},
      {"\xFFok", "\xEF\xBF\xBDok"},  // ill-formed input becomes U+FFFD
  };
  for (const auto& c : cases) {
    const auto s = NbtString::from_text(c.text);
    EXPECT_EQ(s.raw, c.raw) << c.text;
    // Encoding and decoding must give the text back, except for the ill-formed case, where the
    // replacement character is already stored.
    EXPECT_EQ(s.text(), c.text == "\xFFok" ? "\uFFFDok" : c.text);
  }
}

TEST(NbtString, LongTextsAreCutAtCharacterBoundaries) {
  EXPECT_EQ(NbtString::from_text(std::string(70'000, 'a')).raw.size(), 65'535u);
  // 21,846 three-byte characters would take 65,538 bytes: the last one does not fit.
  std::string euros;
  for (int i = 0; i < 21'846; ++i) euros += "€";
  // 21,845 characters of three bytes fill the 65,535 bytes exactly, so the limit itself can be
  // used.
  EXPECT_EQ(NbtString::from_text(euros).raw.size(), 65'535u);
  // Six bytes per emoji: 10,922 fit (65,532 bytes), and a pair is never split.
  std::string faces;
  for (int i = 0; i < 11'000; ++i) faces += "😀";
  const auto cut = NbtString::from_text(faces);
  EXPECT_EQ(cut.raw.size(), 65'532u);
  // Three bytes remain free after the last emoji, room for half a pair. A half stored there would
  // read as U+FFFD.
  EXPECT_EQ(cut.text().find("\uFFFD"), std::string::npos);

  // The writer cuts an over-long stored string to what the length field can say.
  std::string out;
  // The raw bytes are set directly here and skip the cut made by from_text, so the writer has to
  // limit them itself; otherwise the length field would not match the data.
  kivo::write_nbt_string(out, NbtString{std::string(70'000, 'b')});
  ASSERT_EQ(out.size(), 2u + 65'535u);
  EXPECT_EQ(out.substr(0, 2), "\xFF\xFF");
}

TEST(NbtCodec, BuiltValuesWriteTheirTags) {
  NbtCompound root;
  root.append("b", NbtValue(std::int8_t{-1}));
  // The C++ type picks the tag: a plain int is written as tag 3, an int8_t as tag 1 and an int16_t
  // as tag 2.
  root.append("i", NbtValue(5));
  root.append("f", NbtValue(kivo::NbtFloat::of(1.5f)));
  root.append("s", kivo::nbt_text("é"));
  root.set("i", NbtValue(std::int16_t{2}));  // replaces in place, whatever the tag was
  // No entry "n" exists yet, so set adds it at the end, before the emoji entry appended next. An
  // empty list has no element to take a tag from, so the tag is stated.
  root.set("n", NbtValue(NbtList{NbtTag::Compound, {}}));
  root.append("😀", NbtValue(std::int8_t{1}));  // names are text, stored as modified UTF-8
  ASSERT_NE(root.find("😀"), nullptr);
  // 1.5f is 0x3FC00000: sign 0, exponent 127 and the top fraction bit for the half.
  const std::string expected = Bytes()
                                   .u8(10)
                                   .str("")
                                   .entry(1, "b")
                                   .u8(0xFF)
                                   .entry(2, "i")
                                   .be16(2)
                                   .entry(5, "f")
                                   .be32(0x3FC00000)
                                   .entry(8, "s")
                                   .str("\xC3\xA9")
                                   .entry(9, "n")
                                   .u8(10)
                                   .be32(0)
                                   .entry(1, "\xED\xA0\xBD\xED\xB8\x80")
                                   .u8(1)
                                   .end();
  EXPECT_EQ(kivo::write_nbt_file(root), expected);
}

}  // namespace
