// A small front end to the launcher's ZIP code for cross-checks and benchmarks.
//
//   kivo-zip pack <folder> <archive> [--stored] [--no-large-files]
//       writes the folder the way an export does: depth first, names in byte
//       order, a folder entry before its contents.
//   kivo-zip test <archive>
//       reads and checks every entry, writing nothing.
//   kivo-zip unpack <archive> <folder>
//       extracts every entry through the strict entry-name check; refused
//       names are listed on stderr and make the exit status 3.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/zip.hpp"

namespace fs = std::filesystem;
namespace zip = kivo::zip;

namespace {

// Packs, checks or extracts an archive, with main choosing the command and each command returning
// the exit status. Packing walks the folder recursively into one shared Writer, which must be
// finished after the walk. Testing and unpacking open a Reader and call check_entries before they
// go through the entries by index. Failures travel up as status values and are printed on stderr
// by the command.
kivo::Status pack_folder(zip::Writer& w, const fs::path& root, const fs::path& folder, const zip::EntryOptions& eo) {
  std::vector<fs::directory_entry> items;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) items.push_back(item);
  if (ec) return kivo::fail(ec.message());
  // directory_iterator gives no fixed order, so the sort is what makes the entry order repeatable.
  // Bytes are compared, so "B" comes before "a".
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  for (const auto& item : items) {
    // Names are relative to the root of the whole walk, not to the current folder: with root /w,
    // the item /w/a/b.txt becomes "a/b.txt". generic_string gives the forward slashes that ZIP
    // names use.
    std::string name = fs::relative(item.path(), root).generic_string();
    if (item.is_directory()) {
      if (auto st = w.add_directory(name, eo); !st) return st;
      if (auto st = pack_folder(w, root, item.path(), eo); !st) return st;
    } else if (item.is_regular_file()) {
      if (auto st = w.add_file_from_disk(name, item.path(), eo); !st) return st;
    }
  }
  return {};
}

int pack(int argc, char** argv) {
  zip::WriterOptions wo;
  // The time is taken once, so every entry of a run carries the same stamp.
  zip::EntryOptions eo{.mtime = static_cast<std::int64_t>(std::time(nullptr))};
  // Options start after the program name, command, folder and archive. An unknown option is
  // ignored.
  for (int i = 4; i < argc; ++i) {
    std::string opt = argv[i];
    if (opt == "--stored") eo.method = zip::kStored;
    if (opt == "--no-large-files") wo.large_files = false;
  }
  auto w = zip::Writer::create(argv[3], wo);
  if (!w) {
    std::fprintf(stderr, "%s\n", w.error().c_str());
    return 1;
  }
  // Root and folder start out equal, so the packed folder gets no entry of its own.
  auto st = pack_folder(*w, argv[2], argv[2], eo);
  if (st) st = w->finish();
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().c_str());
    return 1;
  }
  return 0;
}

int unpack(const fs::path& archive, const fs::path& out) {
  auto reader = zip::Reader::open(archive);
  if (!reader) {
    std::fprintf(stderr, "%s\n", reader.error().c_str());
    return 1;
  }
  if (auto st = reader->check_entries(); !st) {
    std::fprintf(stderr, "%s\n", st.error().c_str());
    return 1;
  }
  int status = 0;
  for (std::size_t i = 0; i < reader->size(); ++i) {
    auto path = zip::safe_entry_path(reader->entry(i).name);
    if (!path) {
      std::fprintf(stderr, "%s\n", path.error().c_str());
      // A refused name doesn't stop the loop; later entries are still extracted. A failed
      // extraction, in contrast, returns 1 at once, even after a refusal.
      status = 3;
      continue;
    }
    fs::path target = path->under(out);
    std::error_code ec;
    if (path->is_dir) {
      fs::create_directories(target, ec);
      continue;
    }
    // An archive may hold a file without an entry for its folder, so the parents are made here
    // too.
    fs::create_directories(target.parent_path(), ec);
    if (auto st = reader->extract_file(i, target); !st) {
      std::fprintf(stderr, "%s: %s\n", reader->entry(i).name.c_str(), st.error().c_str());
      return 1;
    }
  }
  return status;
}

int test(const fs::path& archive) {
  auto reader = zip::Reader::open(archive);
  if (!reader) {
    std::fprintf(stderr, "%s\n", reader.error().c_str());
    return 1;
  }
  auto st = reader->check_entries();
  for (std::size_t i = 0; st && i < reader->size(); ++i) {
    // The callback drops each piece and reports success, so a failure can come only from the
    // reading itself. The loop condition then stops at the first bad entry.
    st = reader->read_to(i, [](std::span<const char>) -> kivo::Status { return {}; });
    if (!st) st = kivo::fail(reader->entry(i).name + ": " + st.error());
  }
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().c_str());
    return 1;
  }
  std::printf("%zu entries ok\n", reader->size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "pack" && argc >= 4) return pack(argc, argv);
  if (cmd == "test" && argc == 3) return test(argv[2]);
  if (cmd == "unpack" && argc == 4) return unpack(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: kivo-zip pack <folder> <archive> [--stored] [--no-large-files]\n"
               "       kivo-zip test <archive>\n"
               "       kivo-zip unpack <archive> <folder>\n");
  return 2;
}
