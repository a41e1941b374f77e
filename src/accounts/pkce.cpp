/*
 * Makes OAuth random tokens and S256 challenges with OpenSSL; both end in base64url, which turns
 * standard Base64 into the URL-safe alphabet and drops the padding.
 */
#include "accounts/pkce.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

namespace kivo {

std::string base64url(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters per started group of 3 bytes and a closing NUL, hence the
  // + 1. For 32 bytes: 45 reserved, 44 kept, 43 after the '='.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

Result<std::string> random_url_token(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size())) != 1) {
    return fail("нет источника случайных чисел");
  }
  return base64url(raw);
}

std::string pkce_s256_challenge(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), size));
}

}  // namespace kivo
