// The writer: what it writes reads back through our reader and passes the
// checks of unzip, 7z and Python's zipfile.
#include <fcntl.h>
#include <unistd.h>

#include "zip_fixture.hpp"

using namespace ziptest;
namespace zip = kivo::zip;

namespace {

class Writer : public ZipTest {};

constexpr std::int64_t kTime = 1700000000;  // 2023-11-14 22:13:20 UTC

// Writes the sample folder the way an export does: folders before their
// contents, files from disk, plus one entry from memory and one streamed
// without a size.
void write_sample(const fs::path& out, const fs::path& src, zip::WriterOptions wo = {},
                  zip::Method method = zip::kDeflate) {
  auto w = zip::Writer::create(out, wo);
  ASSERT_TRUE(w) << w.error();
  zip::EntryOptions eo{.mtime = kTime, .method = method};
  ASSERT_TRUE(w->add_file("instance.json", "{\n  \"name\": \"Мой мир\"\n}", eo));
  ASSERT_TRUE(w->add_directory("dir", eo));
  ASSERT_TRUE(w->add_directory("dir/sub/", eo));
  for (const auto& [name, data] : sample_files()) {
    auto st = w->add_file_from_disk(name, src / name, eo);
    ASSERT_TRUE(st) << st.error();
  }
  ASSERT_TRUE(w->begin_file("streamed.txt", eo));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(w->write(text_bytes(1000, static_cast<std::uint32_t>(i))));
  auto st = w->finish();
  ASSERT_TRUE(st) << st.error();
}

std::string streamed_text() {
  std::string s;
  for (int i = 0; i < 100; ++i) s += text_bytes(1000, static_cast<std::uint32_t>(i));
  return s;
}

TEST_F(Writer, ReadsBackInTheGivenOrder) {
  write_tree(dir() / "src", sample_files());
  fs::path out = dir() / "out.zip";
  write_sample(out, dir() / "src");
  auto reader = zip::Reader::open(out);
  ASSERT_TRUE(reader) << reader.error();
  std::vector<std::string> names;
  for (const auto& e : reader->entries()) names.push_back(e.name);
  std::vector<std::string> expected = {"instance.json", "dir/", "dir/sub/"};
  for (const auto& [name, data] : sample_files()) expected.push_back(name);
  expected.push_back("streamed.txt");
  EXPECT_EQ(names, expected);
  expect_contents(*reader, sample_files());
  EXPECT_EQ(*reader->read("streamed.txt"), streamed_text());
  EXPECT_EQ(*reader->read_text("instance.json"), "{\n  \"name\": \"Мой мир\"\n}");
  for (const auto& e : reader->entries()) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.method, zip::kDeflate);
    EXPECT_EQ(e.modified(), kTime);
    EXPECT_EQ((e.flags & 0x0800) != 0, e.name == "dir/файл.txt");
    EXPECT_EQ(e.flags & 0x0008, 0);  // sizes patched in place, no data descriptors
    EXPECT_EQ(*e.unix_mode(), e.is_dir() ? 040755u : 0100644u);
  }
  EXPECT_TRUE(reader->entry(1).is_dir());
  EXPECT_EQ(reader->entry(1).size, 0u);
}

struct ToolCheck {
  const char* tool;
  const char* command;  // {zip} is the archive
};

const ToolCheck kChecks[] = {
    {"unzip", "unzip -tq {zip}"},
    {"7z", "7z t {zip}"},
    {"python3", "python3 -m zipfile -t {zip}"},
};

void expect_tools_accept(const fs::path& archive) {
  std::string missing;
  for (const auto& c : kChecks) {
    SCOPED_TRACE(c.tool);
    if (!have_tool(c.tool)) {
      missing += std::string(" ") + c.tool;
      continue;
    }
    std::string cmd = c.command;
    cmd.replace(cmd.find("{zip}"), 5, q(archive));
    std::string log;
    EXPECT_EQ(run(cmd, &log), 0) << log;
  }
  if (!missing.empty()) GTEST_SKIP() << "missing:" << missing << " (tools/setup.sh installs them)";
}

