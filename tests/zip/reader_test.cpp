// The reader against archives made by the real tools (zip, 7z, Python's
// zipfile) for every method, and against hand-made damaged archives.
#include <lzma.h>
#include <zstd.h>

#include <functional>
#include <thread>

#include "zip_fixture.hpp"

using namespace ziptest;
namespace zip = kivo::zip;

namespace {

// Puts the ZIP reader through archives of three kinds: ones made by command-line tools from a
// sample folder, ones assembled in memory from raw entries, and ones whose bytes are altered
// afterwards. The fixture writes the sample tree under the test's own folder; a test then places
// an archive beside it, opens it by path and pulls entries out whole, through a sink, as a stream
// or into a file. Calls return either a value or an error text, so a result is asserted before it
// is dereferenced, and many tests compare the text itself. Tests and cases whose tool is absent
// are skipped.
class Reader : public ZipTest {
 protected:
  fs::path src() const { return dir() / "src"; }
  void SetUp() override {
    ZipTest::SetUp();
    write_tree(src(), sample_files());
  }
};

// One row of kToolCases. The label also becomes the archive's file name, so labels must be unique:
// zip and 7z add to an archive that already exists instead of starting a new one.
struct ToolCase {
  const char* label;
  const char* tool;      // must be on PATH
  const char* command;   // run in the source folder; {out} is the archive
  std::uint16_t method;  // the method the entries of a.txt must use
};

// Replaces the first "{out}" (five characters) with the path as q() gives it. The command must
// contain the placeholder; without it find() yields npos and replace() throws std::out_of_range.
std::string with_out(std::string cmd, const fs::path& out) {
  auto at = cmd.find("{out}");
  cmd.replace(at, 5, q(out));
  return cmd;
}

// The Python rows pass a whole program to -c: the \n escapes become real line breaks inside the
// shell's double quotes, so the program itself uses only single quotes, and {out} arrives as
// sys.argv[1]. force_zip64 gives even tiny entries ZIP64 size fields.
const ToolCase kToolCases[] = {
    {"zip_deflate", "zip", "zip -q -r {out} .", zip::kDeflate},
    {"zip_stored", "zip", "zip -q -0 -r {out} .", zip::kStored},
    {"zip_bzip2", "zip", "zip -q -Z bzip2 -r {out} .", zip::kBzip2},
    {"7z_deflate64", "7z", "7z a -tzip -mm=Deflate64 {out} . >/dev/null", zip::kDeflate64},
    {"7z_deflate64_fast", "7z", "7z a -tzip -mm=Deflate64 -mx=1 {out} . >/dev/null", zip::kDeflate64},
    {"7z_bzip2", "7z", "7z a -tzip -mm=BZip2 {out} . >/dev/null", zip::kBzip2},
    {"7z_lzma", "7z", "7z a -tzip -mm=LZMA {out} . >/dev/null", zip::kLzma},
    {"7z_lzma_eos", "7z", "7z a -tzip -mm=LZMA:eos {out} . >/dev/null", zip::kLzma},
    {"python_lzma", "python3",
     "python3 -c \"import zipfile,os,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_LZMA)\n"
     "for d,_,fs in os.walk('.'):\n for f in fs: z.write(os.path.join(d,f))\nz.close()\" {out}",
     zip::kLzma},
    {"python_bzip2", "python3",
     "python3 -c \"import zipfile,os,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_BZIP2)\n"
     "for d,_,fs in os.walk('.'):\n for f in fs: z.write(os.path.join(d,f))\nz.close()\" {out}",
     zip::kBzip2},
    {"python_zip64", "python3",
     "python3 -c \"import zipfile,os,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
     "for d,_,fs in os.walk('.'):\n for f in fs:\n  p=os.path.join(d,f)\n"
     "  with open(p,'rb') as i, z.open(os.path.relpath(p),'w',force_zip64=True) as o: o.write(i.read())\n"
     "z.close()\" {out}",
     zip::kDeflate},
};

// Runs every row whose tool is installed and reports the absent ones together at the end, so one
// missing tool does not hide the results of the others.
TEST_F(Reader, ReadsArchivesOfTheRealTools) {
  const auto files = sample_files();
  std::string missing;
  for (const auto& c : kToolCases) {
    SCOPED_TRACE(c.label);
    if (!have_tool(c.tool)) {
      missing += std::string(" ") + c.label;
      continue;
    }
    fs::path out = dir() / (std::string(c.label) + ".zip");
    std::string log;
    // Running inside the source folder keeps the stored names relative to it. The archive is
    // written one level up, outside that folder, so the recursive tools do not pack their own
    // output.
    ASSERT_EQ(run("cd " + q(src()) + " && " + with_out(c.command, out), &log), 0) << log;
    auto reader = zip::Reader::open(out);
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_TRUE(reader->check_entries()) << reader->check_entries().error();
    auto index = reader->find("a.txt");
    // Packing "." may leave a "./" in front of the names, so both spellings are tried; the prefix
    // found here is then expected on all the sample files.
    if (!index) index = reader->find("./a.txt");
    ASSERT_TRUE(index);
    // Makes sure the row really exercises its codec. Only a.txt is held to the method, since a
    // tool may store an entry that compression would not shrink.
    EXPECT_EQ(reader->entry(*index).method, c.method);
    std::string prefix = reader->entry(*index).name.starts_with("./") ? "./" : "";
    expect_contents(*reader, files, prefix);
    // The non-ASCII name comes out as UTF-8 whatever the tool's flags.
    EXPECT_TRUE(reader->find(prefix + "dir/файл.txt"));
  }
  // Skipping comes last because GTEST_SKIP returns from the test; inside the loop it would drop
  // the remaining rows.
  if (!missing.empty()) GTEST_SKIP() << "tool missing for:" << missing << " (tools/setup.sh installs it)";
}

TEST_F(Reader, ReadsDataDescriptorsAndStreamedZip64) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip missing";
  // zip reading stdin and writing to a pipe uses data descriptors and ZIP64 local fields.
  std::string data = text_bytes(50000, 9);
  spit(dir() / "in.txt", data);
  fs::path out = dir() / "stream.zip";
  // The first "-" sends the archive to standard output, the second reads the data from standard
  // input, which also names the entry "-". Going through cat makes the output a pipe, where zip
  // cannot seek back to fill in sizes.
  ASSERT_EQ(run("zip -q - - < " + q(dir() / "in.txt") + " | cat > " + q(out)), 0);
  auto reader = zip::Reader::open(out);
  ASSERT_TRUE(reader) << reader.error();
  ASSERT_EQ(reader->size(), 1u);
  // Bit 3 of the flags says that checksum and sizes follow the data. Without this check the test
  // could pass on an ordinary archive and prove nothing about descriptors.
  EXPECT_NE(reader->entry(0).flags & 0x0008, 0);
  auto got = reader->read("-");
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(*got == data);
}

