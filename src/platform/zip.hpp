#pragma once
// ZIP archives: a reader for the methods found in the wild (stored, Deflate,
// Deflate64, BZip2, LZMA, XZ, Zstandard) and a streaming Deflate writer.
//
// Error texts that reach the page keep a fixed shape: "i/o error",
// "invalid Zip archive: <detail>", "unsupported Zip archive: <detail>",
// "specified file not found in archive", "Invalid checksum",
// "Large file option has not been set". A file that cannot be opened gives the
// operating system's text followed by " (os error N)".
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/files.hpp"

namespace kivo::zip {

// Compression methods by their number in the ZIP format.
enum Method : std::uint16_t {
  kStored = 0,
  kDeflate = 8,
  kDeflate64 = 9,
  kBzip2 = 12,
  kLzma = 14,
  kZstd = 93,
  kXz = 95,
};

inline constexpr std::string_view kIoError = "i/o error";
inline constexpr std::string_view kNotFound = "specified file not found in archive";
inline constexpr std::string_view kInvalidChecksum = "Invalid checksum";
inline constexpr std::string_view kLargeFileNotSet = "Large file option has not been set";

// One entry as the central directory describes it.
struct Entry {
  std::string name;      // UTF-8; "\" is kept as stored
  std::string raw_name;  // the name's bytes as stored
  std::uint16_t method = 0;
  std::uint16_t flags = 0;  // general-purpose bit flags
  std::uint16_t version_made_by = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t local_header_offset = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t external_attributes = 0;
  std::optional<std::int64_t> unix_mtime;  // from the extended-timestamp field, when present

  bool is_dir() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  bool encrypted() const { return (flags & 0x0001) != 0 || method == 99; }
  // Modification time in Unix seconds: the extended timestamp when present,
  // else the DOS time read as UTC.
  std::int64_t modified() const;
  // Unix permission bits (st_mode) when the entry was made on a Unix system.
  std::optional<std::uint32_t> unix_mode() const;
};

// An open archive file, shared by the reader and its entry streams.
class File;

// Decompresses one entry. read() returns 0 at the end. The CRC-32 and the
// declared size are checked when the last byte is produced: the read that
// would complete a damaged entry fails instead, so no caller sees a whole
// entry without its check. Never produces more than the declared size.
class EntryReader {
 public:
  virtual ~EntryReader() = default;
  virtual Result<std::size_t> read(std::span<char> out) = 0;
};

using Sink = std::function<Status(std::span<const char>)>;

class Reader {
 public:
  // Opens a file: the operating system's text when it cannot be opened,
  // the ZIP texts when it is no readable archive.
  static Result<Reader> open(const std::filesystem::path& path);
  // Opens the file alone, so that a caller can tell "cannot open" from "no archive".
  static Result<std::shared_ptr<File>> open_file(const std::filesystem::path& path);
  static Result<Reader> open(std::shared_ptr<File> file);

  std::size_t size() const { return entries_.size(); }
  const Entry& entry(std::size_t index) const { return entries_.at(index); }
  const std::vector<Entry>& entries() const { return entries_; }
  // First entry of exactly this (decoded) name.
  std::optional<std::size_t> find(std::string_view name) const;

  // Fails like open_entry would for any entry (encrypted, unknown method,
  // broken local header) and for entries that share their bytes, so that a
  // caller can refuse an archive before extracting anything.
  Status check_entries() const;

  Result<std::unique_ptr<EntryReader>> open_entry(std::size_t index) const;
  Status read_to(std::size_t index, const Sink& sink) const;
  Result<std::string> read(std::size_t index) const;
  Result<std::string> read(std::string_view name) const;
  // The entry as UTF-8 text; "stream did not contain valid UTF-8" otherwise.
  Result<std::string> read_text(std::string_view name) const;
  // Writes the entry to a temporary sibling of target (platform::AtomicFile, a link at
  // the target followed) and renames it over the target once the entry has been read
  // and checked whole.
  Status extract_file(std::size_t index, const std::filesystem::path& target) const;
  // The same into a writer the caller made (a confined one, say).
  Status extract_to(std::size_t index, platform::AtomicFile out) const;

