#pragma once
// The page files compiled into the binary. The table is generated at build time
// from ui/dist by tools/embed; every file is stored Brotli-compressed.
#include <span>
#include <string_view>

namespace kivo {

struct EmbeddedFile {
  std::string_view path;    // relative to the page root, "/" separated, e.g. "assets/index.js"
  std::string_view brotli;  // the file's bytes, Brotli-compressed
};

std::span<const EmbeddedFile> embedded_page_files();

}  // namespace kivo