// Reads one entry through a callback. The totals show that no chunk is lost or repeated, and the
// call count shows that the entry is not gathered into a single buffer first.
TEST_F(Reader, StreamsIntoASinkInChunks) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip missing";
  fs::path out = dir() / "a.zip";
  ASSERT_EQ(run("cd " + q(src()) + " && zip -q -r " + q(out) + " ."), 0);
  auto reader = zip::Reader::open(out);
  ASSERT_TRUE(reader);
  auto index = reader->find("dir/zeros.bin");
  ASSERT_TRUE(index);
  std::size_t total = 0, calls = 0;
  auto st = reader->read_to(*index, [&](std::span<const char> chunk) -> kivo::Status {
    ++calls;
    for (char c : chunk) {
      // Returning a failure here ends read_to with this text, so a wrong byte shows up in the
      // assertion on st.
      if (c != 0) return kivo::fail("non-zero byte");
    }
    total += chunk.size();
    return {};
  });
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(total, 300000u);
  EXPECT_GT(calls, 1u);
  // A sink's error stops the read and comes back unchanged.
  auto stopped =
      reader->read_to(*index, [](std::span<const char>) -> kivo::Status { return kivo::fail("диск полон"); });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "диск полон");
}

// Compressed forms built in the test for the methods no tool writes into ZIP.
std::string zstd_compress(const std::string& data) {
  // ZSTD_compressBound gives the worst-case size, so one call has room enough; the string is then
  // cut to the bytes written.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  out.resize(n);
  return out;
}

std::string xz_compress(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  // pos is both input and output: the encoder starts writing at this offset and leaves it at the
  // end of its output, which makes it the final size. Empty input still gives a complete .xz
  // stream, which the "empty.xz" entry relies on.
  std::size_t pos = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                                    data.size(), reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()),
            LZMA_OK);
  out.resize(pos);
  return out;
}

