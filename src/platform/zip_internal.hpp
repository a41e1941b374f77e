#pragma once
// Pieces of the ZIP code shared between its source files; not for callers.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/result.hpp"
#include "core/text.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/zip.hpp"

namespace kivo::zip {

using platform::os_error_text;
using text::is_valid_utf8;
using text::utf8_lossy;

class File {
 public:
  File(platform::UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  std::uint64_t size() const { return size_; }
  // Reads exactly out.size() bytes at offset; "i/o error" on a failure or short read.
  Status read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  platform::UniqueFd fd_;
  std::uint64_t size_;
};

namespace detail {

// Why decoding stopped: the archive could not be read (the text is kIoError and is passed
// on as it is), or the entry's compressed bytes are damaged (a detail that the reader
// frames with the entry's name).
enum class DecodeFault { io, damaged };

struct DecodeError {
  DecodeFault fault = DecodeFault::damaged;
  std::string text;

  DecodeError(DecodeFault f, std::string t) : fault(f), text(std::move(t)) {}
  // A codec's own complaint about its input (`return fail("Deflate: ...")`) is damage.
  DecodeError(std::string detail) : text(std::move(detail)) {}  // NOLINT: implicit on purpose
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

// The compressed bytes of one entry, read in chunks from the archive.
class ByteSource {
 public:
  ByteSource(std::shared_ptr<File> file, std::uint64_t offset, std::uint64_t length)
      : file_(std::move(file)), offset_(offset), left_(length) {}
  // The next chunk; empty once the entry's compressed bytes are used up. A failed read
  // of the archive is a DecodeFault::io.
  Decoded<std::span<const std::uint8_t>> next();
  bool exhausted() const { return left_ == 0; }

 private:
  std::shared_ptr<File> file_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

// A decompressor pulling from a ByteSource. read() returns 0 at the end of
// the compressed stream.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual Decoded<std::size_t> read(std::uint8_t* out, std::size_t n) = 0;
  // Whether the stream marks its own end (false for LZMA without an end marker).
  virtual bool self_terminating() const { return true; }
};

std::unique_ptr<Decoder> make_stored_decoder(ByteSource& source);
std::unique_ptr<Decoder> make_deflate_decoder(ByteSource& source);
std::unique_ptr<Decoder> make_deflate64_decoder(ByteSource& source);
std::unique_ptr<Decoder> make_bzip2_decoder(ByteSource& source);
// size is the declared uncompressed size; the dictionary never needs to be larger.
std::unique_ptr<Decoder> make_lzma_decoder(ByteSource& source, bool end_marker, std::uint64_t size);
std::unique_ptr<Decoder> make_xz_decoder(ByteSource& source);
std::unique_ptr<Decoder> make_zstd_decoder(ByteSource& source);

// Our own inflater over a plain byte span, for tests: deflate64 selects the
// Deflate64 variant (64 KiB window, long length code 285, distance codes 30/31).
Result<std::string> inflate_buffer(std::span<const std::uint8_t> data, bool deflate64);

}  // namespace detail
}  // namespace kivo::zip
