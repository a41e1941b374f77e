#pragma once
// The unpredictable values of an OAuth sign-in: PKCE code verifiers with their S256
// challenges (RFC 7636) and state values, all in the URL-safe Base64 alphabet without
// padding.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo {

// `bytes` bytes from the system's random source as unpadded URL-safe Base64 (32 bytes
// give 43 characters, the verifier length RFC 7636 recommends). Failure: "нет источника
// случайных чисел".
Result<std::string> random_url_token(std::size_t bytes);

// The "S256" challenge of a verifier: the URL-safe Base64, unpadded, of its SHA-256.
std::string pkce_s256_challenge(std::string_view verifier);

// Unpadded URL-safe Base64 of any bytes.
std::string base64url(std::string_view bytes);

}  // namespace kivo
