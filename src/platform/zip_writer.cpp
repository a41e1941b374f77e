// The ZIP writer: stored and Deflate entries streamed into a temporary
// sibling of the target. Local headers are written ahead of the data and
// patched in place once the sizes and the CRC-32 are known, so no data
// descriptors are needed. ZIP64 fields appear only where a value needs them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "platform/zip_internal.hpp"

namespace kivo::zip {
namespace {

constexpr std::uint32_t k32 = 0xFFFFFFFFu;
constexpr std::size_t kBuffer = 1 << 20;
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::uint16_t kMadeByUnix = 3 << 8;

void put16(std::string& b, std::uint32_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put64(std::string& b, std::uint64_t v) {
  put32(b, static_cast<std::uint32_t>(v));
  put32(b, static_cast<std::uint32_t>(v >> 32));
}

bool ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The largest Deflate output for n input bytes (zlib's bound, rounded up).
std::uint64_t deflate_bound(std::uint64_t n) {
  return n + (n >> 12) + (n >> 14) + (n >> 25) + 64;
}

struct Record {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0, dos_date = 0;
  std::uint32_t crc = 0;
  std::uint64_t csize = 0, usize = 0, offset = 0;
  std::uint32_t attributes = 0;
  bool zip64_local = false;  // the local header carries ZIP64 sizes
};

}  // namespace

struct Writer::State {
  platform::AtomicFile temp;
  WriterOptions options;
  std::string buffer;
  std::uint64_t flushed = 0;  // bytes already in the file
  std::vector<Record> records;
  std::string error;  // the first failure; the writer refuses everything after it
  bool finished = false;

  bool in_entry = false;
  Record current;
  z_stream z{};
  bool z_ready = false;
  std::unique_ptr<char[]> out;  // deflate output chunk

  explicit State(platform::AtomicFile file) : temp(std::move(file)) {}
  ~State() {
    if (z_ready) deflateEnd(&z);
  }

  std::uint64_t position() const { return flushed + buffer.size(); }

  Status failed(std::string text) {
    if (error.empty()) error = std::move(text);
    return fail(error);
  }

  Status flush() {
    if (!temp.write(buffer)) return failed(std::string(kIoError));
    flushed += buffer.size();
    buffer.clear();
    return {};
  }

  Status emit(const char* data, std::size_t n) {
    buffer.append(data, n);
    if (buffer.size() >= kBuffer) return flush();
    return {};
  }

  Status patch(std::uint64_t at, const std::string& bytes) {
    if (auto st = flush(); !st) return st;
    if (!temp.write_at(at, bytes)) return failed(std::string(kIoError));
    return {};
  }

  Status begin(std::string name, bool dir, const EntryOptions& opt) {
    if (!error.empty()) return fail(error);
    if (finished) return failed("the archive is already finished");
    if (auto st = end(); !st) return st;
    if (name.empty()) return failed("invalid Zip archive: empty entry name");
    if (name.size() > 0xFFFF) return failed("invalid Zip archive: entry name too long");
    if (opt.method != kDeflate && opt.method != kStored) {
      return failed("unsupported Zip archive: the writer only stores or deflates entries");
    }
    if (!options.large_files && opt.size_hint && *opt.size_hint > k32) return failed(std::string(kLargeFileNotSet));

    Record r;
    r.name = std::move(name);
    r.method = opt.method;
    r.flags = ascii(r.name) ? 0 : 0x0800;
    unix_to_dos(opt.mtime, r.dos_date, r.dos_time);
    std::uint32_t mode = opt.unix_mode.value_or(dir ? 0755u : 0644u) & 07777u;
    r.attributes = ((mode | (dir ? 0040000u : 0100000u)) << 16) | (dir ? 0x10u : 0u);
    r.offset = position();
    if (!dir && options.large_files) {
      // Without a size the entry may grow past 4 GiB, so its ZIP64 fields are reserved.
      r.zip64_local =
          !opt.size_hint || *opt.size_hint >= k32 || (opt.method == kDeflate && deflate_bound(*opt.size_hint) >= k32);
    }

    std::string h;
    put32(h, 0x04034b50);
    put16(h, r.zip64_local ? 45 : 20);
    put16(h, r.flags);
    put16(h, r.method);
    put16(h, r.dos_time);
    put16(h, r.dos_date);
    put32(h, 0);                        // CRC-32, patched at the end
    put32(h, r.zip64_local ? k32 : 0);  // compressed size
    put32(h, r.zip64_local ? k32 : 0);  // uncompressed size
    put16(h, static_cast<std::uint32_t>(r.name.size()));
    put16(h, r.zip64_local ? 20 : 0);
    h += r.name;
    if (r.zip64_local) {
      put16(h, 0x0001);
      put16(h, 16);
      put64(h, 0);
      put64(h, 0);
    }
    if (auto st = emit(h.data(), h.size()); !st) return st;

    if (r.method == kDeflate) {
      if (!z_ready) {
        if (deflateInit2(&z, options.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
          return failed("zlib could not be initialised");
        }
        z_ready = true;
      } else {
        deflateReset(&z);
      }
    }
    current = std::move(r);
    in_entry = true;
    return {};
  }

  Status deflate_some(const char* data, std::size_t n, int flush_mode) {
    if (!out) out.reset(new char[kChunk]);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(n);
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(out.get());
      z.avail_out = kChunk;
      int r = deflate(&z, flush_mode);
      if (r == Z_STREAM_ERROR) return failed("zlib deflate failed");
      std::size_t made = kChunk - z.avail_out;
      current.csize += made;
      if (auto st = emit(out.get(), made); !st) return st;
      if (flush_mode == Z_FINISH ? r == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
    }
    return {};
  }

  Status write(const char* data, std::size_t n) {
    if (!error.empty()) return fail(error);
    if (!in_entry) return failed("no entry is open for writing");
    current.usize += n;
    current.crc = crc32(std::span<const char>(data, n), current.crc);
    if (current.method == kStored) {
      current.csize += n;
      return emit(data, n);
    }
    // zlib takes at most 4 GiB per call.
    while (n > 0) {
      std::size_t take = std::min<std::size_t>(n, 1u << 30);
      if (auto st = deflate_some(data, take, Z_NO_FLUSH); !st) return st;
      data += take;
      n -= take;
    }
    return {};
  }

  Status end() {
    if (!error.empty()) return fail(error);
    if (!in_entry) return {};
    in_entry = false;
    if (current.method == kDeflate) {
      if (auto st = deflate_some(nullptr, 0, Z_FINISH); !st) return st;
    }
    Record& r = current;
    if (!r.zip64_local && (r.usize > k32 || r.csize > k32)) return failed(std::string(kLargeFileNotSet));
    std::string fix;
    put32(fix, r.crc);
    put32(fix, r.zip64_local ? k32 : static_cast<std::uint32_t>(r.csize));
    put32(fix, r.zip64_local ? k32 : static_cast<std::uint32_t>(r.usize));
    if (auto st = patch(r.offset + 14, fix); !st) return st;
    if (r.zip64_local) {
      std::string sizes;
      put64(sizes, r.usize);
      put64(sizes, r.csize);
      if (auto st = patch(r.offset + 30 + r.name.size() + 4, sizes); !st) return st;
    }
    records.push_back(std::move(current));
    current = Record{};
    return {};
  }

  Status finish() {
    if (!error.empty()) return fail(error);
    if (finished) return {};
    if (auto st = end(); !st) return st;
    const std::uint64_t cd_start = position();
    for (const Record& r : records) {
      std::string extra;
      bool big_u = r.usize >= k32, big_c = r.csize >= k32, big_o = r.offset >= k32;
      if (big_u || big_c || big_o) {
        std::string f;
        if (big_u) put64(f, r.usize);
        if (big_c) put64(f, r.csize);
        if (big_o) put64(f, r.offset);
        put16(extra, 0x0001);
        put16(extra, static_cast<std::uint32_t>(f.size()));
        extra += f;
      }
      const bool zip64 = !extra.empty() || r.zip64_local;
      std::string h;
      put32(h, 0x02014b50);
      put16(h, kMadeByUnix | (zip64 ? 45 : 30));
      put16(h, zip64 ? 45 : 20);
      put16(h, r.flags);
      put16(h, r.method);
      put16(h, r.dos_time);
      put16(h, r.dos_date);
      put32(h, r.crc);
      put32(h, big_c ? k32 : static_cast<std::uint32_t>(r.csize));
      put32(h, big_u ? k32 : static_cast<std::uint32_t>(r.usize));
      put16(h, static_cast<std::uint32_t>(r.name.size()));
      put16(h, static_cast<std::uint32_t>(extra.size()));
      put16(h, 0);  // comment
      put16(h, 0);  // disk
      put16(h, 0);  // internal attributes
      put32(h, r.attributes);
      put32(h, big_o ? k32 : static_cast<std::uint32_t>(r.offset));
      h += r.name;
      h += extra;
      if (auto st = emit(h.data(), h.size()); !st) return st;
    }
    const std::uint64_t cd_end = position();
    const std::uint64_t count = records.size(), cd_size = cd_end - cd_start;
    const bool zip64 = count >= 0xFFFF || cd_size >= k32 || cd_start >= k32;
    std::string t;
    if (zip64) {
      put32(t, 0x06064b50);
      put64(t, 44);
      put16(t, kMadeByUnix | 45);
      put16(t, 45);
      put32(t, 0);
      put32(t, 0);
      put64(t, count);
      put64(t, count);
      put64(t, cd_size);
      put64(t, cd_start);
      put32(t, 0x07064b50);
      put32(t, 0);
      put64(t, cd_end);
      put32(t, 1);
    }
    put32(t, 0x06054b50);
    put16(t, 0);
    put16(t, 0);
    put16(t, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(count));
    put16(t, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(count));
    put32(t, cd_size >= k32 ? k32 : static_cast<std::uint32_t>(cd_size));
    put32(t, cd_start >= k32 ? k32 : static_cast<std::uint32_t>(cd_start));
    put16(t, 0);  // comment
    if (auto st = emit(t.data(), t.size()); !st) return st;
    if (auto st = flush(); !st) return st;
    if (!temp.sync()) return failed(std::string(kIoError));
    if (auto placed = temp.commit(); !placed) return failed(placed.error());
    finished = true;
    return {};
  }
};

Writer::Writer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

Result<Writer> Writer::create(const std::filesystem::path& target, WriterOptions options) {
  auto temp = platform::AtomicFile::create(target, {.keep_mode = false});
  if (!temp) return std::unexpected(temp.error());
  auto state = std::make_unique<State>(std::move(*temp));
  state->options = options;
  state->buffer.reserve(kBuffer + kChunk);
  return Writer(std::move(state));
}

Status Writer::add_directory(std::string_view name, EntryOptions options) {
  std::string n(name);
  if (!n.empty() && n.back() != '/') n += '/';
  if (auto st = state_->begin(std::move(n), true, options); !st) return st;
  return state_->end();
}

Status Writer::begin_file(std::string_view name, EntryOptions options) {
  return state_->begin(std::string(name), false, options);
}

Status Writer::write(std::string_view data) {
  return state_->write(data.data(), data.size());
}

Status Writer::end_entry() {
  return state_->end();
}

Status Writer::add_file(std::string_view name, std::string_view data, EntryOptions options) {
  if (!options.size_hint) options.size_hint = data.size();
  if (auto st = begin_file(name, options); !st) return st;
  if (auto st = write(data); !st) return st;
  return end_entry();
}

Status Writer::add_file_from_disk(std::string_view name, const std::filesystem::path& source, EntryOptions options) {
  if (!state_->error.empty()) return fail(state_->error);
  platform::UniqueFd source_fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source_fd.valid()) return fail(os_error_text(errno));
  const int fd = source_fd.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (!options.size_hint) options.size_hint = static_cast<std::uint64_t>(st.st_size);
  if (auto s = begin_file(name, options); !s) return s;
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The archive is left unusable: the entry holds part of the file.
      return state_->failed(os_error_text(errno));
    }
    if (n == 0) break;
    if (auto s = write(std::string_view(buf.get(), static_cast<std::size_t>(n))); !s) return s;
  }
  return end_entry();
}

Status Writer::finish() {
  return state_->finish();
}

std::size_t Writer::entry_count() const {
  return state_->records.size() + (state_->in_entry ? 1 : 0);
}

}  // namespace kivo::zip
