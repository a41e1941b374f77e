/*
 * Builds Java runtime archives in memory with libarchive and serves one behind a release listing.
 * A runtime is a list of entries that make_archive turns into bytes. The fake service has two
 * handlers: the listing takes the matching binary from a recorded release and rewrites its link,
 * size and checksum for the archive held at that moment, and the link leads to the second handler,
 * which sends the archive. Tests may change what is published between requests, so the setters and
 * handlers share a mutex; the recorded release is read once and then left unchanged.
 */
#include "support/fake_java.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "core/digest.hpp"

namespace kivo::test {
namespace {

// Splits a query into raw pairs, with no percent-decoding. "os=linux&jre" gives "linux" for os and
// "" for jre; when a key comes twice, the later value stays.
std::map<std::string, std::string> query_values(std::string_view query) {
  std::map<std::string, std::string> values;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    values[std::string(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return values;
}

}  // namespace

// Takes the first match in PATH order and throws when there is none. An unset PATH counts as
// /usr/bin.
std::filesystem::path system_java() {
  const char* path = ::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin";
  while (true) {
    auto colon = rest.find(':');
    std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / "java";
    std::error_code ec;
    // The check follows links, so a linked java counts, and the error code turns a missing or
    // unreadable folder into "no match" where the other overload would throw.
    if (std::filesystem::is_regular_file(candidate, ec)) return std::filesystem::canonical(candidate);
    // The last folder has no colon after it; substr has then already taken all that was left.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  throw std::runtime_error("no java on PATH");
}

std::string make_archive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format) {
  std::unique_ptr<archive, int (*)(archive*)> out(archive_write_new(), archive_write_free);
  if (format == ArchiveFormat::tar_gz) {
    archive_write_add_filter_gzip(out.get());
    archive_write_set_format_pax_restricted(out.get());
  } else {
    archive_write_set_format_zip(out.get());
  }
  std::string bytes;
  // libarchive hands over its output block by block. Returning the full length says that the block
  // was taken; a smaller count would not.
  auto on_write = [](archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(data)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
  };
  // A last-block size of 1 turns padding off, so no filler bytes follow the end of the archive.
  archive_write_set_bytes_in_last_block(out.get(), 1);
  if (archive_write_open(out.get(), &bytes, nullptr, on_write, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(out.get()));
  }
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    // One fixed time for all entries keeps the clock out of their headers.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.kind) {
      case ArchiveEntry::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The size must be known before the header is written, because a tar header stores it
        // ahead of the content.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        break;
      case ArchiveEntry::folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case ArchiveEntry::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.link.c_str());
        break;
      case ArchiveEntry::hardlink:
        // A hard link is stored as a regular file that names another entry. It carries no content,
        // so `data` is not used for it.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.link.c_str());
        break;
    }
    if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK) {
      throw std::runtime_error(archive_error_string(out.get()));
    }
    if (e.kind == ArchiveEntry::file && !e.data.empty()) {
      archive_write_data(out.get(), e.data.data(), e.data.size());
    }
  }
  // Closing writes the end of the archive and flushes the compressor into `bytes`; returning
  // earlier would give a cut-off archive.
  archive_write_close(out.get());
  return bytes;
}

std::string fake_java_runtime(const std::string& top, ArchiveFormat format) {
  // Folders come before what lies in them, so a reader that unpacks in order finds each parent in
  // place. The desktop notice's "../java.base/LICENSE" is relative to its own folder and leads to
  // top/legal/java.base/LICENSE.
  std::vector<ArchiveEntry> entries{
      {.name = top + "/", .kind = ArchiveEntry::folder, .mode = 0755},
      {.name = top + "/bin/", .kind = ArchiveEntry::folder, .mode = 0755},
      {.name = top + "/release", .data = "JAVA_VERSION=\"17.0.8\"\n"},
      {.name = top + "/bin/tool", .data = "#!/bin/sh\necho tool\n", .mode = 0755},
      {.name = top + "/legal/", .kind = ArchiveEntry::folder, .mode = 0755},
      {.name = top + "/legal/java.base/", .kind = ArchiveEntry::folder, .mode = 0755},
      {.name = top + "/legal/java.base/LICENSE", .data = "license\n"},
      {.name = top + "/legal/java.desktop/", .kind = ArchiveEntry::folder, .mode = 0755},
      {.name = top + "/legal/java.desktop/LICENSE", .kind = ArchiveEntry::symlink, .link = "../java.base/LICENSE"},
  };
  // Only the tar form looks for a real Java, so it throws on a machine without one; the ZIP form
  // does not need it. The tar form's link is absolute and leads out of the unpacked tree.
  if (format == ArchiveFormat::zip) {
    entries.push_back({.name = top + "/bin/java.exe", .data = "MZ not really a program", .mode = 0755});
  } else {
    entries.push_back({.name = top + "/bin/java", .kind = ArchiveEntry::symlink, .link = system_java().string()});
  }
  return make_archive(entries, format);
}

