// The ZIP writer: stored and Deflate entries streamed into a temporary
// sibling of the target. Local headers are written ahead of the data and
// patched in place once the sizes and the CRC-32 are known, so no data
// descriptors are needed. ZIP64 fields appear only where a value needs them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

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

// One raw Deflate stream at a writer's level, reset for each entry, its output handed
// on in pieces of at most kChunk bytes.
class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }

  Status start(int level) {
    if (ready_) {
      deflateReset(&z_);
      return {};
    }
    if (deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return fail("zlib could not be initialised");
    }
    ready_ = true;
    return {};
  }

  // Compresses n bytes (any length) with Z_NO_FLUSH, or ends the stream with Z_FINISH.
  template <class Out>
  Status run(const char* data, std::size_t n, int flush_mode, Out&& out) {
    if (!buffer_) buffer_.reset(new char[kChunk]);
    do {
      // zlib takes at most 4 GiB per call.
      const std::size_t take = std::min<std::size_t>(n, 1u << 30);
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      z_.avail_in = static_cast<uInt>(take);
      const int mode = take == n ? flush_mode : Z_NO_FLUSH;
      for (;;) {
        z_.next_out = reinterpret_cast<Bytef*>(buffer_.get());
        z_.avail_out = kChunk;
        const int r = deflate(&z_, mode);
        if (r == Z_STREAM_ERROR) return fail("zlib deflate failed");
        if (auto st = out(buffer_.get(), kChunk - z_.avail_out); !st) return st;
        if (mode == Z_FINISH ? r == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) break;
      }
      data += take;
      n -= take;
    } while (n > 0);
    return {};
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  std::unique_ptr<char[]> buffer_;
};

// A file's entry data made ahead of its turn: what add_file_from_disk would write after
// the local header, or the failure it would meet.
struct Compressed {
  Status status;         // a failure; with poisons, met once the entry had begun
  bool poisons = false;  // the failure leaves the archive unusable (a read failed)
  std::uint64_t file_size = 0;
  std::uint32_t crc = 0;
  std::uint64_t usize = 0;
  std::string data;
};

