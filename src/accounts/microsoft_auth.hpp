#pragma once
// Microsoft sign-in.
#include <string>
#include <string_view>

namespace kivo {

// Decodes one component of a URL query: "+" is a space, "%" and two hex digits is
// that byte, any other "%" stays as written; the bytes are then read as UTF-8 with
// invalid sequences replaced by U+FFFD. Never fails. The caller splits the query on
// "&" and "=" first.
std::string percent_decode(std::string_view text);

}  // namespace kivo
