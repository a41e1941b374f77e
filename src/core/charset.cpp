/*
 * Turns the bytes of a reply body into UTF-8 text. decode_body settles the encoding: a byte-order
 * mark first, then the charset of the Content-Type, then UTF-8. The charset passes from
 * charset_of_content_type through encoding_for_label, which maps the web's many labels to one
 * encoding name, and on to decode. That function handles a few encodings itself and leaves the
 * others to an ICU converter. Undecodable input does not fail: it becomes U+FFFD. There is no
 * shared mutable state; a converter is opened for each call.
 */
#include "core/charset.hpp"

#include "core/text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <memory>
#include <utility>
#include <vector>

namespace kivo::charset {
namespace {

// The label must be in lower case, because encoding_for_label lowers only the text it looks up.
// The encoding's spelling must match exactly what decode and icu_name compare with, so a change
// here has to be made there too.
struct Label {
  std::string_view label;
  std::string_view encoding;
};

// The web's encoding labels (lower case), each with the encoding it names.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"},
    {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"},
    {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// The ICU converter that decodes an encoding the way the web does.
const char* icu_name(std::string_view encoding) {
  // This encoding differs from ISO-8859-8 in the direction the text is laid out, not in what the
  // bytes mean, so one converter serves both.
  if (encoding == "ISO-8859-8-I") return "ISO-8859-8";
  if (encoding == "IBM866") return "ibm-866";
  // GB18030 extends GBK, so its converter reads text in either encoding.
  if (encoding == "GBK" || encoding == "gb18030") return "GB18030";
  if (encoding == "Big5") return "Big5-HKSCS";
  if (encoding == "Shift_JIS") return "windows-31j";
  // windows-949 extends EUC-KR with further Hangul syllables, and text labelled EUC-KR on the web
  // may contain them.
  if (encoding == "EUC-KR") return "windows-949";
  // Null means that ICU is asked for the encoding under its own name; decode does that.
  return nullptr;
}

// Written out instead of using isspace, which depends on the locale and is undefined for negative
// char values.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

char lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The characters HTTP allows in a token. Separators such as "/", ";", "=" and the space are not
// among them, which is what ends a token in charset_of_content_type.
bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

using text::append_utf8;

// ISO-8859-16: Latin-1 but for these bytes.
char32_t latin10(unsigned char c) {
  // Only the differing bytes are listed: 0xA4 gives U+20AC, the euro sign, while 0xA9 is not found
  // and stays U+00A9.
  static constexpr std::pair<unsigned char, char32_t> kDiff[] = {
      {0xA1, 0x0104}, {0xA2, 0x0105}, {0xA3, 0x0141}, {0xA4, 0x20AC}, {0xA5, 0x201E}, {0xA6, 0x0160}, {0xA8, 0x0161},
      {0xAA, 0x0218}, {0xAC, 0x0179}, {0xAE, 0x017A}, {0xAF, 0x017B}, {0xB2, 0x010C}, {0xB3, 0x0142}, {0xB4, 0x017D},
      {0xB5, 0x201D}, {0xB8, 0x017E}, {0xB9, 0x010D}, {0xBA, 0x0219}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
      {0xBF, 0x017C}, {0xC3, 0x0102}, {0xC5, 0x0106}, {0xD0, 0x0110}, {0xD1, 0x0143}, {0xD5, 0x0150}, {0xD7, 0x015A},
      {0xD8, 0x0170}, {0xDD, 0x0118}, {0xDE, 0x021A}, {0xE3, 0x0103}, {0xE5, 0x0107}, {0xF0, 0x0111}, {0xF1, 0x0144},
      {0xF5, 0x0151}, {0xF7, 0x015B}, {0xF8, 0x0171}, {0xFD, 0x0119}, {0xFE, 0x021B}};
  for (const auto& [b, cp] : kDiff) {
    if (b == c) return cp;
  }
  return c;
}

void replace_with_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* err) {
  // ICU also calls this for events that carry no bad input. Writing a character then would put a
  // U+FFFD into the text that stands for nothing.
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  *err = U_ZERO_ERROR;
  // The error has to be cleared before this point: ICU stops converting when the callback returns
  // with it still set, and the write below does nothing on a failed status.
  const UChar sub = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &sub, 1, 0, err);
}

// ICU allocates the converter and only ucnv_close may free it; as the deleter it runs on every way
// out of decode_with_icu.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// Works in two stages: ICU converts the bytes into UTF-16 piece by piece, then the loop below
// writes the units as UTF-8. When ICU has no converter of this name, the bytes are read as UTF-8
// instead.
std::string decode_with_icu(std::string_view bytes, const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(name, &err));
  if (U_FAILURE(err) || !conv) return text::utf8_lossy(bytes);
  ucnv_setToUCallBack(conv.get(), replace_with_fffd, nullptr, nullptr, nullptr, &err);
  std::u16string units;
  std::vector<UChar> buffer(8192);
  const char* src = bytes.data();
  const char* const src_end = bytes.data() + bytes.size();
  for (;;) {
    UChar* target = buffer.data();
    // Reset on each round, because ICU functions return at once when they are given a failed
    // status, and the overflow of the round before is one.
    err = U_ZERO_ERROR;
    // ICU moves src forward, so the next round goes on where this one stopped. The flush argument
    // is true because all the input is at hand: a character cut off at the end is then reported,
    // not held back for more bytes.
    ucnv_toUnicode(conv.get(), &target, buffer.data() + buffer.size(), &src, src_end, nullptr, true, &err);
    units.append(buffer.data(), target);
    // Overflow only says that the 8192-unit buffer is full. Its contents have already been
    // appended, so it can be filled again; any other status ends the loop.
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    break;
  }
  std::string out;
  // A lower bound: a single unit takes one to three bytes of UTF-8, and a surrogate pair takes
  // four.
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    // The bound on i + 1 comes before the read of the following unit, so a high surrogate at the
    // very end falls through to the branch for unpaired ones.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Joins the two halves: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // second unit is used up here, hence the extra ++i.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A surrogate without its partner is no character and has no valid UTF-8 form.
      u = 0xFFFD;
    }
    append_utf8(out, u);
  }
  return out;
}

}  // namespace