// The ZIP form of LZMA: version, properties size, properties, raw LZMA1 data.
std::string zip_lzma(const std::string& data, bool end_marker) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  // The LZMA1EXT filter lets the caller choose whether the raw stream ends with a marker. Without
  // one, only the entry's declared size tells a decoder where to stop.
  opt.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  // The filter chain has no length of its own; the LZMA_VLI_UNKNOWN element ends it and must stay
  // last.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  // A raw encoder has no bound function here, so the buffer is half as large again plus 1024
  // bytes: 20000 random bytes, which do not shrink, get 31024.
  std::string out(data.size() + data.size() / 2 + 1024, '\0');
  std::size_t pos = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                   reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()),
            LZMA_OK);
  out.resize(pos);
  uint8_t props[5];
  // filters[0] still points to opt, so the five property bytes describe the same settings the data
  // was encoded with.
  filters[0].id = LZMA_FILTER_LZMA1;
  EXPECT_EQ(lzma_properties_encode(&filters[0], props), LZMA_OK);
  // The explicit length 4 keeps the trailing zero byte, at which a plain C string would end. 05 00
  // is the little-endian length of the properties, so the raw data starts after 4 + 5 = 9 bytes.
  return std::string("\x09\x14\x05\x00", 4) + std::string(reinterpret_cast<char*>(props), 5) + out;
}

TEST_F(Reader, ReadsLzmaWithAndWithoutEndMarker) {
  std::string a = text_bytes(150000, 13), b = random_bytes(20000, 14);
  // The fields are name, method, flags, packed data, checksum and size; the last two describe the
  // unpacked data. Flag bit 1 (0x0002) announces an end marker for LZMA, so the rows pair the flag
  // and the actual stream in matching and contradicting ways.
  std::vector<RawEntry> entries = {
      {"eos.txt", zip::kLzma, 0x0002, zip_lzma(a, true), zip::crc32(a), a.size()},
      {"no-eos.txt", zip::kLzma, 0, zip_lzma(a, false), zip::crc32(a), a.size()},
      {"no-eos.bin", zip::kLzma, 0, zip_lzma(b, false), zip::crc32(b), b.size()},
      // The flag says there is no marker, but there is one.
      {"wrong-flag.bin", zip::kLzma, 0, zip_lzma(b, true), zip::crc32(b), b.size()},
  };
  spit(dir() / "lzma.zip", build_zip(entries));
  auto reader = zip::Reader::open(dir() / "lzma.zip");
  ASSERT_TRUE(reader) << reader.error();
  expect_contents(*reader, {{"eos.txt", a}, {"no-eos.txt", a}, {"no-eos.bin", b}, {"wrong-flag.bin", b}});
}

TEST_F(Reader, ReadsZstandardAndXzEntries) {
  std::string a = text_bytes(200000, 11), b = random_bytes(30000, 12), c;
  // Two Zstandard frames back to back form one entry.
  std::string two_frames = zstd_compress(a) + zstd_compress(b);
  // For "ab.zst" the checksum and size cover both frames, 200000 + 30000 bytes. A decoder that
  // took the end of the first frame for the end of the entry would come up 30000 bytes short.
  std::vector<RawEntry> entries = {
      {"a.zst", zip::kZstd, 0, zstd_compress(a), zip::crc32(a), a.size()},
      {"b.xz", zip::kXz, 0, xz_compress(b), zip::crc32(b), b.size()},
      {"empty.xz", zip::kXz, 0, xz_compress(c), zip::crc32(c), 0},
      {"ab.zst", zip::kZstd, 0, two_frames, zip::crc32(a + b), a.size() + b.size()},
  };
  spit(dir() / "raw.zip", build_zip(entries));
  auto reader = zip::Reader::open(dir() / "raw.zip");
  ASSERT_TRUE(reader) << reader.error();
  expect_contents(*reader, {{"a.zst", a}, {"b.xz", b}, {"empty.xz", ""}, {"ab.zst", a + b}});
}

