// The ZIP reader: end records (with ZIP64), the central directory, local
// headers, and the checked entry stream over the decompressors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/zip_internal.hpp"

namespace kivo::zip {
namespace {

// Opens a ZIP archive by finding its end record from the back of the file, loading the central
// directory into a list of entries, and later decompressing single entries on demand. Reader::open
// makes one pass over the directory and touches no local header; locate reads those when an entry
// is opened or check_entries runs. Data then flows from the shared File through a decoder into
// EntryStream, which counts bytes and checks the CRC-32. The read and extract methods loop over
// that stream until it returns 0, which it does for an entry with data only after the checksum has
// matched.
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kChunk = 64 * 1024;

// ZIP fields are little-endian and may sit at odd addresses, so values are built byte by byte:
// 0x50 0x4b gives 0x4b50. The caller must have checked that the bytes exist.
std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32(const std::uint8_t* p) {
  // Each byte is widened before its shift, because a plain p[3] << 24 would work on a signed int
  // and could reach its sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const std::uint8_t* p) {
  return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

std::unexpected<std::string> invalid(const std::string& detail) {
  return std::unexpected<std::string>("invalid Zip archive: " + detail);
}
std::unexpected<std::string> unsupported(const std::string& detail) {
  return std::unexpected<std::string>("unsupported Zip archive: " + detail);
}

std::string quoted(const Entry& e) {
  return "\"" + e.name + "\"";
}

// Must list the same methods as the switch in EntryStream's constructor. locate() refuses
// everything else, which is why read() can use decoder_ without a null check.
bool supported_method(std::uint16_t m) {
  return m == kStored || m == kDeflate || m == kDeflate64 || m == kBzip2 || m == kLzma || m == kZstd || m == kXz;
}

// Reads the fields of the extra block that the reader uses.
Status parse_extra(Entry& e, const std::uint8_t* p, std::size_t len, bool need_usize, bool need_csize,
                   bool need_offset) {
  std::size_t i = 0;
  bool zip64_seen = false;
  // Each field is a 2-byte id, a 2-byte size and then its data. Fewer than 4 bytes left cannot
  // hold another field, so the loop ends there.
  while (i + 4 <= len) {
    std::uint16_t id = u16(p + i);
    std::uint16_t size = u16(p + i + 2);
    const std::uint8_t* d = p + i + 4;
    if (i + 4 + size > len) break;  // a damaged tail of the block is ignored
    // Only the first ZIP64 field counts; a repeated one must not overwrite values already taken.
    if (id == 0x0001 && !zip64_seen) {
      zip64_seen = true;
      std::size_t k = 0;
      // The field holds only the values whose 32-bit slot was all ones, packed in the fixed order
      // size, compressed size, offset. With size and offset needed but not compressed size, size
      // is read at byte 0 and offset at byte 8. Changing the order of the three calls below would
      // mix the values up.
      auto take = [&](std::uint64_t& field) -> bool {
        if (k + 8 > size) return false;
        field = u64(d + k);
        k += 8;
        return true;
      };
      if (need_usize && !take(e.size)) return invalid("entry " + quoted(e) + ": ZIP64 extra field too short");
      if (need_csize && !take(e.compressed_size)) {
        return invalid("entry " + quoted(e) + ": ZIP64 extra field too short");
      }
      if (need_offset && !take(e.local_header_offset)) {
        return invalid("entry " + quoted(e) + ": ZIP64 extra field too short");
      }
    } else if (id == 0x7075 && size >= 5 && d[0] == 1 && (e.flags & 0x0800) == 0) {
      // Info-ZIP Unicode path: valid while it matches the stored name.
      std::string_view utf8(reinterpret_cast<const char*>(d + 5), size - 5u);
      // The field carries a CRC-32 of the name it was made for. If a tool renamed the entry
      // without updating the field, the sums differ and the name already decoded from the header
      // stays.
      if (u32(d + 1) == crc32(std::span<const char>(e.raw_name.data(), e.raw_name.size())) && is_valid_utf8(utf8)) {
        e.name = std::string(utf8);
      }
    } else if (id == 0x5455 && size >= 5 && (d[0] & 1) != 0) {
      // The time is a signed 32-bit count, so 0xFFFFFFFF becomes -1, one second before 1970, and
      // not a date in 2106.
      e.unix_mtime = static_cast<std::int32_t>(u32(d + 1));
    }
    i += 4u + size;
  }
  return {};
}

// Delivers one entry's bytes in order and turns every failure into a lasting one. A result of 0
// for a non-empty buffer means the entry ended and was verified.
class EntryStream final : public EntryReader {
 public:
  EntryStream(const Entry& e, std::shared_ptr<File> file, std::uint64_t data_offset)
      : name_(e.name), crc_expected_(e.crc32), left_(e.size), source_(std::move(file), data_offset, e.compressed_size) {
    switch (e.method) {
      case kStored:
        decoder_ = detail::make_stored_decoder(source_);
        break;
      case kDeflate:
        decoder_ = detail::make_deflate_decoder(source_);
        break;
      case kDeflate64:
        decoder_ = detail::make_deflate64_decoder(source_);
        break;
      case kBzip2:
        decoder_ = detail::make_bzip2_decoder(source_);
        break;
      case kLzma:
        // For LZMA, flag bit 1 says whether the stream has an end marker. The declared size goes
        // along because a stream without the marker does not show its own end.
        decoder_ = detail::make_lzma_decoder(source_, (e.flags & 0x0002) != 0, e.size);
        break;
      case kXz:
        decoder_ = detail::make_xz_decoder(source_);
        break;
      case kZstd:
        decoder_ = detail::make_zstd_decoder(source_);
        break;
      default:
        break;
    }
  }

  Result<std::size_t> read(std::span<char> out) override {
    // After a failure the decoder is not touched again; each later call repeats the first error.
    if (!error_.empty()) return fail(error_);
    if (done_) return 0;
    // Reached only by entries of declared size 0, since others run finish() together with their
    // last bytes. It comes before the empty-buffer test, so an empty entry is verified whatever
    // buffer is passed.
    if (left_ == 0) {
      if (auto st = finish(); !st) return std::unexpected(st.error());
      return 0;
    }
    if (out.empty()) return 0;
    // The decoder is never asked for more than the declared size leaves: with 100 bytes left and a
    // 65536-byte buffer, it is asked for 100. This also keeps left_ from dropping below zero.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    auto got = decoder_->read(reinterpret_cast<std::uint8_t*>(out.data()), want);
    // An I/O error says nothing about the archive's content, so its text passes unchanged; other
    // decoder errors get the entry's name in front.
    if (!got) return stop(got.error().fault == detail::DecodeFault::io ? got.error().text : framed(got.error().text));
    if (*got == 0) return stop(framed("data ends before its declared size"));
    crc_ = crc32(std::span<const char>(out.data(), *got), crc_);
    left_ -= *got;
    // Verifying in the same call that produces the last bytes means a bad checksum replaces that
    // result with an error, so the caller is not told of a complete entry first.
    if (left_ == 0) {
      if (auto st = finish(); !st) return std::unexpected(st.error());
    }
    return *got;
  }

 private:
  std::string framed(const std::string& detail) const {
    return "invalid Zip archive: entry \"" + name_ + "\": " + detail;
  }

  std::unexpected<std::string> stop(std::string text) {
    error_ = std::move(text);
    return std::unexpected<std::string>(error_);
  }

  // At the declared size: nothing may follow, and the checksum must match. A
  // stream that merely lacks its end marker after the last byte (some writers
  // stop after a flush) is accepted, since the checksum covers every byte.
  Status finish() {
    // Asks for one byte past the declared size. A byte delivered means the size was wrong, and an
    // I/O error is reported; other decoding errors are let through to the checksum test.
    if (decoder_->self_terminating()) {
      std::uint8_t probe;
      auto more = decoder_->read(&probe, 1);
      if (more && *more != 0) return stop(framed("holds more data than its declared size"));
      if (!more && more.error().fault == detail::DecodeFault::io) return stop(more.error().text);
    }
    if (crc_ != crc_expected_) return stop(std::string(kInvalidChecksum));
    done_ = true;
    return {};
  }

  std::string name_;
  std::uint32_t crc_expected_;
  std::uint32_t crc_ = 0;
  std::uint64_t left_;
  detail::ByteSource source_;
  // Declared after source_, so it is destroyed before the source it was built over.
  std::unique_ptr<detail::Decoder> decoder_;
  std::string error_;
  bool done_ = false;
};

struct Located {
  std::uint64_t data_offset;
};

// Checks what open_entry needs before any byte is decompressed.
Result<Located> locate(const File& file, const Entry& e, std::uint64_t data_end) {
  // The checks run from the cheapest to those that need the file: flags, method and sizes come
  // from the central directory, and only then is the local header read.
  if (e.encrypted()) {
    return unsupported("entry " + quoted(e) + " is encrypted; password-protected archives are not supported");
  }
  if ((e.flags & 0x0040) != 0) return unsupported("entry " + quoted(e) + " uses strong encryption");
  if (!supported_method(e.method)) {
    return unsupported("compression method " + std::to_string(e.method) + " of entry " + quoted(e) +
                       " is not supported");
  }
  if (e.method == kStored && e.compressed_size != e.size) {
    return invalid("stored entry " + quoted(e) + " has different compressed and uncompressed sizes");
  }
  // Comparing before subtracting keeps the unsigned difference from wrapping when the offset is
  // past data_end.
  if (e.local_header_offset > data_end || data_end - e.local_header_offset < kLocalSize) {
    return invalid("local header of entry " + quoted(e) + " lies outside the archive");
  }
  std::uint8_t h[kLocalSize];
  if (auto st = file.read_at(e.local_header_offset, h); !st) return std::unexpected(st.error());
  if (u32(h) != kLocalSig) return invalid("bad local header signature for entry " + quoted(e));
  // The name and extra lengths come from the local header because they may differ from the central
  // ones. A header at 100 with a 5-byte name and no extra block puts the data at 100 + 30 + 5 =
  // 135. Sizes and CRC-32 are still taken from the central entry.
  std::uint64_t data = e.local_header_offset + kLocalSize + u16(h + 26) + u16(h + 28);
  if (data > data_end || data_end - data < e.compressed_size) {
    return invalid("data of entry " + quoted(e) + " lies outside the archive");
  }
  return Located{data};
}

}  // namespace

// Fills the whole span or fails. pread takes its offset as an argument and leaves the file
// position alone, so streams sharing this File do not disturb each other.
Status File::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 is the end of the file before the span was full, which counts as an I/O error
    // here.
    if (n <= 0) return fail(std::string(kIoError));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::shared_ptr<File>> Reader::open_file(const std::filesystem::path& path) {
  auto fd = platform::open_regular_file(path);
  if (!fd) return fail(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail(os_error_text(errno));
  return std::make_shared<File>(std::move(*fd), static_cast<std::uint64_t>(st.st_size));
}

Result<Reader> Reader::open(const std::filesystem::path& path) {
  auto file = open_file(path);
  if (!file) return std::unexpected(file.error());
  return open(std::move(*file));
}

Result<Reader> Reader::open(std::shared_ptr<File> file) {
  const std::uint64_t size = file->size();
  if (size < kEndSize) return invalid("file is too small to be a ZIP archive");

  // The end record sits in the last 22 bytes plus a comment of up to 65535 bytes.
  std::uint64_t tail_len = std::min<std::uint64_t>(size, kEndSize + 0xFFFF + kLocatorSize);
  // The tail is at most 22 + 65535 + 20 = 65577 bytes; the last 20 keep a ZIP64 locator in view
  // even before the longest comment. For a 100000-byte file it starts at 34423.
  std::uint64_t tail_start = size - tail_len;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_len));
  if (auto st = file->read_at(tail_start, tail); !st) return std::unexpected(st.error());
  std::optional<std::size_t> end_at;
  // Searches from the last possible position backwards, so the record nearest the end wins. A
  // signature whose comment length would run past the file is skipped; bytes after the comment are
  // tolerated.
  for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    if (u32(&tail[i]) == kEndSig && i + kEndSize + u16(&tail[i + 20]) <= tail.size()) {
      end_at = i;
      break;
    }
  }
  if (!end_at) return invalid("no end of central directory record found");
  const std::uint8_t* end = &tail[*end_at];
  const std::uint64_t end_pos = tail_start + *end_at;
  std::uint32_t disk = u16(end + 4);
  std::uint32_t cd_disk = u16(end + 6);
  std::uint64_t count = u16(end + 10);
  std::uint64_t cd_size = u32(end + 12);
  std::uint64_t cd_offset = u32(end + 16);
  std::uint64_t cd_end = end_pos;  // where the central directory should stop
  bool zip64 = false;

