// The strict Base64 decoder of uploads: what it accepts is canonical, so encoding the
// bytes again gives the input exactly; what it refuses, it refuses with one of its texts.
#include <openssl/evp.h>

#include "fuzz_support.hpp"
#include "platform/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::require;
  const std::string_view input = kivo::fuzz::text_of(data, size);
  auto decoded = kivo::platform::base64_decode_strict(input);
  if (!decoded) {
    const std::string& e = decoded.error();
    require(e.starts_with("Invalid symbol ") || e.starts_with("Invalid input length: ") ||
                e.starts_with("Invalid last symbol ") || e == "Invalid padding",
            "a refusal is one of the decoder's texts");
    return 0;
  }
  std::string encoded(4 * ((decoded->size() + 2) / 3), '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(decoded->data()), static_cast<int>(decoded->size()));
  encoded.resize(static_cast<std::size_t>(n));
  require(encoded == input, "accepted input is canonical: it encodes back to itself");
  return 0;
}
