// Charset labels and the query decoder.
#include <gtest/gtest.h>

#include "accounts/microsoft_auth.hpp"
#include "core/charset.hpp"

namespace kivo {
namespace {

// A percent sign is decoded only when two hex digits follow it, in either case. Otherwise it stays
// in the output and the scan goes on with the very next character, which is why "%+5" gives "% 5":
// the plus is still turned into a space.
TEST(PercentDecode, Table) {
  struct Case {
    std::string in, out;
  };
  // The decoded bytes must also form valid UTF-8. "%FF" and the cut sequence "%E2%82" each come
  // out as a single U+FFFD, written here as EF BF BD. The last row passes an explicit length of 2,
  // because a string built from the bare literal would end at the zero byte.
  for (const Case& c : std::vector<Case>{{"a+b%20c", "a b c"},
                                         {"%2B", "+"},
                                         {"100%", "100%"},
                                         {"ab%4", "ab%4"},
                                         {"%zz", "%zz"},
                                         {"%+5", "% 5"},
                                         {"%C3%A9", "é"},
                                         {"%FF", "\xEF\xBF\xBD"},
                                         {"%é", "%é"},
                                         {"%4a%4A", "JJ"},
                                         {"%", "%"},
                                         {"", ""},
                                         {"a&b=c", "a&b=c"},
                                         {"%E2%82", "\xEF\xBF\xBD"},
                                         {"%00x", std::string("\0x", 2)}}) {
    EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
  }
}

// Lookup ignores letter case and surrounding spaces. Several labels give a wider encoding than
// they name, as the WHATWG encoding table asks: latin1, us-ascii and iso-8859-1 all give
// windows-1252, and gb2312 gives GBK.
TEST(Charset, LabelsFollowTheWebTable) {
  struct Case {
    const char* label;
    const char* encoding;
  };
  for (const Case& c : std::vector<Case>{{"utf-8", "UTF-8"},
                                         {" UTF8 ", "UTF-8"},
                                         {"cp1251", "windows-1251"},
                                         {"Windows-1251", "windows-1251"},
                                         {"latin1", "windows-1252"},
                                         {"us-ascii", "windows-1252"},
                                         {"iso-8859-1", "windows-1252"},
                                         {"koi8-r", "KOI8-R"},
                                         {"gb2312", "GBK"},
                                         {"sjis", "Shift_JIS"},
                                         {"utf-16", "UTF-16LE"},
                                         {"iso-2022-kr", "replacement"}}) {
    auto e = charset::encoding_for_label(c.label);
    // This stops the test on a missing entry, since the next line dereferences the optional.
    ASSERT_TRUE(e) << c.label;
    EXPECT_EQ(*e, c.encoding) << c.label;
  }
  // An unknown or empty label gives no value instead of a default encoding, so the caller has to
  // choose the fallback.
  EXPECT_FALSE(charset::encoding_for_label("x-nothing"));
  EXPECT_FALSE(charset::encoding_for_label(""));
}

// UTF-16 and "replacement" are absent from the first list, because "abc" does not survive decoding
// in them. The second list also drops the multi-byte encodings, where E4 alone is not a whole
// character, and x-user-defined, which has its own check below.
TEST(Charset, EveryEncodingDecodes) {
  // Each canonical encoding opens a decoder: ASCII letters survive in all of the
  // ASCII-compatible ones.
  for (const char* e :
       {"UTF-8",         "IBM866",       "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",     "ISO-8859-5",
        "ISO-8859-6",    "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I", "ISO-8859-10",    "ISO-8859-13",
        "ISO-8859-14",   "ISO-8859-15",  "ISO-8859-16",  "KOI8-R",       "KOI8-U",         "macintosh",
        "windows-874",   "windows-1250", "windows-1251", "windows-1252", "windows-1253",   "windows-1254",
        "windows-1255",  "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
        "gb18030",       "Big5",         "EUC-JP",       "ISO-2022-JP",  "Shift_JIS",      "EUC-KR",
        "x-user-defined"}) {
    EXPECT_EQ(charset::decode("abc", e), "abc") << e;
  }
  // A letter byte of every single-byte encoding decodes to a letter of its own.
  for (const char* e : {"IBM866",       "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",    "ISO-8859-5",   "ISO-8859-6",
                        "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I", "ISO-8859-10",   "ISO-8859-13",  "ISO-8859-14",
                        "ISO-8859-15",  "ISO-8859-16",  "KOI8-R",       "KOI8-U",        "macintosh",    "windows-874",
                        "windows-1250", "windows-1251", "windows-1252", "windows-1253",  "windows-1254", "windows-1255",
                        "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic"}) {
    std::string out = charset::decode("\xE4", e);
    // U+FFFD takes three bytes in UTF-8, so the size check alone would accept a failed decode. Two
    // or more bytes show that the result is not ASCII.
    EXPECT_NE(out, "\xEF\xBF\xBD") << e;
    EXPECT_GE(out.size(), 2u) << e;
  }
  EXPECT_EQ(charset::decode("\xE4", "KOI8-R"), "Д");
  EXPECT_EQ(charset::decode("\xAA\xDE", "ISO-8859-16"), "ȘȚ");
  // This encoding never reads its input: all of "abc" becomes one U+FFFD, not one for each byte,
  // while empty input stays empty.
  EXPECT_EQ(charset::decode("abc", "replacement"), "\xEF\xBF\xBD");
  EXPECT_EQ(charset::decode("", "replacement"), "");
  // Bytes from 80 up map into the private use area starting at U+F780, so they can be told apart
  // after decoding.
  EXPECT_EQ(charset::decode("\x80", "x-user-defined"), "\xEF\x9E\x80");  // U+F780
  EXPECT_EQ(charset::decode("\x82\xA0", "Shift_JIS"), "あ");
  EXPECT_EQ(charset::decode("\xD5\xD4", "GBK"), "赵");
  // The low byte comes first, so 3F 04 is U+043F. The single 00 left over cannot form a unit and
  // becomes U+FFFD. The length of 3 keeps the zero byte in the string.
  EXPECT_EQ(charset::decode(std::string("\x3F\x04\x00", 3), "UTF-16LE"), "п\xEF\xBF\xBD");  // odd byte at the end
}

// The function returns the label as written and does not check that the encoding exists. Malformed
// headers give no value.
TEST(Charset, ContentTypeParameters) {
  EXPECT_EQ(charset::charset_of_content_type("text/html; charset=utf-8"), "utf-8");
  // The parameter name matches in any letter case, the quotes are dropped, and the value ends
  // before the next parameter.
  EXPECT_EQ(charset::charset_of_content_type("text/html;Charset=\"koi8-r\";q=1"), "koi8-r");
  EXPECT_EQ(charset::charset_of_content_type("text/html"), std::nullopt);
  EXPECT_EQ(charset::charset_of_content_type("text/html; charset"), std::nullopt);
  // Without a slash the media type is invalid, so its charset is not used although the parameter
  // itself is well formed.
  EXPECT_EQ(charset::charset_of_content_type("texthtml; charset=koi8-r"), std::nullopt);
  // A control or non-ASCII byte rejects the value as a whole; it is not cut down to the valid part
  // "koi8-r".
  EXPECT_EQ(charset::charset_of_content_type("text/html; charset=koi8-r\x01"), std::nullopt);
  EXPECT_EQ(charset::charset_of_content_type("text/html; charset=\xD0\xB9"), std::nullopt);
}

}  // namespace
}  // namespace kivo
