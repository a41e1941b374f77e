#pragma once
// Strict standard Base64 (RFC 4648 alphabet with "+" and "/"), as uploads from the
// page arrive: canonical "=" padding required, no white space or line breaks, and the
// unused bits of the last symbol must be zero.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo::platform {

// The decoded bytes, or one of these texts (byte values and offsets in decimal, offsets
// counted in bytes of the input):
//   "Invalid symbol {byte}, offset {offset}."   a byte outside the alphabet or a misplaced "="
//   "Invalid input length: {n}"                 a last group of a single symbol
//   "Invalid last symbol {byte}, offset {offset}."  spare bits of the last symbol set
//   "Invalid padding"                           missing or surplus "=" at the end
// Errors are found in reading order: the first bad byte of the complete groups before
// the last one, then the last group.
Result<std::string> base64_decode_strict(std::string_view input);

}  // namespace kivo::platform