// Each case places one bad entry behind a good one and asks for three things: the expected
// complaint, no more output than declared, and a neighbour that still reads.
TEST_F(Reader, ChecksEveryEntry) {
  std::string data = text_bytes(20000, 5);
  std::string deflated = deflate_raw(data);
  const std::uint32_t crc = zip::crc32(data);
  struct Case {
    const char* label;
    RawEntry entry;
    const char* error;  // a part of the expected error text
  };
  // Each row spoils one thing and leaves the rest valid, so the error can be traced to it. "bomb"
  // and "short" keep the same stream of 20000 bytes and change only the declared size, to 1000 and
  // to 20001.
  const Case cases[] = {
      {"wrong crc", {"x.txt", zip::kDeflate, 0, deflated, crc ^ 1, data.size()}, "Invalid checksum"},
      // A declared size below the real one: never more than declared comes out.
      {"bomb", {"x.txt", zip::kDeflate, 0, deflated, crc, 1000}, "more data than its declared size"},
      {"short", {"x.txt", zip::kDeflate, 0, deflated, crc, data.size() + 1}, "ends before its declared size"},
      {"truncated", {"x.txt", zip::kDeflate, 0, deflated.substr(0, 500), crc, data.size()}, "ends too early"},
      {"garbage", {"x.txt", zip::kDeflate, 0, std::string(100, '\xff'), crc, data.size()}, "Deflate"},
      {"bad zstd", {"x.zst", zip::kZstd, 0, std::string(50, 'z'), crc, data.size()}, "Zstandard"},
      {"bad xz", {"x.xz", zip::kXz, 0, std::string(50, 'x'), crc, data.size()}, "XZ"},
      {"bad bzip2", {"x.bz2", zip::kBzip2, 0, "BZh9" + std::string(50, 'b'), crc, data.size()}, "BZip2"},
      {"unknown method", {"x.ppmd", 98, 0, deflated, crc, data.size()}, "compression method 98"},
      {"encrypted", {"x.txt", zip::kDeflate, 1, deflated, crc, data.size()}, "encrypted"},
      {"aes", {"x.txt", 99, 0, deflated, crc, data.size()}, "encrypted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The good entry gets index 0 and the bad one index 1, which is the index read below.
    spit(dir() / "bad.zip", build_zip({stored_entry("ok.txt", "fine"), c.entry}));
    auto reader = zip::Reader::open(dir() / "bad.zip");
    // Opening has to succeed even for the encrypted and unknown-method rows; these faults belong
    // to one entry and surface only when it is read.
    ASSERT_TRUE(reader) << reader.error();
    std::uint64_t delivered = 0;
    auto st = reader->read_to(1, [&](std::span<const char> chunk) -> kivo::Status {
      delivered += chunk.size();
      return {};
    });
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(c.error), std::string::npos) << st.error();
    // Bytes may reach the sink before the fault is noticed, but never past the declared size: in
    // "bomb" at most 1000 of the 20000. An entry refused up front delivers 0, which also passes.
    EXPECT_LE(delivered, c.entry.size);
    // The other entry stays readable.
    auto ok = reader->read("ok.txt");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, "fine");
  }
}

TEST_F(Reader, AcceptsADeflateStreamThatStopsAfterAFlush) {
  // Some writers end an entry with a sync flush instead of a final block; the
  // checksum still covers every byte.
  std::string data = text_bytes(50000, 6);
  z_stream z{};
  // The negative window size asks for raw Deflate without zlib's header and trailer, the form ZIP
  // stores. The zeroed z_stream makes zlib use its own allocator.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The 64 extra bytes leave room for the empty block that a sync flush appends.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_OK, not Z_STREAM_END, is the point: all input has been written out, but no final block
  // closes the stream.
  ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
  out.resize(z.total_out);
  // Frees the encoder's memory. The result is ignored because zlib reports Z_DATA_ERROR when a
  // stream is dropped unfinished, as it is here.
  deflateEnd(&z);
  spit(dir() / "flush.zip", build_zip({{"x.txt", zip::kDeflate, 0, out, zip::crc32(data), data.size()}}));
  auto reader = zip::Reader::open(dir() / "flush.zip");
  ASSERT_TRUE(reader);
  auto got = reader->read(0);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(*got == data);
}

TEST_F(Reader, ExtractsIntoPlaceWithoutLeavingTemporaryFiles) {
  std::string data = text_bytes(100000, 8);
  RawEntry bad = stored_entry("bad.txt", "damaged");
  // The data itself is intact and only the checksum is wrong, so the entry unpacks normally and
  // the failure comes at the very end, the hardest moment to leave the old file alone.
  bad.crc ^= 1;
  spit(dir() / "x.zip", build_zip({stored_entry("a.txt", data), bad}));
  auto reader = zip::Reader::open(dir() / "x.zip");
  ASSERT_TRUE(reader);
  fs::path out = dir() / "out";
  fs::create_directories(out);
  // A name as long as the file system allows still extracts.
  fs::path target = out / std::string(250, 'n');
  // The target already exists, so extraction has to replace it. With 250 of the usual 255 bytes
  // taken, a temporary name made by appending more than five characters to this one would not fit.
  spit(target, "old");
  ASSERT_TRUE(reader->extract_file(0, target));
  EXPECT_TRUE(slurp(target) == data);
  // A damaged entry leaves the old file as it was and nothing else.
  fs::path kept = out / "kept.txt";
  spit(kept, "old");
  auto st = reader->extract_file(1, kept);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Invalid checksum");
  EXPECT_EQ(slurp(kept), "old");
  // The two names are target and kept.txt; a temporary file left by either extraction would be a
  // third.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

TEST_F(Reader, StreamsOfOneReaderRunOnSeveralThreads) {
  std::vector<RawEntry> entries;
  std::map<std::string, std::string> files;
  for (int i = 0; i < 8; ++i) {
    std::string data = text_bytes(200000, static_cast<std::uint32_t>(100 + i));
    std::string name = "f" + std::to_string(i);
    entries.push_back({name, zip::kDeflate, 0, deflate_raw(data), zip::crc32(data), data.size()});
    files[name] = data;
  }
  spit(dir() / "mt.zip", build_zip(entries));
  auto reader = zip::Reader::open(dir() / "mt.zip");
  ASSERT_TRUE(reader);
  // Sized before the threads start, so each one writes only its own element and the vector never
  // reallocates; no lock is needed.
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 8; ++i) {
    // i is captured by value because the loop changes it while threads are running. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      auto r = reader->read(i);
      // A failure is stored as its text, so it shows up as a mismatch in the comparison after the
      // join; no assertion runs inside a thread.
      got[i] = r ? *r : r.error();
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < 8; ++i) EXPECT_TRUE(got[i] == files["f" + std::to_string(i)]) << i;
}

