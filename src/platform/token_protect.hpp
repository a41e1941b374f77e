#pragma once
// Per-user protection of account tokens in the settings file.
//
// A protected token is PROTECTED_TOKEN_PREFIX followed by the Base64 (standard
// alphabet, padded) of nonce (12 bytes) | AES-256-GCM ciphertext | tag (16 bytes).
// The key is 32 random bytes in a file readable by the user alone (0600, in a 0700
// folder) outside the data folder: $XDG_CONFIG_HOME/kivo-launcher/token.key, with
// ~/.config in place of an unset XDG_CONFIG_HOME. A copied settings file is useless
// without it, as a settings file copied to another Windows user is.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo::platform {

inline constexpr std::string_view PROTECTED_TOKEN_PREFIX = "kivo-protected:v1:";

// Where the key lives for the current environment.
std::filesystem::path token_key_path();

// True when `stored` has the protected form's prefix.
bool is_protected_token(std::string_view stored);

// The stored form of `plain`; an empty token stays empty. Creates the key on first use.
// Failure: "не удалось защитить токен: " and the reason; the caller then writes nothing.
Result<std::string> protect_token(std::string_view plain);

// The plain token of a stored value. A value without the prefix is a plain token of an
// older file and comes back unchanged; one that cannot be unprotected (another user's
// key, damaged text, no key) comes back empty. Never fails.
std::string unprotect_token(std::string_view stored);

}  // namespace kivo::platform
