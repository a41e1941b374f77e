/*
 * Encrypts an account token with AES-256-GCM for storage and turns the stored text back into the
 * token. The key is 32 random bytes in a per-user file; `protect_token` creates that file on first
 * need, while `unprotect_token` only reads it. Stored text is a prefix followed by base64 of
 * nonce, ciphertext and tag, so the prefix alone tells protected values from plain ones. Losing or
 * changing the key file makes earlier protected values unreadable.
 */
#include "platform/token_protect.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace kivo::platform {
namespace {

// Sizes in bytes. A blob is nonce, ciphertext, tag, and GCM ciphertext is as long as the
// plaintext: a 40-byte token gives 12 + 40 + 16 = 68 bytes.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Bound into every tag, so a blob made for another purpose with the same key never reads as a token.
constexpr std::string_view kAssociatedData = "kivo-launcher account token";

using Key = std::array<unsigned char, kKeySize>;
using Bytes = std::vector<unsigned char>;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// An unset or empty HOME falls back to the user database, and failing that to the current
// directory, so the result is never an empty path from HOME.
std::string home_folder() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::array<char, 4096> buf{};
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && pw.pw_dir) {
    return pw.pw_dir;
  }
  return ".";
}

// Reads the key file. nullopt with errno ENOENT when there is none yet.
Result<std::optional<Key>> load_key(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));  // a pipe never blocks
  if (fd.get() < 0) {
    // Only a missing file yields the empty optional. Other failures stay errors, so
    // `load_or_create_key` does not go on to make a new key when one may exist but cannot be read.
    if (errno == ENOENT) return std::optional<Key>{};
    return fail(last_os_error_text());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(last_os_error_text());
  // Checked on the open descriptor, so the file examined is the one read below.
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize)) {
    return fail(fmt::format("файл ключа {} повреждён", path.string()));
  }
  Key key{};
  std::size_t got = 0;
  // `read` may deliver fewer bytes than asked or be interrupted, so it repeats until the key is
  // full; end of file before 32 bytes is an error.
  while (got < key.size()) {
    ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(fmt::format("файл ключа {} повреждён", path.string()));
    got += static_cast<std::size_t>(n);
  }
  return std::optional<Key>{key};
}

// Makes each ancestor in turn, outermost first. EEXIST is the normal answer for those already
// there, and their modes stay as they are; 0700 applies only to new ones.
Status make_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error_text());
  }
  return {};
}

// Creates the key file once: written in full beside it, then put in place only where
// nothing stands yet; when another writer got there first, its key is used.
Result<Key> load_or_create_key() {
  const std::filesystem::path path = token_key_path();
  Result<std::optional<Key>> existing = load_key(path);
  if (!existing) return fail(existing.error());
  if (*existing) return **existing;

  if (Status dirs = make_private_dirs(path.parent_path()); !dirs) return fail(dirs.error());
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail("нет источника случайных чисел");
  auto file = AtomicFile::create(path, {.mode = 0600, .keep_mode = false, .replace = false, .follow_links = false});
  if (!file) return fail(file.error());
  if (Status w = file->write(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())); !w) {
    return fail(w.error());
  }
  // A failed commit is not returned at once: another writer may have placed a key first. Reading
  // the file back decides, so both writers end up with the same stored key; the commit's error is
  // reported only if no file is there.
  Status placed = file->commit();
  Result<std::optional<Key>> stored = load_key(path);
  if (!stored) return fail(stored.error());
  if (!*stored) return fail(placed ? os_error_text(ENOENT) : placed.error());
  return **stored;
}

std::string base64_encode(const Bytes& in) {
  // Four characters for every started group of three bytes: 68 bytes give 4 * 23 = 92.
  // `EVP_EncodeBlock` also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(), static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<Bytes> base64_decode(std::string_view in) {
  if (in.empty() || in.size() % 4 != 0) return std::nullopt;
  // `EVP_DecodeBlock` tolerates surrounding whitespace, so the alphabet is checked here first.
  for (char c : in) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!ok) return std::nullopt;
  }
  std::size_t pad = 0;
  if (in.back() == '=') ++pad;
  if (in.size() >= 2 && in[in.size() - 2] == '=') ++pad;
  if (in.substr(0, in.size() - pad).find('=') != std::string_view::npos) return std::nullopt;
  Bytes out(in.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0) return std::nullopt;
  // The decoder counts padding as zero bytes: 92 characters with one '=' return 69, and taking off
  // the pad leaves 68.
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace

std::filesystem::path token_key_path() {
  std::filesystem::path base;
  // A relative XDG_CONFIG_HOME is ignored, which keeps the key's place independent of the working
  // directory.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/') {
    base = x;
  } else {
    base = std::filesystem::path(home_folder()) / ".config";
  }
  return base / "kivo-launcher" / "token.key";
}

bool is_protected_token(std::string_view stored) {
  return stored.starts_with(PROTECTED_TOKEN_PREFIX);
}

Result<std::string> protect_token(std::string_view plain) {
  // An empty token stays empty and creates no key file.
  if (plain.empty()) return std::string();
  Result<Key> key = load_or_create_key();
  if (!key) return fail("не удалось защитить токен: " + key.error());

  Bytes blob(kNonceSize + plain.size() + kTagSize);
  unsigned char* nonce = blob.data();
  unsigned char* cipher = blob.data() + kNonceSize;
  unsigned char* tag = cipher + plain.size();
  // A fresh nonce for every call: repeating one under the same key breaks GCM's secrecy and its
  // tag.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
    return fail("не удалось защитить токен: нет случайных чисел");

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The order matters: the null output buffer feeds the associated data, which must precede the
  // plaintext, and the tag exists only after the final step.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                              static_cast<int>(kAssociatedData.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  if (!ok) return fail("не удалось защитить токен: ошибка шифрования");
  return std::string(PROTECTED_TOKEN_PREFIX) + base64_encode(blob);
}

// Text without the prefix comes back unchanged. Every failure gives an empty string, which callers
// cannot tell from an empty token.
std::string unprotect_token(std::string_view stored) {
  if (!is_protected_token(stored)) return std::string(stored);
  std::optional<Bytes> blob = base64_decode(stored.substr(PROTECTED_TOKEN_PREFIX.size()));
  // Keeps the subtraction for `cipher_len` from wrapping below zero; exactly 28 bytes means an
  // empty ciphertext.
  if (!blob || blob->size() < kNonceSize + kTagSize) return {};
  Result<std::optional<Key>> key = load_key(token_key_path());
  if (!key || !*key) return {};

  const std::size_t cipher_len = blob->size() - kNonceSize - kTagSize;
  const unsigned char* nonce = blob->data();
  const unsigned char* cipher = nonce + kNonceSize;
  unsigned char* tag = blob->data() + kNonceSize + cipher_len;
  std::string plain(cipher_len, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The associated data must match that used in `protect_token`. The final step compares the tag,
  // so `plain` is unverified until it succeeds and must not be used earlier.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, (**key).data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                              static_cast<int>(kAssociatedData.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), out, &len, cipher, static_cast<int>(cipher_len)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), out + len, &len) == 1;
  if (!ok || !text::is_valid_utf8(plain)) return {};
  return plain;
}

}  // namespace kivo::platform
