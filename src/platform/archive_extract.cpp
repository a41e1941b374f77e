/*
 * Unpacks an archive by passing each entry from a libarchive reader to a libarchive disk writer.
 * Before an entry is written, its name and any hard link target are mapped below the resolved root
 * by landing(), and its mode is reduced to the permission bits; copy_data() then moves the
 * content. The first failure ends the run and leaves earlier entries on disk.
 */
#include "platform/archive_extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/os_error.hpp"
#include "platform/zip.hpp"

namespace kivo::platform {
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string archive_text(archive* a) {
  // libarchive gives a null pointer when it has recorded no error text.
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "archive error";
}

// Where a stored name lands below `root`; empty when it names nothing below it.
std::string landing(const std::filesystem::path& root, const char* stored) {
  if (stored == nullptr) return {};
  auto rel = zip::lenient_entry_path(stored);
  if (rel.parts.empty()) return {};
  return rel.under(root).string();
}

Status copy_data(archive* in, archive* out) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    // Result codes fall as severity rises, so a value below ARCHIVE_WARN is a failure and a mere
    // warning lets the copy go on. The offset is passed along so that gaps in a sparse file stay
    // in place.
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return fail(archive_text(in));
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) return fail(archive_text(out));
  }
}

}  // namespace

Status extract_archive(const ScratchFile& file, const std::filesystem::path& target) {
  // Links in the folder's own path are resolved first: below it, any link met on the
  // way to an entry refuses that entry.
  std::error_code ec;
  auto root = std::filesystem::canonical(target, ec);
  if (ec) return fail(os_error_text(ec));
  // Reading starts at the descriptor's current position, which may be the end of the file after it
  // was written.
  if (::lseek(file.descriptor(), 0, SEEK_SET) < 0) return fail(last_os_error_text());

  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return fail("out of memory");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_read_support_format_zip(in.get());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_fd(in.get(), file.descriptor(), 65536) != ARCHIVE_OK) return fail(archive_text(in.get()));

  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return fail(archive_text(in.get()));

    std::string path = landing(root, archive_entry_pathname(entry));
    // Covers entries such as "./" that name the root itself. The next header call skips their
    // unread data.
    if (path.empty()) continue;
    const char* hardlink = archive_entry_hardlink(entry);
    auto type = archive_entry_filetype(entry);
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) continue;
    archive_entry_set_pathname(entry, path.c_str());
    if (hardlink != nullptr) {
      // An archive stores a hard link's target as an entry name, so it needs the same mapping to
      // point to where that entry was written.
      std::string to = landing(root, hardlink);
      if (to.empty()) continue;
      archive_entry_set_hardlink(entry, to.c_str());
    }
    // Drops the set-id and sticky bits: 04755 becomes 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return fail(archive_text(out.get()));
    if (archive_entry_size(entry) > 0 && hardlink == nullptr) {
      if (auto s = copy_data(in.get(), out.get()); !s) return s;
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return fail(archive_text(out.get()));
  }
  // Closing carries out work libarchive has put off, such as the final modes of folders, so it can
  // still fail.
  if (archive_write_close(out.get()) < ARCHIVE_WARN) return fail(archive_text(out.get()));
  return {};
}

}  // namespace kivo::platform