// The 11 bytes fit into one 64-byte read, so the stream has to verify the checksum before
// returning them. Handing over 11 bytes first and failing on the next call would break the first
// assertion.
TEST_F(Reader, ChecksumErrorIsExactAndComesBeforeTheLastBytes) {
  std::string data = "hello world";
  RawEntry e = stored_entry("x.txt", data);
  e.crc ^= 0x10;
  spit(dir() / "crc.zip", build_zip({e}));
  auto reader = zip::Reader::open(dir() / "crc.zip");
  ASSERT_TRUE(reader);
  auto stream = reader->open_entry(0);
  ASSERT_TRUE(stream);
  char buf[64];
  auto n = (*stream)->read(buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "Invalid checksum");
  EXPECT_FALSE((*stream)->read(buf));  // and stays failed
}

// Damage is framed with the entry's name; an archive that can no longer be read (here it
// shrinks under an open stream) gives the system's "i/o error" as it stands.
TEST_F(Reader, AReadFailureOfTheArchiveIsNotReportedAsDamage) {
  // Random data does not compress, so each archive stays near 300000 bytes and far more than one
  // buffer is still unread when the file is cut.
  const std::string data = random_bytes(300000, 11);
  struct Case {
    const char* label;
    std::function<bool(const fs::path&)> make;
  };
  auto by_writer = [&](zip::Method method) {
    // data is captured by reference because it lives as long as the test; method is a parameter of
    // the outer lambda, gone by the time this one runs, and so must be copied.
    return [&data, method](const fs::path& out) {
      auto w = zip::Writer::create(out);
      return w && w->add_file("big.bin", data, {.method = method}) && w->finish();
    };
  };
  std::vector<Case> cases = {{"stored", by_writer(zip::kStored)}, {"deflate", by_writer(zip::kDeflate)}};
  // The Deflate64 archive comes from 7z; without the tool this case is left out and the other two
  // still run.
  if (have_tool("7z")) {
    cases.push_back({"deflate64", [&](const fs::path& out) {
                       spit(dir() / "d64" / "big.bin", data);
                       return run("cd " + q(dir() / "d64") + " && 7z a -tzip -mm=Deflate64 " + q(out) +
                                  " big.bin >/dev/null") == 0;
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path archive = dir() / (std::string(c.label) + ".zip");
    ASSERT_TRUE(c.make(archive));
    auto reader = zip::Reader::open(archive);
    ASSERT_TRUE(reader) << reader.error();
    auto stream = reader->open_entry(0);
    ASSERT_TRUE(stream) << stream.error();
    char buf[1024];
    // One read must succeed while the archive is whole, so that the failure later comes from the
    // missing bytes and not from opening the entry.
    ASSERT_TRUE((*stream)->read(buf));
    // Cuts the archive to 200 bytes behind the reader's back, which leaves the open stream with an
    // end of file where it expects data.
    fs::resize_file(archive, 200);
    kivo::Result<std::size_t> n;
    // Bytes already buffered may still come out after the cut, so reading goes on until an error
    // or a count of 0. A clean end also leaves the loop, and the assertion after it rejects that.
    while ((n = (*stream)->read(buf)) && *n > 0) {
    }
    ASSERT_FALSE(n);
    // Equality, not a search for a part: an entry name or codec prefix around the text would fail
    // here.
    EXPECT_EQ(n.error(), zip::kIoError);
  }

  // The same entry damaged instead: a codec's complaint, framed.
  RawEntry bad = stored_entry("x.bin", "\xff\xff\xff\xff");
  bad.method = zip::kDeflate;
  bad.size = 10;
  spit(dir() / "bad.zip", build_zip({bad}));
  auto reader = zip::Reader::open(dir() / "bad.zip");
  ASSERT_TRUE(reader);
  auto read = reader->read(0);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("invalid Zip archive: entry \"x.bin\": Deflate: ")) << read.error();
}

// Stored data has no codec that could notice the change first, so one flipped bit must be caught
// by the checksum alone.
TEST_F(Reader, FlippedByteInToolArchiveGivesChecksumError) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip missing";
  spit(dir() / "one" / "a.txt", text_bytes(5000, 3));
  fs::path out = dir() / "stored.zip";
  ASSERT_EQ(run("cd " + q(dir() / "one") + " && zip -q -0 " + q(out) + " a.txt"), 0);
  std::string flipped = slurp(out);
  // The data starts after the local header, its name and its extra field.
  auto le16 = [&](std::size_t at) {
    // The casts keep bytes from 0x80 up from being sign-extended where char is signed, which would
    // give a wrong or negative length.
    return static_cast<unsigned char>(flipped[at]) | (static_cast<unsigned char>(flipped[at + 1]) << 8);
  };
  // The fixed part of a local header is 30 bytes, with the name length at offset 26 and the extra
  // field's length at 28. With the 5-byte name "a.txt" and, say, 28 bytes of extra field, the data
  // starts at 63.
  std::size_t data_at = 30 + le16(26) + le16(28);
  // Offset 1000 lies well inside the 5000 bytes of data, so the headers stay valid and the archive
  // still opens.
  flipped[data_at + 1000] ^= 0x01;
  spit(out, flipped);
  auto reader = zip::Reader::open(out);
  ASSERT_TRUE(reader);
  auto got = reader->read("a.txt");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Invalid checksum");
}

TEST_F(Reader, EncryptedArchivesAreRefusedBeforeExtraction) {
  spit(dir() / "one" / "secret.txt", "тайна");
  struct Case {
    const char* tool;
    std::string command;
  };
  fs::path out = dir() / "enc.zip";
  const Case cases[] = {
      {"zip", "zip -q -P pw " + q(out) + " secret.txt"},
      {"7z", "7z a -tzip -ppw -mem=AES256 " + q(out) + " secret.txt >/dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    if (!have_tool(c.tool)) continue;
    // Both tools would add to the archive left by the previous case, so each starts from no file.
    fs::remove(out);
    ASSERT_EQ(run("cd " + q(dir() / "one") + " && " + c.command), 0);
    auto reader = zip::Reader::open(out);
    // Opening works because these archives encrypt the contents, not the list of entries.
    // check_entries() is where a caller learns of it before unpacking anything.
    ASSERT_TRUE(reader) << reader.error();
    auto st = reader->check_entries();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("unsupported Zip archive"), std::string::npos) << st.error();
    EXPECT_NE(st.error().find("encrypted"), std::string::npos) << st.error();
    fs::path target = dir() / "x" / "secret.txt";
    fs::create_directories(target.parent_path());
    // Extraction refuses on its own as well, for a caller that skipped check_entries(). The folder
    // must stay empty, without even a temporary file.
    EXPECT_FALSE(reader->extract_file(0, target));
    EXPECT_TRUE(fs::is_empty(target.parent_path()));
  }
}

TEST_F(Reader, RefusesWhatIsNoArchive) {
  struct Case {
    const char* label;
    std::string bytes;
    const char* error;
  };
  std::string good = build_zip({stored_entry("a", "b")});
  std::string bad_cd = good;
  // 22 is the length of the end record and 46 the fixed part of a central header. The one-byte
  // name "a" puts the header's start one byte further back, so the second byte of the signature is
  // hit.
  bad_cd[good.size() - 22 - 46] = 'X';  // the central header's signature
  // "truncated" loses 30 bytes: the whole 22-byte end record and 8 bytes of the central directory
  // before it.
  const Case cases[] = {
      {"text", "это не архив, а просто текст\n", "invalid Zip archive: "},
      {"empty", "", "invalid Zip archive: "},
      {"truncated", good.substr(0, good.size() - 30), "invalid Zip archive: "},
      {"bad central header", bad_cd, "invalid Zip archive: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    spit(dir() / "x.zip", c.bytes);
    auto reader = zip::Reader::open(dir() / "x.zip");
    ASSERT_FALSE(reader);
    EXPECT_TRUE(reader.error().starts_with(c.error)) << reader.error();
  }
  // A file that cannot be opened gives the system's text without the "invalid Zip archive" prefix,
  // which keeps a wrong path distinct from a bad file.
  auto missing = zip::Reader::open(dir() / "nope.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(Reader, ReadsCountsThatWrappedPast65535) {
  // Writers without ZIP64 keep only the low 16 bits of the count (here 1).
  std::vector<RawEntry> entries;
  // 65537 is 65536 + 1, so the 16-bit count wraps to 1. Name and content both carry the number, so
  // a mix-up of entries would show.
  for (int i = 0; i < 65537; ++i) entries.push_back(stored_entry("e" + std::to_string(i), std::to_string(i)));
  spit(dir() / "wrapped.zip", build_zip(entries));
  auto reader = zip::Reader::open(dir() / "wrapped.zip");
  ASSERT_TRUE(reader) << reader.error();
  // A reader that trusted the count would stop after one entry; the real number has to come from
  // walking the central directory.
  ASSERT_EQ(reader->size(), 65537u);
  EXPECT_EQ(*reader->read("e65536"), "65536");
}

TEST_F(Reader, RefusesOverlappingEntries) {
  // Two central records pointing at one local header: each would unpack the same bytes again.
  std::string bytes = build_zip({stored_entry("a.txt", std::string(1000, 'a')), stored_entry("b.txt", "b")});
  // Searching from the end finds the last central header, that of b.txt. The end record behind it
  // has a different signature.
  std::size_t second = bytes.rfind("PK\x01\x02");
  ASSERT_NE(second, std::string::npos);
  bytes.replace(second + 42, 4, std::string(4, '\0'));  // its local header offset: 0
  spit(dir() / "overlap.zip", bytes);
  auto reader = zip::Reader::open(dir() / "overlap.zip");
  // The overlap does not stop the archive from opening; check_entries() compares the entries with
  // each other and has to be called to find it.
  ASSERT_TRUE(reader) << reader.error();
  auto st = reader->check_entries();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "invalid Zip archive: entries \"a.txt\" and \"b.txt\" overlap");
}

TEST_F(Reader, FindsTheArchiveBehindPrefixedBytes) {
  // A self-extracting stub or a launcher script in front of the archive.
  std::string zip = build_zip({stored_entry("a.txt", "inside")});
  // The offsets inside the archive still count from its own first byte, so each is 1000 too small
  // for this file: the local header recorded at 0 really sits at 1000. The reader has to work out
  // that shift.
  spit(dir() / "stub.zip", std::string(1000, '#') + zip);
  // The local string named zip does not hide the namespace here, since a name before :: is looked
  // up only among namespaces and types.
  auto reader = zip::Reader::open(dir() / "stub.zip");
  ASSERT_TRUE(reader) << reader.error();
  auto got = reader->read("a.txt");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "inside");
  EXPECT_EQ(reader->read("b.txt").error(), "specified file not found in archive");
}

TEST_F(Reader, DecodesNamesByFlagUnicodeFieldOrCp437) {
  std::vector<RawEntry> entries = {
      stored_entry("\x82t\x82.txt", "1"),  // CP437 "été.txt", not UTF-8
      stored_entry("plain.txt", "2"),
      stored_entry("utf8-без-флага.txt", "3"),
  };
  RawEntry flagged = stored_entry("флаг.txt", "4");
  // Bit 11 of the flags declares the name to be UTF-8. The entry before it has UTF-8 bytes without
  // the flag and must decode the same way, while 0x82 cannot begin a UTF-8 character and falls
  // back to CP437.
  flagged.flags = 0x0800;
  entries.push_back(flagged);
  spit(dir() / "names.zip", build_zip(entries));
  auto reader = zip::Reader::open(dir() / "names.zip");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entry(0).name, "été.txt");
  // raw_name keeps the stored bytes, whatever decoding was chosen for name.
  EXPECT_EQ(reader->entry(0).raw_name, "\x82t\x82.txt");
  EXPECT_EQ(reader->entry(1).name, "plain.txt");
  EXPECT_EQ(reader->entry(2).name, "utf8-без-флага.txt");
  EXPECT_EQ(reader->entry(3).name, "флаг.txt");
}

