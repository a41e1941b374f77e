/*
 * Decodes Base64 in two stages: complete groups of four symbols first, then the last group, which
 * alone may carry padding. Each symbol is looked up in a table built at compile time, where
 * kInvalid marks bytes outside the alphabet. The checks run in a fixed order, which decides the
 * error text when an input has several faults.
 */
#include "platform/base64.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace kivo::platform {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The cast matters because char may be signed, and a negative value must not become an index.
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

std::uint8_t value_of(char c) {
  return kTable[static_cast<unsigned char>(c)];
}

unsigned byte_of(char c) {
  return static_cast<unsigned char>(c);
}

std::string invalid_symbol(std::size_t offset, char c) {
  return fmt::format("Invalid symbol {}, offset {}.", byte_of(c), offset);
}

}  // namespace

Result<std::string> base64_decode_strict(std::string_view input) {
  const std::size_t rem = input.size() % 4;
  // A stray last byte (a line feed, say) is named before anything else.
  if (rem == 1) {
    // "TWFu" followed by a line feed gives "Invalid symbol 10, offset 4."
    char last = input.back();
    if (last != kPad && value_of(last) == kInvalid) return fail(invalid_symbol(input.size() - 1, last));
  }
  // Every complete group but the last one, which may carry padding.
  std::size_t body = input.size() - rem;
  // Holds back the last complete group, since it may end in "=": for 8 bytes the loop below
  // decodes only the first 4.
  if (rem == 0 && body >= 4) body -= 4;

  std::string out;
  out.reserve(input.size() / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint8_t v = value_of(input[i + k]);
      if (v == kInvalid) return fail(invalid_symbol(i + k, input[i + k]));
      // Four 6-bit values make 24 bits: "TWFu" is 19, 22, 5, 46, giving 0x4D616E, the bytes "Man".
      n = (n << 6) | v;
    }
    out += static_cast<char>(n >> 16);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
  }

  // The last group: up to four symbols, of which the last one or two may be "=".
  std::array<std::uint8_t, 4> morsels{};
  std::size_t count = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  char last_symbol = 0;
  for (std::size_t k = 0; body + k < input.size(); ++k) {
    char c = input[body + k];
    if (c == kPad) {
      // A byte needs at least two symbols, so "=" cannot stand in the first two places.
      if (k < 2) return fail(invalid_symbol(body + k, c));
      if (pads == 0) first_pad = k;
      ++pads;
      continue;
    }
    // A symbol after padding is blamed on the first "=": "TQ=A" reports byte 61 at offset 2.
    if (pads > 0) return fail(invalid_symbol(body + first_pad, kPad));
    last_symbol = c;
    std::uint8_t v = value_of(c);
    if (v == kInvalid) return fail(invalid_symbol(body + k, c));
    morsels[count++] = v;
  }
  if (!input.empty() && count < 2) return fail(fmt::format("Invalid input length: {}", body + count));
  // "TQ" without its two "=" ends here.
  if ((pads + count) % 4 != 0) return fail("Invalid padding");
  if (input.empty()) return out;

  // Two, three or four symbols give 1, 2 or 3 whole bytes.
  const std::size_t tail_bytes = count * 6 / 8;
  std::uint32_t n = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                    (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  // The symbols sit at the top of the 32 bits, so this mask covers what lies below the whole
  // bytes. "TQ==" passes and gives "M"; "TR==" has a spare bit set and reports byte 82 at offset
  // 1. Empty input has returned by now, so the shift is 8 to 24.
  const std::uint32_t spare = ~std::uint32_t{0} >> (tail_bytes * 8);
  if ((n & spare) != 0)
    return fail(fmt::format("Invalid last symbol {}, offset {}.", byte_of(last_symbol), body + count - 1));
  for (std::size_t k = 0; k < tail_bytes; ++k) out += static_cast<char>((n >> (24 - 8 * k)) & 0xFF);
  return out;
}

}  // namespace kivo::platform