  // ZIP64: a locator right before the end record points at the ZIP64 end record.
  if (*end_at >= kLocatorSize && u32(&tail[*end_at - kLocatorSize]) == kEnd64LocatorSig) {
    const std::uint8_t* loc = &tail[*end_at - kLocatorSize];
    std::uint64_t end64_pos = u64(loc + 8);
    std::uint64_t locator_pos = end_pos - kLocatorSize;
    std::uint8_t rec[kEnd64Size];
    bool found = end64_pos + kEnd64Size <= locator_pos;
    if (found) {
      if (auto st = file->read_at(end64_pos, rec); !st) return std::unexpected(st.error());
      found = u32(rec) == kEnd64Sig;
    }
    if (!found && locator_pos >= kEnd64Size) {
      // Data in front of the archive shifts every offset; the record then sits right before the locator.
      end64_pos = locator_pos - kEnd64Size;
      if (auto st = file->read_at(end64_pos, rec); !st) return std::unexpected(st.error());
      found = u32(rec) == kEnd64Sig;
    }
    if (!found) return invalid("ZIP64 end of central directory record not found");
    disk = u32(rec + 16);
    cd_disk = u32(rec + 20);
    count = u64(rec + 32);
    cd_size = u64(rec + 40);
    cd_offset = u64(rec + 48);
    // With ZIP64 the directory ends at the ZIP64 record, not at the classic end record; the shift
    // below is computed from this position.
    cd_end = end64_pos;
    zip64 = true;
  }
  if (disk != 0 || cd_disk != 0) return unsupported("multi-disk archives are not supported");
  // Makes sure that cd_offset + cd_size fits before cd_end without forming a sum that could
  // overflow, so the shift below cannot go negative.
  if (cd_size > cd_end || cd_offset > cd_end - cd_size) {
    return invalid("central directory lies outside the archive");
  }
  // Bytes in front of the archive (a launcher stub, a signature) move everything by the same amount.
  const std::uint64_t shift = cd_end - cd_size - cd_offset;
  // With cd_end 1500, cd_size 200 and cd_offset 1000, the shift is 300 and the directory starts at
  // 1300.
  const std::uint64_t cd_start = cd_offset + shift;
  // Bounds the count before it is used to reserve memory: a 460-byte directory can hold at most 10
  // headers of 46 bytes.
  if (count > cd_size / kCentralSize) return invalid("central directory is too small for its entry count");

