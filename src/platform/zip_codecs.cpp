// The library-backed decompressors of the ZIP reader: zlib (Deflate), libbz2,
// liblzma (LZMA and XZ) and libzstd, each pulling its compressed bytes from
// the entry's ByteSource.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "platform/zip_internal.hpp"

namespace kivo::zip::detail {
namespace {

// Turns the compressed bytes of one entry into plain bytes. ByteSource::next() reads chunks of up
// to 64 KiB from the archive, Input tracks the unused rest of the current chunk, and pump() drives
// a library's step function until the caller's buffer is full or the stream ends; stored data is
// copied without pump(). The make_* functions build the decoders, which keep a reference to the
// ByteSource, so the source must outlive them. Errors travel as DecodeError, which keeps a failed
// archive read apart from damaged data. The entry's CRC-32 is not checked here.
constexpr std::size_t kChunk = 64 * 1024;
constexpr const char* kTruncated = "compressed data ends too early";

// Keeps the current chunk of compressed input.
struct Input {
  ByteSource& source;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  // Makes input available when the chunk is used up; false when none is left.
  Decoded<bool> ensure() {
    // data points into the source's one buffer, which next() overwrites, so a new chunk may be
    // fetched only once the old one is used up.
    if (size > 0) return true;
    if (source.exhausted()) return false;
    auto chunk = source.next();
    if (!chunk) return std::unexpected(chunk.error());
    data = chunk->data();
    size = chunk->size();
    return size > 0;
  }
};

class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(ByteSource& source) : in_{source} {}
  // Copies across chunk borders until n bytes are out, so a count below n means the source is used
  // up. With n = 100000 and ample input, the first pass takes 65536 bytes and the second 34464,
  // leaving 31072 in the second chunk for the next call.
  Decoded<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      auto more = in_.ensure();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      std::size_t take = std::min(n - done, in_.size);
      std::memcpy(out + done, in_.data, take);
      in_.data += take;
      in_.size -= take;
      done += take;
    }
    return done;
  }

 private:
  Input in_;
};

// The common loop of the stream codecs: feed input as it is needed and stop
// when the output is full, the stream ends, or nothing moves any more.
template <class Step>
Decoded<std::size_t> pump(Input& in, bool& eof, std::size_t n, const char* codec, Step step) {
  std::size_t done = 0;
  while (done < n) {
    // Once eof is set the step still runs, with size 0, because a codec may hold decoded bytes
    // that did not fit the previous output buffer.
    if (in.size == 0 && !eof) {
      auto more = in.ensure();
      if (!more) return std::unexpected(more.error());
      eof = !*more;
    }
    std::size_t used = 0, made = 0;
    auto r = step(in.data, in.size, done, used, made);
    in.data += used;
    in.size -= used;
    done += made;
    // An error drops the count of bytes already written in this call; the caller gets the error
    // alone.
    if (!r) return std::unexpected(r.error());
    if (*r) break;  // end of stream
    // With input left and room for output a codec has to move, so standing still is an error. At
    // the end of input it means a cut-off stream: a call that has already made 500 bytes returns
    // them, and the next one, starting at done = 0, reports the failure.
    if (used == 0 && made == 0) {
      if (!eof) return fail(std::string(codec) + ": no progress");
      if (done > 0) break;  // hand out what there is; the next read reports the end
      return fail(std::string(codec) + ": " + kTruncated);
    }
  }
  return done;
}

