/*
 * Takes a file's identity from the device and inode numbers stat reports.
 */
#include "platform/file_identity.hpp"

#include <sys/stat.h>

namespace kivo::platform {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links, so a dangling one gives none too.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace kivo::platform