  std::vector<std::uint8_t> cd(static_cast<std::size_t>(cd_size));
  if (auto st = file->read_at(cd_start, cd); !st) return std::unexpected(st.error());

  Reader reader;
  reader.file_ = file;
  reader.entries_.reserve(static_cast<std::size_t>(count));
  std::size_t pos = 0;
  // Writers without ZIP64 keep only the low 16 bits of a larger count; more
  // headers after the counted ones are then read as well.
  const bool count_may_wrap = !zip64 && count == u16(end + 10);
  // An archive of 70000 entries without ZIP64 records a count of 4464; the loop reads those and
  // goes on while another header signature follows. Too few headers for the count is an error,
  // reported below.
  for (std::uint64_t i = 0;
       i < count || (count_may_wrap && pos + kCentralSize <= cd.size() && u32(&cd[pos]) == kCentralSig); ++i) {
    if (pos + kCentralSize > cd.size() || u32(&cd[pos]) != kCentralSig) {
      return invalid("bad central directory entry " + std::to_string(i));
    }
    const std::uint8_t* h = &cd[pos];
    std::size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
    if (pos + kCentralSize + name_len + extra_len + comment_len > cd.size()) {
      return invalid("central directory entry " + std::to_string(i) + " runs past the directory");
    }
    Entry e;
    e.version_made_by = u16(h + 4);
    e.flags = u16(h + 8);
    e.method = u16(h + 10);
    e.dos_time = u16(h + 12);
    e.dos_date = u16(h + 14);
    e.crc32 = u32(h + 16);
    e.compressed_size = u32(h + 20);
    e.size = u32(h + 24);
    std::uint32_t start_disk = u16(h + 34);
    e.external_attributes = u32(h + 38);
    e.local_header_offset = u32(h + 42);
    // The undecoded bytes are kept because parse_extra compares its checksum with them, not with
    // the converted name.
    e.raw_name.assign(reinterpret_cast<const char*>(h + kCentralSize), name_len);
    if ((e.flags & 0x0800) != 0) {
      e.name = utf8_lossy(e.raw_name);
    } else if (is_valid_utf8(e.raw_name)) {
      // Many tools store UTF-8 without setting the flag; such names are never
      // plausible CP437 text, so they are read as what they are.
      e.name = e.raw_name;
    } else {
      e.name = cp437_to_utf8(e.raw_name);
    }
    // Runs after the name is set, since it may replace it, and is told which 32-bit fields hold
    // the all-ones marker for a ZIP64 value.
    if (auto st = parse_extra(e, h + kCentralSize + name_len, extra_len, e.size == 0xFFFFFFFFu,
                              e.compressed_size == 0xFFFFFFFFu, e.local_header_offset == 0xFFFFFFFFu);
        !st) {
      return std::unexpected(st.error());
    }
    if (start_disk != 0 && start_disk != 0xFFFF) return unsupported("multi-disk archives are not supported");
    // Applied only after parse_extra, which may have replaced the offset with an unshifted 64-bit
    // one.
    e.local_header_offset += shift;
    reader.entries_.push_back(std::move(e));
    pos += kCentralSize + name_len + extra_len + comment_len;
  }
  // Entry data must end where the directory begins; locate() measures against this limit.
  reader.data_end_ = cd_start;
  return reader;
}

