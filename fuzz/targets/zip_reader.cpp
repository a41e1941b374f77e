// Any bytes as a ZIP archive (installer and native jars, imports, runtime archives):
// opening, the entry checks and reading every entry, whatever its method (Deflate64
// included), either succeed or fail with a text; no entry ever yields more than it
// declares, and the names pass the path rules without escaping their folder.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.hpp"
#include "platform/zip.hpp"

namespace {

using kivo::fuzz::require;

constexpr std::uint64_t kReadLimit = 8u << 20;

void check_names(const kivo::zip::Entry& e) {
  if (auto strict = kivo::zip::safe_entry_path(e.name)) {
    for (const std::string& part : strict->parts) {
      require(!part.empty() && part != "." && part != ".." && part.find_first_of("/\\:") == std::string::npos &&
                  part.find('\0') == std::string::npos,
              "a safe entry path is made of plain parts");
    }
  }
  auto lenient = kivo::zip::lenient_entry_path(e.name);
  for (const std::string& part : lenient.parts) {
    require(!part.empty() && part != ".." && part.find_first_of("/\\:") == std::string::npos,
            "a lenient entry path drops whatever could climb");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader works on a file: the input goes into one in memory.
  const int fd = ::memfd_create("zip", MFD_CLOEXEC);
  if (fd < 0) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  auto reader = kivo::zip::Reader::open(path);
  if (reader) {
    (void)reader->check_entries();
    for (std::size_t i = 0; i < reader->size(); ++i) {
      const kivo::zip::Entry& e = reader->entry(i);
      check_names(e);
      // An entry that declares gigabytes is read only so far: a run is about the
      // decoders, not about the time they take for a big declared size.
      auto stream = reader->open_entry(i);
      if (!stream) continue;
      std::uint64_t produced = 0;
      char buf[65536];
      bool whole = false;
      while (produced < kReadLimit) {
        auto n = (*stream)->read(std::span<char>(buf, sizeof buf));
        if (!n) break;
        if (*n == 0) {
          whole = true;
          break;
        }
        produced += *n;
        require(produced <= e.size, "an entry yields at most its declared size");
      }
      if (whole) require(produced == e.size, "a whole entry has its declared size");
    }
    if (reader->size() > 0 && reader->entry(0).size <= kReadLimit) (void)reader->read(reader->entry(0).name);
  }
  ::close(fd);
  return 0;
}
