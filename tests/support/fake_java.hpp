#pragma once
// A Java runtime for tests and the runtime service that hands it out.
//
//   system_java()            - the real Java program of this machine (links resolved)
//   make_archive(entries)    - a tar.gz (or ZIP) built from a list of entries
//   fake_java_runtime(...)   - a runtime archive whose bin/java is a link to the real
//                              Java, so that the unpacked runtime really runs
//   FakeAdoptium             - the latest-release listing (the real shape, from
//                              testdata/adoptium) and the archive, on a FakeServer
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_server.hpp"

namespace kivo::test {

// The Java program on PATH with every link resolved (/usr/lib/jvm/.../bin/java).
std::filesystem::path system_java();

struct ArchiveEntry {
  enum Kind { file, folder, symlink, hardlink };
  std::string name;
  Kind kind = file;
  std::string data;  // file content
  std::string link;  // symlink or hardlink target, as stored
  unsigned mode = 0644;
};

enum class ArchiveFormat { tar_gz, zip };

std::string make_archive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format = ArchiveFormat::tar_gz);

// A runtime below `top`: top/bin/java (a link to system_java(); for the ZIP form
// top/bin/java.exe, a small file), top/release, top/bin/tool (mode 0755) and a
// legal notice linked inside the tree, as real runtimes carry them.
std::string fake_java_runtime(const std::string& top = "jdk-17.0.8+7-jre",
                              ArchiveFormat format = ArchiveFormat::tar_gz);

// Serves GET {base}/v3/assets/latest/<N>/hotspot with one release in the service's
// latest-release shape, built from a real feature-release listing (testdata's
// adoptium/versions/java20.json): the binary that matches the query's os, architecture
// and image type, its package link pointing at this server's /binaries/<name> and its
// checksum and size those of `archive`. A query that matches no binary gets [].
class FakeAdoptium {
 public:
  FakeAdoptium(FakeServer& server, std::string archive, const std::filesystem::path& feature_listing);
  // ADOPTIUM_LATEST_URL for the service table.
  std::string latest_url() const;
  // Changes what the listing publishes: a wrong checksum, none, or a listing without link.
  void publish_checksum(std::optional<std::string> checksum);
  void publish_no_link();
  void serve_archive(std::string archive);
  // Sends the archive in pieces with a pause before each (a download that takes a while).
  void slow_archive(std::size_t piece, std::chrono::milliseconds delay);
  std::string archive_sha256() const;
  // The listing requests and archive downloads seen so far.
  std::size_t listing_requests() const;
  std::size_t archive_downloads() const;

 private:
  nlohmann::json listing(const RecordedRequest& request) const;

  FakeServer& server_;
  mutable std::mutex mutex_;
  std::string archive_;
  std::optional<std::string> checksum_override_;
  bool checksum_overridden_ = false;
  bool no_link_ = false;
  std::size_t slow_piece_ = 0;
  std::chrono::milliseconds slow_delay_{0};
  nlohmann::json releases_;
};

}  // namespace kivo::test
