#pragma once
// Unicode text rules shared by the settings and the instances. All texts are UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::text {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, as file names are shown.
std::string utf8_lossy(std::string_view bytes);

// True for a code point with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// `s` without the White_Space characters at both ends.
std::string trim(std::string_view s);

// `s` without the White_Space characters at its end; leading ones stay.
std::string trim_end(std::string_view s);

// The code points of `s`, each ill-formed sequence read as U+FFFD.
std::u32string code_points(std::string_view s);

// The first `n` code points of `s` (all of it when shorter); a cut text is not trimmed.
std::string cut_code_points(std::string_view s, std::size_t n);

// The value of one ASCII hexadecimal digit (either case), or -1 for any other byte.
int hex_digit_value(char c);

// `bytes` with every byte but the letters, digits and "-", ".", "_", "~" written as "%"
// and two upper-case hex digits: "a+b/c" gives "a%2Bb%2Fc". Safe as one URL path segment
// or one query value.
std::string percent_encode(std::string_view bytes);

// percent_encode for one segment of a URL path, where "." and ".." would also change
// the path: their dots are written as "%2E" too.
std::string percent_encode_segment(std::string_view bytes);

// Appends the UTF-8 form of one code point (the caller gives a valid scalar value).
void append_utf8(std::string& out, char32_t cp);

// The number of code points in `s`.
std::size_t code_point_count(std::string_view s);

// Trim, and if nothing is left use `fallback` as it stands; otherwise cut to `limit`
// code points. The rule every length-limited display text follows.
std::string trim_cut_or(std::string_view s, std::size_t limit, std::string_view fallback);

// Equal when ASCII letters are compared without regard to case (other bytes as they
// are); texts of different byte lengths are never equal.
bool ascii_iequals(std::string_view a, std::string_view b);

// Full Unicode lower-case mapping (language-neutral), e.g. "ẞ" -> "ß", "İ" -> "i̇".
std::string to_lower(std::string_view s);

// The key by which lists are sorted by name: the lower-cased name. Keys compare as
// UTF-8 byte strings (std::string's operator<), a prefix first. Compute the keys once
// and std::stable_sort on them so that equal names keep the order of the listing.
inline std::string name_sort_key(std::string_view name) {
  return to_lower(name);
}

// a < b in name order; for sorting small lists directly with std::stable_sort.
bool name_less(std::string_view a, std::string_view b);

}  // namespace kivo::text
