/*
 * Streams bytes through an OpenSSL EVP digest context and renders the result as text. Both free
 * functions build a Digest, feed it and finish it; the file variant feeds it one chunk at a time.
 * The context holds the running hash, so every update has to come before hex_final.
 */
#include "core/digest.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/files.hpp"

namespace kivo {

// Defined here so that the header needs no OpenSSL include. EVP_MD_CTX_free accepts null.
struct Digest::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  const EVP_MD* md = kind == DigestKind::sha1 ? EVP_sha1() : kind == DigestKind::sha256 ? EVP_sha256() : EVP_md5();
  // If this throws, state_ is already constructed, so its destructor still frees the context.
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, md, nullptr) != 1) {
    throw std::runtime_error("digest");
  }
}

// Defaulted here because unique_ptr needs the complete State to delete it.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::string_view bytes) {
  EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::string Digest::hex_final() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx, md, &len);
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High nibble first: byte 0x3f becomes "3f".
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

std::string digest_hex(DigestKind kind, std::string_view bytes) {
  Digest d(kind);
  d.update(bytes);
  return d.hex_final();
}

Result<std::string> file_digest_hex(DigestKind kind, const std::filesystem::path& path) {
  Digest d(kind);
  auto read = platform::read_file_chunks(path, [&](std::string_view chunk) { d.update(chunk); });
  if (!read) return fail(read.error());
  return d.hex_final();
}

}  // namespace kivo