TEST_F(Writer, ToolsAcceptOurArchives) {
  write_tree(dir() / "src", sample_files());
  struct Variant {
    const char* label;
    zip::WriterOptions options;
    zip::Method method;
  };
  const Variant variants[] = {
      {"deflate", {}, zip::kDeflate},
      {"no large files", {.large_files = false}, zip::kDeflate},
      {"stored", {}, zip::kStored},
      {"best", {.level = 9}, zip::kDeflate},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.label);
    fs::path out = dir() / "out.zip";
    write_sample(out, dir() / "src", v.options, v.method);
    expect_tools_accept(out);
  }
  // What unzip unpacks is what went in, names included.
  if (!have_tool("unzip")) return;
  fs::path unpacked = dir() / "unpacked";
  std::string log;
  ASSERT_EQ(run("unzip -q " + q(dir() / "out.zip") + " -d " + q(unpacked), &log), 0) << log;
  for (const auto& [name, data] : sample_files()) EXPECT_TRUE(slurp(unpacked / name) == data) << name;
  EXPECT_EQ(slurp(unpacked / "streamed.txt"), streamed_text());
}

TEST_F(Writer, ManyEntriesGetZip64EndRecords) {
  fs::path out = dir() / "many.zip";
  const std::size_t count = 70000;
  {
    auto w = zip::Writer::create(out);
    ASSERT_TRUE(w);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_TRUE(w->add_file("f/" + std::to_string(i), std::to_string(i * 7)));
    }
    ASSERT_TRUE(w->finish());
  }
  auto reader = zip::Reader::open(out);
  ASSERT_TRUE(reader) << reader.error();
  ASSERT_EQ(reader->size(), count);
  EXPECT_EQ(*reader->read(69999), std::to_string(69999 * 7));
  for (const auto& c : kChecks) {
    if (std::string(c.tool) == "7z" || !have_tool(c.tool)) continue;  // 7z lists 70000 names slowly
    std::string cmd = c.command;
    cmd.replace(cmd.find("{zip}"), 5, q(out));
    std::string log;
    EXPECT_EQ(run(cmd, &log), 0) << c.tool << ": " << log;
  }
}

TEST_F(Writer, RefusesFilesOf4GiBWithoutLargeFiles) {
  // A sparse file one byte past 4 GiB - 1: refused before anything is written.
  fs::path big = dir() / "big.bin";
  int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 4294967296LL), 0);
  ::close(fd);
  fs::path out = dir() / "exports" / "big.zip";
  fs::create_directories(out.parent_path());
  auto w = zip::Writer::create(out, {.large_files = false});
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->add_file("small.txt", "x"));
  auto st = w->add_file_from_disk("big.bin", big);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Large file option has not been set");
  EXPECT_FALSE(w->finish());
  w = zip::Writer::create(dir() / "other.zip");  // the failed writer is dropped here
  EXPECT_TRUE(fs::is_empty(out.parent_path()));
}

TEST_F(Writer, ReplacesTheTargetOnlyWhenFinished) {
  fs::path out = dir() / "a.zip";
  spit(out, "old");
  {
    auto w = zip::Writer::create(out);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add_file("x.txt", "new"));
    EXPECT_EQ(slurp(out), "old");  // still the old file while writing
  }
  // Abandoned: the old file stays, no temporary file is left.
  EXPECT_EQ(slurp(out), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
  {
    auto w = zip::Writer::create(out);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add_file("x.txt", "new"));
    ASSERT_TRUE(w->finish());
  }
  auto reader = zip::Reader::open(out);
  ASSERT_TRUE(reader);
  EXPECT_EQ(*reader->read("x.txt"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

TEST_F(Writer, ReportsFileSystemErrors) {
  auto w = zip::Writer::create(dir() / "missing" / "a.zip");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), "No such file or directory (os error 2)");
  auto ok = zip::Writer::create(dir() / "a.zip");
  ASSERT_TRUE(ok);
  auto st = ok->add_file_from_disk("x", dir() / "nope.txt");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(ok->begin_file(""));
}

