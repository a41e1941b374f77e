#pragma once
// Texts that the record writer tests share.
#include <string>

namespace kivo::test {

// Broken UTF-8 (a stray byte, a cut sequence, an encoded surrogate) and what it reads
// back as once written: U+FFFD for each maximal ill-formed part.
inline const std::string kBrokenUtf8 =
    "a\xff"
    "b\xe2\x82"
    "c\xed\xa0\x80";
inline const std::string kBrokenUtf8Read =
    "a\uFFFD"
    "b\uFFFD"
    "c\uFFFD\uFFFD\uFFFD";

}  // namespace kivo::test
