#pragma once
// Incremental SHA-1, SHA-256 and MD5 (OpenSSL), as lower-case hexadecimal text.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo {

enum class DigestKind { sha1, sha256, md5 };

class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  void update(std::string_view bytes);
  // The digest of everything given so far, lower-case hex. Ends the digest.
  std::string hex_final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string digest_hex(DigestKind kind, std::string_view bytes);
// Reads the file in pieces; the error is the operating system's text.
Result<std::string> file_digest_hex(DigestKind kind, const std::filesystem::path& path);

}  // namespace kivo
