/*
 * Checks the UTF-8 text helpers, mostly with literal inputs and expected outputs. The strings hold
 * bytes while the limits and counts are in code points, so many samples use Cyrillic letters or
 * emoji, for which the two numbers differ.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.hpp"

using namespace kivo::text;

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  abc  ", "abc"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000Имя\u3000", "Имя"},
      {"\u200bzero-width is not white space\u200b", "\u200bzero-width is not white space\u200b"},
      {"a  b", "a  b"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, CutCountsCodePoints) {
  // Three letters here are six bytes, so a cut that counted bytes would give a different text.
  EXPECT_EQ(cut_code_points("Привет", 3), "При");
  EXPECT_EQ(cut_code_points("ab", 5), "ab");
  EXPECT_EQ(cut_code_points("a😀b", 2), "a😀");
  EXPECT_EQ(code_point_count("Привет😀"), 7u);
  // Trimming comes first and gives "ab cd"; the cut to 3 then leaves "ab " with its space. The
  // fallback is used when trimming leaves nothing, and it is returned uncut.
  EXPECT_EQ(trim_cut_or("  ab cd  ", 3, "x"), "ab ") << "a cut text is not trimmed again";
  EXPECT_EQ(trim_cut_or(" \u3000 ", 3, "fallback longer than the limit"), "fallback longer than the limit");
}

TEST(Text, FullLowerCaseMapping) {
  EXPECT_EQ(to_lower("ПРИВЕТ World"), "привет world");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307") << "İ maps to two code points";
  EXPECT_EQ(to_lower("\u1E9E"), "\u00df");
  // Lower-casing depends on position: the first sigma becomes σ, the one that ends the word ς.
  EXPECT_EQ(to_lower("ΣΑΣ"), "σας") << "final sigma";
}

TEST(Text, NameOrderIsLowerCasedBytesStable) {
  std::vector<std::string> names = {"beta", "Alpha", "alpha", "ALPHA2", "Яблоко", "яблоко", "zeta", "alp"};
  // "Alpha" and "alpha" are equal to name_less, so only a stable sort keeps them in input order.
  // Cyrillic names follow the Latin ones because their UTF-8 bytes are larger.
  std::stable_sort(names.begin(), names.end(), name_less);
  const std::vector<std::string> expected = {"alp", "Alpha", "alpha", "ALPHA2", "beta", "zeta", "Яблоко", "яблоко"};
  EXPECT_EQ(names, expected);
}

TEST(Text, Utf8ValidityAndLossyConversion) {
  EXPECT_TRUE(is_valid_utf8("обычный текст 😀"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("abc\xe2\x82"));       // cut short
  // The literal is split because a hex escape would otherwise take the "b" as another digit.
  EXPECT_EQ(utf8_lossy("a\xff"
                       "b"),
            "a\uFFFDb");
  EXPECT_EQ(utf8_lossy("ok"), "ok");
}

TEST(Text, PercentEncodingKeepsOnlyTheUnreservedBytes) {
  struct Case {
    std::string in, out;
  };
  // Each byte is written out separately, so one Cyrillic letter gives two escapes. A percent sign
  // is escaped as well, so encoding a text twice changes it again. The sample with a zero byte
  // needs an explicit length.
  const Case cases[] = {
      {"мод", "%D0%BC%D0%BE%D0%B4"},
      {"a+b/c", "a%2Bb%2Fc"},
      {"~._-", "~._-"},
      {"1.20.1", "1.20.1"},
      {"0.14.0+build.5", "0.14.0%2Bbuild.5"},
      {"a b?c#d%e\\f:g", "a%20b%3Fc%23d%25e%5Cf%3Ag"},
      {std::string("\0\xff", 2), "%00%FF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
  // As one path segment, the dot segments too are written out.
  EXPECT_EQ(percent_encode_segment("."), "%2E");
  // Only a segment that is exactly one or two dots has them escaped; "..." and the dots in "../x"
  // stay.
  EXPECT_EQ(percent_encode_segment(".."), "%2E%2E");
  EXPECT_EQ(percent_encode_segment("..."), "...");
  EXPECT_EQ(percent_encode_segment("../x"), "..%2Fx");
}