TEST(ZipCp437, MatchesPythonCodec) {
  if (!have_tool("python3")) GTEST_SKIP() << "python3 missing";
  std::string all;
  // The counter is an int because an 8-bit one could never reach the end value 0x100. The result
  // is the 128 bytes 0x80 to 0xFF in order, the same range the Python command decodes.
  for (int c = 0x80; c < 0x100; ++c) all += static_cast<char>(c);
  std::string expected;
  // Writing to sys.stdout.buffer bypasses Python's text layer, so neither the locale's encoding
  // nor an added newline can alter the expected bytes.
  ASSERT_EQ(run("python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(128,256)).decode('cp437').encode())\"",
                &expected),
            0);
  EXPECT_EQ(zip::cp437_to_utf8(all), expected);
}

TEST(ZipDosTime, RoundTripsAndClamps) {
  struct Case {
    std::int64_t in, out;
  };
  // DOS time stores seconds halved: 22:13:21 becomes 21 / 2 = 10 and reads back as 20, one second
  // earlier. The last row checks the leap day of a century year, which exists because 2000 is
  // divisible by 400.
  const Case cases[] = {
      {1700000000, 1700000000},  // 2023-11-14 22:13:20 UTC
      {1700000001, 1700000000},  // two-second steps
      {0, 315532800},            // before 1980: 1980-01-01
      {951782400, 951782400},    // 2000-02-29
  };
  for (const auto& c : cases) {
    std::uint16_t d, t;
    zip::unix_to_dos(c.in, d, t);
    EXPECT_EQ(zip::dos_to_unix(d, t), c.out) << c.in;
  }
}

}  // namespace

