/*
 * Converts single parsed JSON values to C++ types and words the failures. The conversions test the
 * stored type first and return either the value or a message that describes the offending value,
 * with helpers that render floats and quote strings. No state is shared between calls.
 */
#include "core/json_read.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace kivo::json_read {

namespace {

// Decodes one UTF-8 sequence at `i` (the text comes from the JSON parser and is valid).
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length, and each further byte adds six bits. For 0xC3 0xA9 the length
  // is 2, cp starts as 3, and (3 << 6) | 0x29 gives 0xE9.
  int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Characters that a debug rendering shows as an escape instead of the character itself.
bool shown_as_escape(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

// A text in double quotes with quotes, backslashes and invisible characters escaped.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  // There is no increment here because next_code_point advances i; start keeps the beginning of
  // the sequence so that its bytes can be copied unchanged.
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t cp = next_code_point(s, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (shown_as_escape(cp)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
        } else {
          out.append(s.substr(start, i - start));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string format_float(double value) {
  // NaN, infinities and zero leave first, since the digit arithmetic below needs a finite non-zero
  // value. signbit is needed because -0.0 compares equal to 0.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  // Without a precision, to_chars writes the shortest digits that read back to the same double.
  // The sign is left out here and put back when out is started.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);  // d.ddde±XX
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  // For 1234.5 the text is 1.2345e+03, so digits is "12345", exp10 is 3, kk is 4 and k is -1; the
  // second branch then puts the point after four digits.
  const int kk = exp10 + 1;   // value = 0.digits * 10^kk
  const int k = kk - length;  // value = digits * 10^k
  std::string out = value < 0 ? "-" : "";
  // Whole numbers up to 16 digits are written out: 1e15 has kk 16 and gets 15 zeros and ".0",
  // while 1e16 has kk 17 and ends up as "1e16".
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(k, '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, kk) + "." + digits.substr(kk);
  } else if (kk > -5 && kk <= 0) {
    out += "0." + std::string(-kk, '0') + digits;
  } else if (length == 1) {
    out += digits + "e" + std::to_string(kk - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return out;
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", format_float(v.get<double>()));
    case Json::value_t::string:
      return "string " + debug_quoted(v.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

Result<std::string> as_string(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> as_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<uint64_t> as_u64(const Json& value) {
  // Must come first, because is_number_integer is also true for unsigned values. The signed branch
  // serves values stored as signed, where a negative one is an invalid value rather than an
  // invalid type. Floats are refused even when whole, such as 1.0.
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    auto i = value.get<int64_t>();
    if (i >= 0) return static_cast<uint64_t>(i);
    return fail(invalid_value(value, "u64"));
  }
  return fail(invalid_type(value, "u64"));
}

Result<int64_t> as_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    // Compared as unsigned so that the cast cannot overflow: 9223372036854775807 passes and
    // 9223372036854775808 is an invalid value.
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    return fail(invalid_value(value, "i64"));
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return fail(invalid_type(value, "i64"));
}

}  // namespace kivo::json_read