// Opens and stats a file as add_file_from_disk does; the size, or the failure's text.
Result<std::uint64_t> open_source(const std::filesystem::path& source, platform::UniqueFd& fd) {
  fd = platform::UniqueFd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

// Reads an open file to its end in kChunk pieces; a read failure is the failure's text.
template <class Piece>
Status read_source(int fd, Piece&& piece) {
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) return {};
    if (auto st = piece(buf.get(), static_cast<std::size_t>(n)); !st) return st;
  }
}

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
  bool current_known = false;  // the current entry's data came whole, its header is final
  Record current;
  Deflater deflater;

  explicit State(platform::AtomicFile file) : temp(std::move(file)) {}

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

  // With `known`, the entry's data follows whole (add_compressed), so the header gets
  // its final CRC-32 and sizes at once: the bytes a patch in end() would have put there.
  Status begin(std::string name, bool dir, const EntryOptions& opt, const Compressed* known = nullptr) {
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

    if (known != nullptr) {
      r.crc = known->crc;
      r.usize = known->usize;
      r.csize = known->data.size();
    }
    const std::uint32_t small_csize = static_cast<std::uint32_t>(r.csize),
                        small_usize = static_cast<std::uint32_t>(r.usize);
    std::string h;
    put32(h, 0x04034b50);
    put16(h, r.zip64_local ? 45 : 20);
    put16(h, r.flags);
    put16(h, r.method);
    put16(h, r.dos_time);
    put16(h, r.dos_date);
    put32(h, r.crc);                              // CRC-32, patched at the end unless known
    put32(h, r.zip64_local ? k32 : small_csize);  // compressed size
    put32(h, r.zip64_local ? k32 : small_usize);  // uncompressed size
    put16(h, static_cast<std::uint32_t>(r.name.size()));
    put16(h, r.zip64_local ? 20 : 0);
    h += r.name;
    if (r.zip64_local) {
      put16(h, 0x0001);
      put16(h, 16);
      put64(h, r.usize);
      put64(h, r.csize);
    }
    if (auto st = emit(h.data(), h.size()); !st) return st;

    if (r.method == kDeflate && known == nullptr) {
      if (auto st = deflater.start(options.level); !st) return failed(st.error());
    }
    current = std::move(r);
    in_entry = true;
    current_known = known != nullptr;
    return {};
  }

  Status deflate_some(const char* data, std::size_t n, int flush_mode) {
    auto st = deflater.run(data, n, flush_mode, [this](const char* made, std::size_t count) {
      current.csize += count;
      return emit(made, count);
    });
    return st ? st : failed(st.error());
  }

  // A file entry whose data was made ahead (see Compressed), written as
  // add_file_from_disk would have written it.
  Status add_compressed(std::string name, EntryOptions opt, const Compressed& made) {
    if (!error.empty()) return fail(error);
    if (!made.status && !made.poisons) return fail(made.status.error());
    if (!opt.size_hint) opt.size_hint = made.file_size;
    if (!made.status) {
      if (auto st = begin(std::move(name), false, opt); !st) return st;
      return failed(made.status.error());
    }
    if (auto st = begin(std::move(name), false, opt, &made); !st) return st;
    if (auto st = emit(made.data.data(), made.data.size()); !st) return st;
    return end();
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
    return deflate_some(data, n, Z_NO_FLUSH);
  }

  Status end() {
    if (!error.empty()) return fail(error);
    if (!in_entry) return {};
    in_entry = false;
    if (current.method == kDeflate && !current_known) {
      if (auto st = deflate_some(nullptr, 0, Z_FINISH); !st) return st;
    }
    Record& r = current;
    if (!r.zip64_local && (r.usize > k32 || r.csize > k32)) return failed(std::string(kLargeFileNotSet));
    if (current_known) {
      records.push_back(std::move(current));
      current = Record{};
      return {};
    }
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
  platform::UniqueFd fd;
  auto size = open_source(source, fd);
  if (!size) return fail(size.error());
  if (!options.size_hint) options.size_hint = *size;
  if (auto s = begin_file(name, options); !s) return s;
  auto read =
      read_source(fd.get(), [this](const char* data, std::size_t n) { return write(std::string_view(data, n)); });
  if (!read && state_->error.empty()) {
    // The archive is left unusable: the entry holds part of the file.
    return state_->failed(read.error());
  }
  if (!read) return read;
  return end_entry();
}

namespace {

// A file compressed whole into memory, on a thread of its own, the way the writer would
// compress it.
Compressed compress_file(platform::UniqueFd fd, std::uint64_t size, Method method, int level, Deflater& deflater) {
  Compressed c;
  c.file_size = size;
  c.data.reserve(method == kDeflate ? deflate_bound(size) : size);
  auto keep = [&c](const char* data, std::size_t n) -> Status {
    c.data.append(data, n);
    return {};
  };
  if (method == kDeflate) {
    if (auto st = deflater.start(level); !st) {
      c.status = st;
      c.poisons = true;
      return c;
    }
  }
  Status read = read_source(fd.get(), [&](const char* data, std::size_t n) -> Status {
    c.usize += n;
    c.crc = crc32(std::span<const char>(data, n), c.crc);
    return method == kDeflate ? deflater.run(data, n, Z_NO_FLUSH, keep) : keep(data, n);
  });
  if (read && method == kDeflate) read = deflater.run(nullptr, 0, Z_FINISH, keep);
  if (!read) {
    c.status = read;
    c.poisons = true;
    c.data = {};
  }
  return c;
}

// The compressing side of a batch: threads take the files in archive order, compress
// each into memory and hand it to the writer, holding at most `memory` bytes ahead of
// it. The file the writer waits for is always compressed, whatever is held; a file too
// big to hold is left to the writer.
class BatchCompressor {
 public:
  enum class Made { pending, ready, by_writer };
  struct Slot {
    Made made = Made::pending;
    std::uint64_t held = 0;  // bytes counted against the memory bound
    Compressed c;
  };