class ZlibDecoder final : public Decoder {
 public:
  // Negative window bits select raw Deflate, since ZIP entries carry no zlib header or trailer. A
  // constructor cannot return an error, so ok_ keeps the outcome for read() to report and for the
  // destructor, which frees only an initialised stream.
  explicit ZlibDecoder(ByteSource& source) : in_{source} { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~ZlibDecoder() override {
    if (ok_) inflateEnd(&z_);
  }
  Decoded<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    if (!ok_) return fail("Deflate: zlib could not be initialised");
    // Later reads give 0 and leave alone any input that follows the end of the stream.
    if (ended_) return 0;
    return pump(in_, eof_, n, "Deflate",
                [&](const std::uint8_t* data, std::size_t size, std::size_t done, std::size_t& used,
                    std::size_t& made) -> Result<bool> {
                  z_.next_in = const_cast<Bytef*>(data);
                  // zlib counts in 32-bit uInt, so larger buffers are offered in slices of at most
                  // 1 GiB; pump() loops for the rest.
                  z_.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
                  z_.next_out = out + done;
                  z_.avail_out = static_cast<uInt>(std::min<std::size_t>(n - done, 1u << 30));
                  const uInt in0 = z_.avail_in, out0 = z_.avail_out;
                  int r = inflate(&z_, Z_NO_FLUSH);
                  used = in0 - z_.avail_in;
                  made = out0 - z_.avail_out;
                  if (r == Z_STREAM_END) return ended_ = true;
                  // Z_BUF_ERROR only says that nothing could move. It passes as "not ended", and
                  // pump() tells a cut-off stream from a stall by the two counts.
                  if (r != Z_OK && r != Z_BUF_ERROR) {
                    return fail(std::string("Deflate: ") + (z_.msg != nullptr ? z_.msg : "invalid compressed data"));
                  }
                  return false;
                });
  }

 private:
  Input in_;
  z_stream z_{};
  bool ok_ = false;
  bool eof_ = false;
  bool ended_ = false;
};

class Bzip2Decoder final : public Decoder {
 public:
  // The zeroed bz_ selects the library's default allocator; the two zeros mean no diagnostic
  // output and the faster decoder that uses more memory.
  explicit Bzip2Decoder(ByteSource& source) : in_{source} { ok_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override {
    if (ok_) BZ2_bzDecompressEnd(&bz_);
  }
  Decoded<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    if (!ok_) return fail("BZip2: libbz2 could not be initialised");
    if (ended_) return 0;
    return pump(in_, eof_, n, "BZip2",
                [&](const std::uint8_t* data, std::size_t size, std::size_t done, std::size_t& used,
                    std::size_t& made) -> Result<bool> {
                  bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
                  bz_.avail_in = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
                  bz_.next_out = reinterpret_cast<char*>(out + done);
                  bz_.avail_out = static_cast<unsigned>(std::min<std::size_t>(n - done, 1u << 30));
                  const unsigned in0 = bz_.avail_in, out0 = bz_.avail_out;
                  int r = BZ2_bzDecompress(&bz_);
                  used = in0 - bz_.avail_in;
                  made = out0 - bz_.avail_out;
                  if (r == BZ_STREAM_END) return ended_ = true;
                  // libbz2 also answers BZ_OK when it has run out of input, so a cut-off stream is
                  // not caught here but by the no-progress test in pump().
                  if (r != BZ_OK)
                    return fail("BZip2: invalid compressed data (libbz2 error " + std::to_string(r) + ")");
                  return false;
                });
  }

 private:
  Input in_;
  bz_stream bz_{};
  bool ok_ = false;
  bool eof_ = false;
  bool ended_ = false;
};

// Codes without a case of their own keep the general text set at the top.
std::string lzma_error(const char* codec, lzma_ret r) {
  const char* what = "invalid compressed data";
  switch (r) {
    case LZMA_MEM_ERROR:
      what = "out of memory";
      break;
    case LZMA_MEMLIMIT_ERROR:
      what = "needs more memory than allowed";
      break;
    case LZMA_FORMAT_ERROR:
      what = "not an XZ stream";
      break;
    case LZMA_OPTIONS_ERROR:
      what = "unsupported options";
      break;
    case LZMA_DATA_ERROR:
      what = "corrupt compressed data";
      break;
    case LZMA_BUF_ERROR:
      what = kTruncated;
      break;
    default:
      break;
  }
  return std::string(codec) + ": " + what;
}

// Both LZMA (raw LZMA1 behind the ZIP LZMA header) and XZ run on an lzma_stream.
class LzmaDecoder final : public Decoder {
 public:
  LzmaDecoder(ByteSource& source, bool xz, bool end_marker, std::uint64_t size)
      : in_{source}, xz_(xz), end_marker_(end_marker), size_(size) {}
  // lzma_end() accepts a stream that still has its LZMA_STREAM_INIT value, so a decoder that was
  // never read needs no flag here.
  ~LzmaDecoder() override { lzma_end(&strm_); }

  // sized_ is set in start(), so for raw LZMA without an end marker the answer can turn from false
  // to true with the first read.
  bool self_terminating() const override { return xz_ || end_marker_ || sized_; }

