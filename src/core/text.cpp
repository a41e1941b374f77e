/*
 * Decodes, trims, cuts, compares and encodes UTF-8 text, with ICU supplying the decoding, the
 * white space property and the case mapping. The functions that go forward by code point share one
 * cursor, so they agree on where an ill-formed sequence ends and count it as one unit. The hex,
 * percent and ASCII comparison functions look at single bytes and need no valid UTF-8.
 */
#include "core/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kivo::text {
namespace {

// Walks `s` one code point at a time; an ill-formed sequence yields a negative value.
struct Utf8Cursor {
  std::string_view s;
  // Byte offset of the next unread sequence. It is 32 bits wide because the ICU macros work with
  // such offsets, so texts must stay below 2 GiB.
  std::int32_t pos = 0;

  bool done() const { return pos >= static_cast<std::int32_t>(s.size()); }
  UChar32 next() {
    UChar32 c = 0;
    // U8_NEXT moves pos past at least one byte even when the sequence is ill-formed, which is why
    // the loops over done() always end.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), pos, static_cast<std::int32_t>(s.size()), c);
    return c;
  }
};

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  Utf8Cursor cur{bytes};
  while (!cur.done()) {
    if (cur.next() < 0) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  Utf8Cursor cur{bytes};
  while (!cur.done()) {
    std::int32_t start = cur.pos;
    UChar32 c = cur.next();
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      // Copies the original bytes of the sequence, so well-formed text comes out unchanged.
      out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(cur.pos - start)));
    }
  }
  return out;
}

bool is_white_space(char32_t cp) {
  return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

std::string trim(std::string_view s) {
  // Leading: step forward over white space.
  Utf8Cursor cur{s};
  // Stays at the end when the loop meets nothing but white space, so an empty text and a blank one
  // both return early below.
  std::size_t begin = s.size();
  while (!cur.done()) {
    std::int32_t at = cur.pos;
    UChar32 c = cur.next();
    // An ill-formed sequence counts as text, not as white space, and so stops the trimming;
    // trim_end follows the same rule.
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) {
      begin = static_cast<std::size_t>(at);
      break;
    }
  }
  if (begin == s.size()) return {};
  return trim_end(s.substr(begin));
}

std::string trim_end(std::string_view s) {
  std::int32_t end = static_cast<std::int32_t>(s.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  while (end > 0) {
    // U8_PREV moves `at` back to the start of the preceding code point. `end` follows only once
    // that proves to be white space, so the last kept character is never split.
    std::int32_t at = end;
    UChar32 c = 0;
    U8_PREV(bytes, 0, at, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = at;
  }
  return std::string(s.substr(0, static_cast<std::size_t>(end)));
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  Utf8Cursor cur{s};
  while (!cur.done()) {
    UChar32 c = cur.next();
    out += c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
  }
  return out;
}

// The cursor stops on a sequence boundary, so a cut never splits a character: "añb" with n = 2
// keeps three bytes, one for "a" and two for "ñ".
std::string cut_code_points(std::string_view s, std::size_t n) {
  Utf8Cursor cur{s};
  for (std::size_t i = 0; i < n && !cur.done(); ++i) cur.next();
  return std::string(s.substr(0, static_cast<std::size_t>(cur.pos)));
}

std::size_t code_point_count(std::string_view s) {
  Utf8Cursor cur{s};
  std::size_t n = 0;
  while (!cur.done()) {
    cur.next();
    ++n;
  }
  return n;
}

std::string trim_cut_or(std::string_view s, std::size_t limit, std::string_view fallback) {
  // Trimming comes before the cut so that leading white space does not use up the limit. The
  // fallback is returned without being trimmed or cut.
  std::string trimmed = trim(s);
  if (trimmed.empty()) return std::string(fallback);
  return cut_code_points(trimmed, limit);
}

std::string to_lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  // The root locale keeps the result independent of the user's language; under Turkish rules "I"
  // would become a dotless "ı" and sort keys would differ between machines.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool name_less(std::string_view a, std::string_view b) {
  return to_lower(a) < to_lower(b);
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_encode(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Unsigned, because a negative char would give a negative index into `digits` after the shift.
    // The byte 0x2B gives digits 2 and 11, hence "%2B".
    auto b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 0x0F];
    }
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string percent_encode_segment(std::string_view bytes) {
  if (bytes == "." || bytes == "..") return bytes.size() == 1 ? "%2E" : "%2E%2E";
  return percent_encode(bytes);
}

// The leading byte carries the length mark and the top bits, each following byte six more bits
// under 0x80. U+20AC takes the three-byte branch: 0x20AC >> 12 is 2, giving E2, then 82 and AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace kivo::text