namespace {

// Damaged archives of every method end in an error, never in a crash, a hang
// or more output than declared.
TEST_F(Reader, SurvivesRandomDamage) {
  std::string text = text_bytes(30000, 41);
  std::string block = random_bytes(3000, 42);
  // The second copy of the random block lies 8000 bytes after the first, so the compressors can
  // encode it as a long back reference, and damage can hit distances and lengths as well as
  // literals.
  std::string repeats = block + text.substr(0, 5000) + block;
  std::vector<RawEntry> entries = {
      {"d.txt", zip::kDeflate, 0, deflate_raw(text), zip::crc32(text), text.size()},
      {"z.bin", zip::kZstd, 0, zstd_compress(repeats), zip::crc32(repeats), repeats.size()},
      {"x.bin", zip::kXz, 0, xz_compress(repeats), zip::crc32(repeats), repeats.size()},
      {"l.txt", zip::kLzma, 2, zip_lzma(text, true), zip::crc32(text), text.size()},
      stored_entry("s.txt", text.substr(0, 2000)),
  };
  std::string good = build_zip(entries);
  if (have_tool("7z")) {
    // Deflate64 and BZip2 streams from 7-Zip.
    spit(dir() / "in" / "a.txt", text);
    spit(dir() / "in" / "b.bin", repeats);
    for (const char* m : {"Deflate64", "BZip2"}) {
      fs::path out = dir() / (std::string(m) + ".zip");
      ASSERT_EQ(run("cd " + q(dir() / "in") + " && 7z a -tzip -mm=" + m + " " + q(out) + " . >/dev/null"), 0);
    }
  }
  std::vector<std::string> archives = {good};
  for (const char* m : {"Deflate64", "BZip2"}) {
    // Only archives made above exist, so without 7z the loop runs on the hand-built one alone.
    if (fs::exists(dir() / (std::string(m) + ".zip"))) archives.push_back(slurp(dir() / (std::string(m) + ".zip")));
  }
  // A fixed seed repeats the same damage for the same archives, so a failure can be reproduced.
  std::mt19937 rng(1234);
  int errors = 0;
  for (const auto& archive : archives) {
    for (int round = 0; round < 300; ++round) {
      std::string bad = archive;
      int flips = 1 + static_cast<int>(rng() % 4);
      // The XOR value lies between 1 and 255, never 0, so each step really changes its byte.
      for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
      spit(dir() / "bad.zip", bad);
      auto reader = zip::Reader::open(dir() / "bad.zip");
      if (!reader) {
        // An archive that no longer opens is an accepted outcome; it counts as an error and the
        // round ends there.
        ++errors;
        continue;
      }
      for (std::size_t i = 0; i < reader->size(); ++i) {
        std::uint64_t out = 0;
        auto st = reader->read_to(i, [&](std::span<const char> c) -> kivo::Status {
          out += c.size();
          return {};
        });
        if (!st) ++errors;
        // The limit is the size the reader took from the damaged archive, not the original one,
        // because the flip may have hit that field too.
        ASSERT_LE(out, reader->entry(i).size);
      }
    }
  }
  // A single round may pass without an error, for instance when the flip hits a byte that is not
  // checked. Over all rounds at least one must fail, or the damage did nothing.
  EXPECT_GT(errors, 0);
}

}  // namespace