  Decoded<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    // Setup waits for the first read because it consumes header bytes from the source and can
    // fail, which a constructor could not report.
    if (!started_) {
      if (auto st = start(); !st) return std::unexpected(st.error());
      started_ = true;
    }
    if (ended_) return 0;
    return pump(in_, eof_, n, codec(),
                [&](const std::uint8_t* data, std::size_t size, std::size_t done, std::size_t& used,
                    std::size_t& made) -> Result<bool> {
                  strm_.next_in = data;
                  strm_.avail_in = size;
                  strm_.next_out = out + done;
                  strm_.avail_out = n - done;
                  lzma_ret r = lzma_code(&strm_, LZMA_RUN);
                  used = size - strm_.avail_in;
                  // avail_out started at n - done, so what is missing from it now was written.
                  // liblzma counts in size_t here, so no slicing is needed.
                  made = n - done - strm_.avail_out;
                  if (r == LZMA_STREAM_END) return ended_ = true;
                  if (r == LZMA_BUF_ERROR) return false;  // no progress: pump decides
                  if (r != LZMA_OK) return fail(lzma_error(codec(), r));
                  return false;
                });
  }

 private:
  const char* codec() const { return xz_ ? "XZ" : "LZMA"; }

  Decoded<void> start() {
    if (xz_) {
      lzma_ret r = lzma_stream_decoder(&strm_, kMemLimit, 0);
      if (r != LZMA_OK) return fail(lzma_error("XZ", r));
      return {};
    }
    // The ZIP LZMA header: version (2 bytes), size of the properties (2 bytes), properties.
    std::uint8_t header[4];
    if (auto st = take(header, 4); !st) return st;
    // The size is little-endian: bytes 5, 0 give 5, while 5, 1 give 5 + 256 = 261 and are refused.
    std::size_t props_size = header[2] | (header[3] << 8);
    if (props_size != 5) return fail("LZMA: unsupported properties size " + std::to_string(props_size));
    std::uint8_t props[5];
    if (auto st = take(props, 5); !st) return st;
    lzma_filter filters[2] = {};
    filters[0].id = LZMA_FILTER_LZMA1;
    // LZMA_VLI_UNKNOWN ends the filter chain; liblzma reads the array up to that entry.
    filters[1].id = LZMA_VLI_UNKNOWN;
    // Decoding the properties allocates the options structure, which this function then owns and
    // must free.
    if (lzma_properties_decode(&filters[0], nullptr, props, 5) != LZMA_OK) return fail("LZMA: invalid properties");
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // No match reaches further back than the entry's own size.
    std::uint64_t dict = std::max<std::uint64_t>(size_, 4096);
    // Shrinking the dictionary saves memory: an entry of 100000 bytes whose header asks for 64 MiB
    // gets 100000, one of 1000 bytes gets the floor of 4096. The cast cannot truncate, as dict is
    // below a 32-bit value here.
    if (dict < options->dict_size) options->dict_size = static_cast<std::uint32_t>(dict);
#ifdef LZMA_FILTER_LZMA1EXT
    // With the size known the stream ends there, with or without an end
    // marker (some writers set the marker flag wrongly either way).
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, size_);
    sized_ = true;
#endif
    lzma_ret r = lzma_raw_decoder(&strm_, filters);
    // The decoder has taken what it needs from the options by now, so they are freed before the
    // result is tested, on success and failure alike. Plain free() fits because the null allocator
    // above means malloc().
    free(filters[0].options);
    if (r != LZMA_OK) return fail(lzma_error("LZMA", r));
    return {};
  }

  // Copies the next bytes of the compressed stream (the LZMA header).
  Decoded<void> take(std::uint8_t* out, std::size_t n) {
    // The header may straddle two chunks, so it is gathered piece by piece. What is left in the
    // chunk stays in in_ and is the first compressed data the decoder sees.
    while (n > 0) {
      auto more = in_.ensure();
      if (!more) return std::unexpected(more.error());
      if (!*more) return fail("LZMA: compressed data ends inside its header");
      std::size_t k = std::min(n, in_.size);
      std::memcpy(out, in_.data, k);
      in_.data += k;
      in_.size -= k;
      out += k;
      n -= k;
    }
    return {};
  }

  // Caps the memory of the XZ decoder at 1 GiB; the raw LZMA path does not use it.
  static constexpr std::uint64_t kMemLimit = std::uint64_t{1} << 30;

  Input in_;
  bool xz_;
  bool end_marker_;
  std::uint64_t size_;
  lzma_stream strm_ = LZMA_STREAM_INIT;
  bool sized_ = false;  // the decoder knows the size and ends there
  bool started_ = false;
  bool eof_ = false;
  bool ended_ = false;
};

