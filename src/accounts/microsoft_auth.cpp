#include "accounts/microsoft_auth.hpp"

#include "core/text.hpp"

namespace kivo {
namespace {}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && text::hex_digit_value(text[i + 1]) >= 0 &&
               text::hex_digit_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(text::hex_digit_value(text[i + 1]) * 16 + text::hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return text::utf8_lossy(bytes);
}

}  // namespace kivo