// Reads the value strictly, from left to right, with i as the position shared by the lambdas. Any
// error gives none for the whole value, even after a charset was read: "text/html; charset=utf-8;
// x" gives none because x has no "=". A well-formed value without a charset also gives none.
std::optional<std::string> charset_of_content_type(std::string_view value) {
  for (char c : value) {
    // Control characters and bytes outside ASCII reject the value. The first comparison also
    // rejects bytes from 0x80 up where char is signed, as they are negative there.
    if (!((c >= 0x20 && c < 0x7F) || c == '\t')) return std::nullopt;
  }
  std::string_view s = trim_ascii(value);
  size_t i = 0;
  auto skip_ws = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  auto token = [&]() -> std::string_view {
    size_t start = i;
    while (i < s.size() && is_token_char(s[i])) ++i;
    return s.substr(start, i - start);
  };
  // The type and the subtype must both be non-empty, with the slash directly between them.
  if (token().empty() || i >= s.size() || s[i] != '/') return std::nullopt;
  ++i;
  if (token().empty()) return std::nullopt;
  std::optional<std::string> charset;
  for (;;) {
    skip_ws();
    // Checked both before and after the semicolon, so a value may end in ";" or in blanks.
    if (i == s.size()) break;
    if (s[i] != ';') return std::nullopt;
    ++i;
    skip_ws();
    if (i == s.size()) break;
    // Empty parameters, as in "a/b;;charset=x", are skipped; the next round takes this semicolon
    // as its separator.
    if (s[i] == ';') continue;
    std::string_view name = token();
    // No blank is allowed before the "=", since the name's token stops at it and the character
    // there is then not "=".
    if (name.empty() || i >= s.size() || s[i] != '=') return std::nullopt;
    ++i;
    std::string param;
    if (i < s.size() && s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char c = s[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash takes the next character literally, so \" adds a quote to the value and does
        // not close it.
        if (c == '\\' && i < s.size()) c = s[i++];
        param += c;
      }
      if (!closed) return std::nullopt;
    } else {
      std::string_view v = token();
      if (v.empty()) return std::nullopt;
      param = v;
    }
    std::string lowered;
    for (char c : name) lowered += lower_ascii(c);
    // The first charset wins and later ones are ignored. Only the parameter's name is compared
    // without regard to case; the value keeps its case, and encoding_for_label lowers it.
    if (lowered == "charset" && !charset) charset = std::move(param);
  }
  return charset;
}

// Blanks around the label and its case do not matter: " UTF8 " finds "utf8". The returned view
// points into a string literal of the table, so it outlives the call.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  std::string key;
  for (char c : trim_ascii(label)) key += lower_ascii(c);
  for (const Label& l : kLabels) {
    if (l.label == key) return l.encoding;
  }
  return std::nullopt;
}

std::string decode(std::string_view bytes, std::string_view encoding) {
  if (encoding == "UTF-8") return text::utf8_lossy(bytes);
  // For this encoding the content is not decoded at all: however long the input, the result is a
  // single U+FFFD, or nothing for empty input.
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  if (encoding == "ISO-8859-16") {  // not in every ICU data build
    std::string out;
    for (char ch : bytes) append_utf8(out, latin10(static_cast<unsigned char>(ch)));
    return out;
  }
  if (encoding == "x-user-defined") {
    std::string out;
    for (char ch : bytes) {
      auto c = static_cast<unsigned char>(ch);
      // ASCII stays as it is and the upper half moves into the private use area: 0x80 becomes
      // U+F780 and 0xFF becomes U+F7FF, so each byte can be recovered from the text.
      append_utf8(out, c < 0x80 ? c : 0xF780 + (c - 0x80));
    }
    return out;
  }
  const char* name = icu_name(encoding);
  // Declared outside the if because name points into it until decode_with_icu is done. The copy is
  // needed as a string_view need not end in the NUL that ICU expects.
  std::string owned;
  if (name == nullptr) {
    owned = std::string(encoding);
    name = owned.c_str();
  }
  return decode_with_icu(bytes, name);
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
  // A byte-order mark outranks the Content-Type and is cut off, so it does not show up as a
  // character in the text.
  if (bytes.starts_with("\xEF\xBB\xBF")) return text::utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode(bytes.substr(2), "UTF-16LE");
  if (bytes.starts_with("\xFE\xFF")) return decode(bytes.substr(2), "UTF-16BE");
  // Stays in force when the header is missing or malformed, names no charset, or names one that is
  // not in the table.
  std::string_view encoding = "UTF-8";
  if (auto label = charset_of_content_type(content_type)) {
    if (auto e = encoding_for_label(*label)) encoding = *e;
  }
  return decode(bytes, encoding);
}

}  // namespace kivo::charset
