#pragma once
// Which file a path reaches, links followed: two paths to the same file (a folder
// reached again through a link, say) have the same identity.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kivo::platform {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// None when the path cannot be reached.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace kivo::platform