std::optional<std::size_t> Reader::find(std::string_view name) const {
  // Compares decoded names exactly, case included. If a name occurs twice, the first in directory
  // order is returned.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == name) return i;
  }
  return std::nullopt;
}

// Neither open() nor open_entry() runs this; a caller that wants the whole archive checked up
// front calls it. It reads every local header but decompresses nothing.
Status Reader::check_entries() const {
  struct Span {
    std::uint64_t begin, end;
    std::size_t index;
  };
  std::vector<Span> spans;
  spans.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    auto at = locate(*file_, e, data_end_);
    if (!at) return std::unexpected(at.error());
    // A span runs from the local header to the end of the compressed data, so two entries pointing
    // at the same header collide as well.
    spans.push_back({e.local_header_offset, at->data_offset + e.compressed_size, i});
  }
  // Entries sharing their bytes multiply what a small archive unpacks to.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  // Once sorted by start, comparing neighbours is enough: if each span ends by the time the next
  // begins, no two can overlap. Touching spans such as 0 to 130 and 130 to 200 pass.
  for (std::size_t k = 1; k < spans.size(); ++k) {
    if (spans[k].begin < spans[k - 1].end) {
      return invalid("entries " + quoted(entries_[spans[k - 1].index]) + " and " + quoted(entries_[spans[k].index]) +
                     " overlap");
    }
  }
  return {};
}