 private:
  std::shared_ptr<File> file_;
  std::vector<Entry> entries_;
  std::uint64_t data_end_ = 0;  // entry data lies before the central directory
};

// A safe relative path made from an entry name.
struct EntryPath {
  std::vector<std::string> parts;  // plain components, never empty, ".", ".." nor holding ":"
  bool is_dir = false;             // the name ended with "/" or "\"
  std::string joined() const;      // parts joined with "/"
  std::filesystem::path under(const std::filesystem::path& root) const;
};

// Strict form for extraction: "\" counts as "/", "." and empty parts are
// dropped; refused are names that are empty, hold NUL, start at a root or a
// drive ("C:"), hold a ".." part or a part with ":", or have no part at all.
Result<EntryPath> safe_entry_path(std::string_view name);
// Lenient form: the name is cut at its first NUL and every part that is not a
// plain name (root, drive, ".", "..", a part with ":") is dropped, so that
// "../../x/y.dll" becomes "x/y.dll". Parts may come out empty.
EntryPath lenient_entry_path(std::string_view name);

struct WriterOptions {
  // Allows ZIP64 fields for entries of 4 GiB or more. Without it such an
  // entry fails with "Large file option has not been set". Archives with
  // more than 65535 entries or past 4 GiB get ZIP64 end records either way.
  bool large_files = true;
  int level = -1;  // zlib level; -1 is zlib's default
};

struct EntryOptions {
  std::int64_t mtime = 0;                  // Unix seconds, stored as DOS time in UTC
  Method method = kDeflate;                // kDeflate or kStored
  std::optional<std::uint32_t> unix_mode;  // default 0644 for files, 0755 for folders
  // Expected size of a file entry; without it a streamed entry reserves ZIP64
  // fields when large files are allowed.
  std::optional<std::uint64_t> size_hint;
};

// One entry of a batch for Writer::add_entries, in archive order: a folder, an entry with
// no data (add_file with no bytes), a file read from disk, or a failure met while the
// batch was gathered (a folder that could not be listed, say), which ends the batch at
// its place with its text.
struct DiskEntry {
  enum class Kind { folder, empty, file, failure };
  Kind kind = Kind::file;
  std::string name;
  std::filesystem::path source;  // a file's path on disk
  EntryOptions options;
  std::string error;  // a failure's text
};

struct BatchOptions {
  // Threads that compress files ahead of the writer; 0: one per logical processor. With
  // one, the batch is written entry by entry as add_directory and add_file_from_disk do.
  std::size_t threads = 0;
  // Compressed files wait in memory for their turn up to about this many bytes; a file
  // larger than a quarter of it is compressed by the writer itself when its turn comes.
  std::uint64_t memory = 64u << 20;
};

// Writes an archive into a temporary sibling of the target (platform::AtomicFile);
// finish() renames it into place. An archive that is not finished leaves nothing
// behind.
class Writer {
 public:
  static Result<Writer> create(const std::filesystem::path& target, WriterOptions options = {});
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  ~Writer();

  // A folder entry; a final "/" is added when the name lacks one.
  Status add_directory(std::string_view name, EntryOptions options = {});
  // Starts a file entry; the data follows through write(). An open entry is
  // closed by the next add_* / begin_file or by finish().
  Status begin_file(std::string_view name, EntryOptions options = {});
  Status write(std::string_view data);
  Status end_entry();
  Status add_file(std::string_view name, std::string_view data, EntryOptions options = {});
  // Streams a file from disk; its open and read errors are the file system's texts.
  Status add_file_from_disk(std::string_view name, const std::filesystem::path& source, EntryOptions options = {});
  // The entries in order, files compressed on several threads. The archive's bytes are
  // those that add_directory and add_file_from_disk, one entry after the other, write,
  // and so is the outcome: the first entry that fails (in archive order) ends the batch
  // with its text.
  Status add_entries(std::span<const DiskEntry> entries, BatchOptions options = {});
  // Writes the central directory, flushes and renames the archive into place.
  Status finish();

  std::size_t entry_count() const;

 private:
  struct State;
  explicit Writer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Helpers shared by the reader and the writer, exposed for tests.
std::uint32_t crc32(std::span<const char> data, std::uint32_t crc = 0);
std::string cp437_to_utf8(std::string_view bytes);
std::int64_t dos_to_unix(std::uint16_t dos_date, std::uint16_t dos_time);
void unix_to_dos(std::int64_t t, std::uint16_t& dos_date, std::uint16_t& dos_time);

}  // namespace kivo::zip