  BatchCompressor(std::span<const DiskEntry> entries, std::size_t threads, std::uint64_t memory, int level)
      : entries_(entries), slots_(entries.size()), memory_(memory), level_(level) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  ~BatchCompressor() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    threads_.clear();  // joins
  }

  // Waits for the file at `index` (the writer's turn) to be made or left to the writer.
  Slot& wait_for(std::size_t index) {
    std::unique_lock lock(mutex_);
    turn_ = index;
    changed_.notify_all();
    changed_.wait(lock, [&] { return slots_[index].made != Made::pending; });
    return slots_[index];
  }
  // The writer is done with `index`: its bytes are given back.
  void done(std::size_t index) {
    {
      std::lock_guard lock(mutex_);
      held_ -= slots_[index].held;
      slots_[index].c = {};
    }
    changed_.notify_all();
  }

 private:
  void work() {
    Deflater deflater;
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex_);
        while (next_ < entries_.size() && entries_[next_].kind != DiskEntry::Kind::file) ++next_;
        if (stopping_ || next_ >= entries_.size()) return;
        index = next_++;
      }
      const DiskEntry& e = entries_[index];
      platform::UniqueFd fd;
      Compressed c;
      std::uint64_t need = 0;
      auto size = open_source(e.source, fd);
      if (!size) {
        c.status = fail(size.error());
      } else {
        need = e.options.method == kDeflate ? deflate_bound(*size) : *size;
        if (need > memory_ / 4) {
          publish(index, Made::by_writer, 0, {});
          continue;
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || index == turn_ || held_ + need <= memory_; });
        if (stopping_) return;
        held_ += need;
        lock.unlock();
        c = compress_file(std::move(fd), *size, e.options.method, level_, deflater);
      }
      publish(index, Made::ready, need, std::move(c));
    }
  }

  void publish(std::size_t index, Made made, std::uint64_t held, Compressed c) {
    {
      std::lock_guard lock(mutex_);
      slots_[index] = {made, held, std::move(c)};
    }
    changed_.notify_all();
  }

  std::span<const DiskEntry> entries_;
  std::vector<Slot> slots_;
  const std::uint64_t memory_;
  const int level_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;    // the next entry a thread looks at
  std::size_t turn_ = 0;    // the file the writer waits for
  std::uint64_t held_ = 0;  // bytes held for files not written yet
  bool stopping_ = false;
  std::vector<std::jthread> threads_;  // last: joined first
};

}  // namespace

Status Writer::add_entries(std::span<const DiskEntry> entries, BatchOptions options) {
  std::size_t threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, entries.size());
  std::optional<BatchCompressor> compressor;
  if (threads > 1) compressor.emplace(entries, threads, options.memory, state_->options.level);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DiskEntry& e = entries[i];
    Status st;
    switch (e.kind) {
      case DiskEntry::Kind::folder:
        st = add_directory(e.name, e.options);
        break;
      case DiskEntry::Kind::empty:
        st = add_file(e.name, {}, e.options);
        break;
      case DiskEntry::Kind::failure:
        st = fail(e.error);
        break;
      case DiskEntry::Kind::file: {
        if (!compressor) {
          st = add_file_from_disk(e.name, e.source, e.options);
          break;
        }
        const auto& slot = compressor->wait_for(i);
        st = slot.made == BatchCompressor::Made::by_writer ? add_file_from_disk(e.name, e.source, e.options)
                                                           : state_->add_compressed(e.name, e.options, slot.c);
        compressor->done(i);
        break;
      }
    }
    if (!st) return st;
  }
  return {};
}

Status Writer::finish() {
  return state_->finish();
}

std::size_t Writer::entry_count() const {
  return state_->records.size() + (state_->in_entry ? 1 : 0);
}

}  // namespace kivo::zip