// Decodes one or more Zstandard frames in a row, so the end of a frame alone does not end the
// entry.
class ZstdDecoder final : public Decoder {
 public:
  explicit ZstdDecoder(ByteSource& source) : in_{source}, ds_(ZSTD_createDStream()) {
    if (ds_ != nullptr) ZSTD_initDStream(ds_);
  }
  ~ZstdDecoder() override { ZSTD_freeDStream(ds_); }

  Decoded<std::size_t> read(std::uint8_t* out, std::size_t n) override {
    if (ds_ == nullptr) return fail("Zstandard: could not be initialised");
    if (ended_) return 0;
    return pump(in_, eof_, n, "Zstandard",
                [&](const std::uint8_t* data, std::size_t size, std::size_t done, std::size_t& used,
                    std::size_t& made) -> Result<bool> {
                  // A finished frame with no input after it ends the entry.
                  if (frame_done_ && size == 0 && eof_) return ended_ = true;
                  ZSTD_inBuffer ib{data, size, 0};
                  ZSTD_outBuffer ob{out + done, n - done, 0};
                  std::size_t r = ZSTD_decompressStream(ds_, &ob, &ib);
                  used = ib.pos;
                  made = ob.pos;
                  if (ZSTD_isError(r)) return fail(std::string("Zstandard: ") + ZSTD_getErrorName(r));
                  // Zero means a frame is complete and fully handed out. If input follows, the
                  // next call starts another frame and the flag falls back to false; if not,
                  // pump() sets eof_ and the test at the top of this step ends the entry.
                  frame_done_ = r == 0;
                  return false;
                });
  }

 private:
  Input in_;
  ZSTD_DStream* ds_;
  bool frame_done_ = false;
  bool eof_ = false;
  bool ended_ = false;
};

}  // namespace

// The returned span is valid until the following call, which reuses the buffer. 150000 bytes come
// as chunks of 65536, 65536 and 18928.
Decoded<std::span<const std::uint8_t>> ByteSource::next() {
  if (left_ == 0) return std::span<const std::uint8_t>();
  if (!buffer_) buffer_.reset(new std::uint8_t[kChunk]);
  // The minimum is taken in 64 bits before narrowing, so an entry larger than size_t is not cut.
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kChunk));
  if (auto st = file_->read_at(offset_, std::span<std::uint8_t>(buffer_.get(), n)); !st) {
    return std::unexpected(DecodeError(DecodeFault::io, st.error()));
  }
  // The position moves only after a successful read, so a failed chunk is not skipped.
  offset_ += n;
  left_ -= n;
  return std::span<const std::uint8_t>(buffer_.get(), n);
}

std::unique_ptr<Decoder> make_stored_decoder(ByteSource& source) {
  return std::make_unique<StoredDecoder>(source);
}
std::unique_ptr<Decoder> make_deflate_decoder(ByteSource& source) {
  return std::make_unique<ZlibDecoder>(source);
}
std::unique_ptr<Decoder> make_bzip2_decoder(ByteSource& source) {
  return std::make_unique<Bzip2Decoder>(source);
}
std::unique_ptr<Decoder> make_lzma_decoder(ByteSource& source, bool end_marker, std::uint64_t size) {
  return std::make_unique<LzmaDecoder>(source, false, end_marker, size);
}
// The marker and size arguments have no effect on XZ, whose branch in start() returns before using
// them.
std::unique_ptr<Decoder> make_xz_decoder(ByteSource& source) {
  return std::make_unique<LzmaDecoder>(source, true, true, 0);
}
std::unique_ptr<Decoder> make_zstd_decoder(ByteSource& source) {
  return std::make_unique<ZstdDecoder>(source);
}

}  // namespace kivo::zip::detail