// A listing that can't be read or parsed throws before any handler is registered. The handlers
// keep `this`, so the object has to live as long as the server may still call them.
FakeAdoptium::FakeAdoptium(FakeServer& server, std::string archive, const std::filesystem::path& feature_listing)
    : server_(server), archive_(std::move(archive)) {
  std::ifstream in(feature_listing);
  if (!in) throw std::runtime_error("cannot read " + feature_listing.string());
  releases_ = nlohmann::json::parse(in);
  server_.on_prefix("GET", "/v3/assets/latest/", [this](const RecordedRequest& r) { return Reply::json(listing(r)); });
  server_.on_prefix("GET", "/binaries/", [this](const RecordedRequest&) {
    std::lock_guard lock(mutex_);
    auto reply = Reply::bytes(archive_);
    // A piece size of 0, the starting value, leaves the reply unslowed.
    if (slow_piece_ > 0) reply.slow(slow_piece_, slow_delay_);
    return reply;
  });
}

std::string FakeAdoptium::latest_url() const {
  return server_.url("/v3/assets/latest");
}

// Two fields keep three cases apart: no override publishes the archive's real digest, an override
// with a value publishes that value, and an override with nullopt leaves the checksum out. The
// optional alone could not tell the first case from the last.
void FakeAdoptium::publish_checksum(std::optional<std::string> checksum) {
  std::lock_guard lock(mutex_);
  checksum_override_ = std::move(checksum);
  checksum_overridden_ = true;
}

void FakeAdoptium::publish_no_link() {
  std::lock_guard lock(mutex_);
  no_link_ = true;
}

// Size and checksum are worked out for each listing request. A listing fetched before this call
// therefore still describes the old archive, while a download after it gets the new one.
void FakeAdoptium::serve_archive(std::string archive) {
  std::lock_guard lock(mutex_);
  archive_ = std::move(archive);
}

void FakeAdoptium::slow_archive(std::size_t piece, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  slow_piece_ = piece;
  slow_delay_ = delay;
}

std::string FakeAdoptium::archive_sha256() const {
  std::lock_guard lock(mutex_);
  return digest_hex(DigestKind::sha256, archive_);
}

std::size_t FakeAdoptium::listing_requests() const {
  std::size_t n = 0;
  // rfind with position 0 can match only at the start, so this is a prefix test. The count comes
  // from the server's own record of requests and needs no counter here.
  for (const auto& r : server_.requests()) n += r.path.rfind("/v3/assets/latest/", 0) == 0 ? 1 : 0;
  return n;
}

std::size_t FakeAdoptium::archive_downloads() const {
  std::size_t n = 0;
  for (const auto& r : server_.requests()) n += r.path.rfind("/binaries/", 0) == 0 ? 1 : 0;
  return n;
}

nlohmann::json FakeAdoptium::listing(const RecordedRequest& request) const {
  auto q = query_values(request.query);
  std::lock_guard lock(mutex_);
  const auto& release = releases_.at(0);
  // `binary` is a copy, so the changes below go into this reply only and the recorded release
  // stays as it was for the next request.
  for (auto binary : release.at("binaries")) {
    // Both sides fall back to "", so a parameter missing from the query matches only a binary that
    // lacks the field or has it empty.
    if (binary.value("os", "") != q["os"] || binary.value("architecture", "") != q["architecture"] ||
        binary.value("image_type", "") != q["image_type"] || binary.value("heap_size", "") != q["heap_size"]) {
      continue;
    }
    auto& package = binary["package"];
    std::string name = package.value("name", "runtime");
    if (no_link_) {
      package.erase("link");
    } else {
      package["link"] = server_.url("/binaries/" + name);
    }
    package["size"] = archive_.size();
    // The digest is taken directly and not through archive_sha256(), which would lock the mutex
    // already held here.
    std::string sha = digest_hex(DigestKind::sha256, archive_);
    if (!checksum_overridden_) {
      package["checksum"] = sha;
    } else if (checksum_override_) {
      package["checksum"] = *checksum_override_;
    } else {
      package.erase("checksum");
    }
    // The first match ends the search, so the reply holds one release at most.
    return nlohmann::json::array({{{"binary", binary},
                                   {"release_link", release.value("release_link", "")},
                                   {"release_name", release.value("release_name", "")},
                                   {"vendor", release.value("vendor", "eclipse")},
                                   {"version", release.value("version_data", nlohmann::json::object())}}});
  }
  return nlohmann::json::array();
}

}  // namespace kivo::test
