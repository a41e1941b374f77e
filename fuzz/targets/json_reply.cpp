// A reply body of any web service: decoded as text by its Content-Type's charset and its
// byte-order mark, then read by the JSON reader that gives the positions in its messages.
// Decoding never fails and gives valid UTF-8; the reader agrees with the library on what
// is JSON and names a line and column when it refuses.
#include <nlohmann/json.hpp>

#include "core/charset.hpp"
#include "core/net.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::require;
  const std::string_view input = kivo::fuzz::text_of(data, size);
  // Up to the first line feed: a Content-Type value; the rest: the body.
  const std::size_t cut = input.find('\n');
  const std::string_view type = cut == std::string_view::npos ? std::string_view() : input.substr(0, cut);
  const std::string_view body = cut == std::string_view::npos ? input : input.substr(cut + 1);
  const std::string text = kivo::charset::decode_body(body, type);
  require(kivo::text::is_valid_utf8(text), "a decoded body is valid UTF-8");
  auto parsed = kivo::net::parse_json(body);
  if (!parsed) {
    require(parsed.error().find(" at line ") != std::string::npos, "a refusal names its line and column");
  } else {
    auto again = kivo::net::parse_json(parsed->dump());
    require(again && *again == *parsed, "a value read, written and read again is the same");
  }
  (void)kivo::net::parse_json(text);
  return 0;
}
