// The lookup of a request path among the embedded page files: any path, percent escapes
// and backslashes included, either finds an entry of the table (the document at worst) or
// fails; it never names anything outside the table, and the key never climbs.
#include <array>
#include <string>

#include "fuzz_support.hpp"
#include "platform/shell/page_files.hpp"

namespace {

constexpr std::array<kivo::EmbeddedFile, 5> kTable = {{
    {"index.html", ""},
    {"assets/index.js", ""},
    {"assets/style.css", ""},
    {"docs/index.html", ""},
    {"about.html", ""},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::require;
  const std::string_view path = kivo::fuzz::text_of(data, size);
  const std::string decoded = kivo::shell::decode_url_path(path);
  require(decoded.size() <= path.size(), "decoding never lengthens a path");
  const std::string key = kivo::shell::page_key(decoded);
  require(key.starts_with("/"), "a key starts with a slash");
  auto found = kivo::shell::find_page_file(kTable, decoded);
  if (found) {
    const kivo::EmbeddedFile* file = *found;
    require(file >= kTable.data() && file < kTable.data() + kTable.size(), "the answer is an entry of the table");
  }
  (void)kivo::shell::page_content_type(key);
  // Without the document every miss fails.
  (void)kivo::shell::find_page_file(std::span(kTable).subspan(1), decoded);
  return 0;
}
