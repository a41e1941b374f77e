/*
 * Finds the installed memory, either from the system's page counts or from the text that wmic
 * prints.
 */
#include "platform/memory.hpp"

#include <unistd.h>

#include <charconv>
#include <string>

#include <unicode/utf8.h>

#include <vector>

#include "core/text.hpp"

namespace kivo {

namespace {

// Pieces of `s` between runs of Unicode white space.
std::vector<std::string> split_white_space(std::string_view s) {
  std::vector<std::string> pieces;
  std::string current;
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    // Moves `i` past one whole character and sets `c` negative for malformed bytes, which then
    // stay in the piece.
    U8_NEXT(s.data(), i, n, c);
    if (c >= 0 && text::is_white_space(static_cast<char32_t>(c))) {
      if (!current.empty()) pieces.push_back(std::move(current));
      current.clear();
    } else {
      current.append(s.substr(start, i - start));
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

}  // namespace

std::optional<uint64_t> installed_memory_bytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for a value it cannot tell, which must not reach the unsigned product.
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

std::optional<uint64_t> parse_wmic_total_memory(std::string_view output) {
  for (const std::string& piece : split_white_space(text::utf8_lossy(output))) {
    std::string_view digits = piece;
    // from_chars does not accept a plus sign itself.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) continue;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the piece: "17179869184" counts, while "TotalPhysicalMemory", "16GB"
    // and values beyond 64 bits are passed over.
    if (ec == std::errc() && end == digits.data() + digits.size()) return value;
  }
  return std::nullopt;
}

}  // namespace kivo
