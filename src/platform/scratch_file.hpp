#pragma once
// A temporary file of our own, for a download that is checked and unpacked before it is
// thrown away (a Java runtime archive). It is created exclusively under an unpredictable
// name, so nothing that stood there before (a planted file or link) is ever used, and it
// stays open: the bytes that are hashed are the bytes that are unpacked, read through
// the same descriptor.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/digest.hpp"
#include "core/result.hpp"

namespace kivo::platform {

class ScratchFile {
 public:
  // Creates <dir>/<prefix><random lower-case hex digits><suffix> (`digits` of them, 1 to
  // 16), readable and writable by the user alone. Failure: the system's text.
  static Result<ScratchFile> create(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix,
                                    std::size_t digits = 16);
  ScratchFile(ScratchFile&&) noexcept;
  ScratchFile& operator=(ScratchFile&&) noexcept;
  // Closes the file and removes it unless keep() was called.
  ~ScratchFile();

  const std::filesystem::path& path() const { return path_; }
  // Appends bytes. Failure: the system's text.
  Status write(std::string_view bytes);
  // The digest of the whole file, read from its start through the open descriptor.
  Result<std::string> digest_hex(DigestKind kind) const;
  // Leaves the file on disk when the object goes.
  void keep() { keep_ = true; }
  // Removes the file now (the descriptor stays open until the object goes).
  void remove();

  // The open descriptor, for the archive reader.
  int descriptor() const { return fd_; }

 private:
  ScratchFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
  bool keep_ = false;
  bool removed_ = false;
};

}  // namespace kivo::platform