Result<std::unique_ptr<EntryReader>> Reader::open_entry(std::size_t index) const {
  if (index >= entries_.size()) return fail(std::string(kNotFound));
  const Entry& e = entries_[index];
  auto at = locate(*file_, e, data_end_);
  if (!at) return std::unexpected(at.error());
  // The stream gets its own share of the file and not a pointer to this Reader.
  return std::make_unique<EntryStream>(e, file_, at->data_offset);
}

Status Reader::read_to(std::size_t index, const Sink& sink) const {
  auto stream = open_entry(index);
  if (!stream) return std::unexpected(stream.error());
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    auto n = (*stream)->read(std::span<char>(buf.get(), kChunk));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    // Chunks reach the sink before the whole entry is verified, so what it collected counts only
    // if read_to succeeds. A sink error stops the loop and is returned as it is.
    if (auto st = sink(std::span<const char>(buf.get(), *n)); !st) return st;
  }
}

Result<std::string> Reader::read(std::size_t index) const {
  std::string out;
  if (index < entries_.size()) {
    // The declared size is only a claim until the data has been read, so the reservation stops at
    // 64 MiB; larger entries grow the string as bytes arrive. A bad index skips this and gets its
    // error from read_to.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entries_[index].size, 64u << 20)));
  }
  auto st = read_to(index, [&](std::span<const char> chunk) -> Status {
    out.append(chunk.data(), chunk.size());
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

Result<std::string> Reader::read(std::string_view name) const {
  auto index = find(name);
  if (!index) return fail(std::string(kNotFound));
  return read(*index);
}

Result<std::string> Reader::read_text(std::string_view name) const {
  auto bytes = read(name);
  if (!bytes) return bytes;
  // The test needs the complete text, since a chunk boundary could split a multi-byte character.
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

namespace {

// Streams the rest of an entry into `out` and puts it in place once the entry has been
// read and checked whole; on a failure `out` goes away with nothing left behind.
Status copy_entry(EntryReader& stream, platform::AtomicFile& out) {
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    auto n = stream.read(std::span<char>(buf.get(), kChunk));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (auto w = out.write(std::string_view(buf.get(), *n)); !w) return w;
  }
  // Reached only after the stream returned 0, so the target is put in place with checked content.
  return out.commit();
}

}  // namespace

Status Reader::extract_file(std::size_t index, const std::filesystem::path& target) const {
  // The entry is opened before the output is created, so an unsupported or damaged header fails
  // without any file being made.
  auto stream = open_entry(index);
  if (!stream) return std::unexpected(stream.error());
  auto out = platform::AtomicFile::create(target, {.keep_mode = false});
  if (!out) return std::unexpected(out.error());
  return copy_entry(**stream, *out);
}

Status Reader::extract_to(std::size_t index, platform::AtomicFile out) const {
  // The output is owned by this call, so it is also released when the entry cannot be opened.
  auto stream = open_entry(index);
  if (!stream) return std::unexpected(stream.error());
  return copy_entry(**stream, out);
}

}  // namespace kivo::zip