// A batch gives the bytes that adding its entries one by one gives, for any number of
// threads and with files both held in memory and left to the writer (a small memory
// bound: files past 16 KiB are compressed by the writer itself, as the big ones of an
// export are); and the first entry that fails in archive order ends it with its text.
TEST_F(Writer, BatchesWriteTheBytesOfOneEntryAfterTheOther) {
  std::map<std::string, std::string> files = sample_files();
  for (std::uint32_t i = 0; i < 40; ++i) {
    files["many/" + std::to_string(i) + ".txt"] = text_bytes(50 + 900 * i, 100 + i);
    files["many/" + std::to_string(i) + ".bin"] = random_bytes(40 * i, 200 + i);
  }
  files["empty.txt"] = "";
  write_tree(dir() / "src", files);
  const zip::EntryOptions eo{.mtime = kTime};
  std::vector<zip::DiskEntry> entries = {{.kind = zip::DiskEntry::Kind::folder, .name = "top/", .options = eo},
                                         {.kind = zip::DiskEntry::Kind::empty, .name = "top/many/", .options = eo}};
  for (const auto& [name, data] : files) {
    entries.push_back(
        {.kind = zip::DiskEntry::Kind::file, .name = "top/" + name, .source = dir() / "src" / name, .options = eo});
  }
  entries.push_back({.kind = zip::DiskEntry::Kind::file,
                     .name = "stored.bin",
                     .source = dir() / "src" / "random.bin",
                     .options = {.mtime = kTime, .method = zip::kStored}});

  struct Case {
    const char* what;
    std::size_t threads;
    std::uint64_t memory;
  };
  const Case cases[] = {{"one thread", 1, 64u << 20},
                        {"four threads", 4, 64u << 20},
                        {"four threads, small memory", 4, 64u << 10},
                        {"sixteen threads, tiny memory", 16, 1}};
  std::string reference;
  for (const Case& c : cases) {
    const fs::path out = dir() / (std::string(c.what) + ".zip");
    auto w = zip::Writer::create(out);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add_file("first.txt", "in memory", eo));
    auto st = w->add_entries(entries, {.threads = c.threads, .memory = c.memory});
    ASSERT_TRUE(st) << c.what << ": " << st.error();
    ASSERT_TRUE(w->finish());
    if (reference.empty()) {
      reference = slurp(out);
      auto reader = zip::Reader::open(out);
      ASSERT_TRUE(reader);
      for (const auto& [name, data] : files) EXPECT_EQ(*reader->read("top/" + name), data) << name;
    } else {
      EXPECT_TRUE(slurp(out) == reference) << c.what << ": the archive's bytes differ";
    }
  }

  // Failures: a missing file and a failure gathered with the batch, each after entries
  // that succeed and before others; the archive is never placed.
  for (const Case& c : cases) {
    std::vector<zip::DiskEntry> missing(entries.begin(), entries.begin() + 30);
    missing.push_back({.kind = zip::DiskEntry::Kind::file, .name = "gone", .source = dir() / "nope", .options = eo});
    missing.insert(missing.end(), entries.begin() + 30, entries.end());
    std::vector<zip::DiskEntry> gathered(entries.begin(), entries.begin() + 50);
    gathered.push_back({.kind = zip::DiskEntry::Kind::failure, .error = "Permission denied (os error 13)"});
    for (const auto& [batch, text] : {std::pair{&missing, "No such file or directory (os error 2)"},
                                      std::pair{&gathered, "Permission denied (os error 13)"}}) {
      const fs::path out = dir() / "failed.zip";
      auto w = zip::Writer::create(out);
      ASSERT_TRUE(w);
      auto st = w->add_entries(*batch, {.threads = c.threads, .memory = c.memory});
      ASSERT_FALSE(st) << c.what;
      EXPECT_EQ(st.error(), text) << c.what;
    }
    EXPECT_FALSE(fs::exists(dir() / "failed.zip")) << c.what;
  }
}

}  // namespace
