// Our inflater: plain Deflate from zlib at every level and strategy must come
// out as zlib's own inflate gives it, and Deflate64 streams from 7-Zip must
// decode (covered with real archives in reader_test.cpp); here the raw
// streams and the inflater's refusals.
#include <zlib.h>

#include "platform/zip_internal.hpp"
#include "zip_fixture.hpp"

using namespace ziptest;
namespace detail = kivo::zip::detail;

namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ZipInflater, MatchesZlibOnPlainDeflate) {
  std::string chunk = random_bytes(20000, 21);
  const std::string inputs[] = {
      "", "a", text_bytes(200000, 22), random_bytes(100000, 23), chunk + chunk + chunk, std::string(1 << 20, 'x'),
  };
  struct Mode {
    int level, strategy;
  };
  const Mode modes[] = {{0, Z_DEFAULT_STRATEGY},
                        {1, Z_DEFAULT_STRATEGY},
                        {6, Z_DEFAULT_STRATEGY},
                        {9, Z_DEFAULT_STRATEGY},
                        {6, Z_FIXED},
                        {6, Z_HUFFMAN_ONLY},
                        {6, Z_RLE}};
  for (const auto& in : inputs) {
    for (const auto& m : modes) {
      SCOPED_TRACE("size " + std::to_string(in.size()) + " level " + std::to_string(m.level) + " strategy " +
                   std::to_string(m.strategy));
      auto out = detail::inflate_buffer(bytes(deflate_raw(in, m.level, m.strategy)), false);
      ASSERT_TRUE(out) << out.error();
      EXPECT_TRUE(*out == in);
    }
  }
}

TEST(ZipInflater, RefusesBrokenStreams) {
  std::string good = deflate_raw(text_bytes(10000, 5), 6, Z_DEFAULT_STRATEGY);
  struct Case {
    const char* label;
    std::string data;
    bool deflate64;
    const char* error;
  };
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2), false, "ends too early"},
      {"block type 3", std::string("\x07", 1), false, "invalid block type"},
      {"stored length", std::string("\x01\x05\x00\x00\x00", 5), false, "invalid stored block lengths"},
      // A fixed block whose first code is a match at distance 1 with nothing written yet.
      {"too far back", std::string("\x03\x02\x00", 3), true, "too far back"},
      {"empty input", "", true, "ends too early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto out = detail::inflate_buffer(bytes(c.data), c.deflate64);
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().find(c.error), std::string::npos) << out.error();
  }
}

class ZipInflaterTools : public ZipTest {};

TEST_F(ZipInflaterTools, ReadsDeflate64LongLengthsAndFarDistances) {
  if (!have_tool("7z")) GTEST_SKIP() << "7z missing";
  // A 50 000-byte random block repeated: the repeat lies beyond Deflate's
  // 32 KiB window and is one long match, so 7-Zip uses distance codes 30/31
  // and length code 285 with its 16 extra bits.
  std::string block = random_bytes(50000, 31);
  std::string data = block + block + block + std::string(200000, 'q');
  fs::path src = dir() / "src";
  spit(src / "big.bin", data);
  fs::path out = dir() / "d64.zip";
  ASSERT_EQ(run("cd " + q(src) + " && 7z a -tzip -mm=Deflate64 -mx=9 " + q(out) + " big.bin >/dev/null"), 0);
  auto reader = kivo::zip::Reader::open(out);
  ASSERT_TRUE(reader) << reader.error();
  ASSERT_EQ(reader->entry(0).method, kivo::zip::kDeflate64);
  // Far smaller than the data: the repeats were found across the 64 KiB window.
  EXPECT_LT(reader->entry(0).compressed_size, 60000u);
  auto got = reader->read(0);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(*got == data);
  // Read as plain Deflate the same stream fails: it uses what only Deflate64 has.
  std::string raw = slurp(out);
  const auto& e = reader->entry(0);
  auto le16 = [&](std::size_t at) {
    return static_cast<unsigned char>(raw[at]) | (static_cast<unsigned char>(raw[at + 1]) << 8);
  };
  std::size_t at = e.local_header_offset;
  std::string stream = raw.substr(at + 30 + le16(at + 26) + le16(at + 28), e.compressed_size);
  auto plain = detail::inflate_buffer(bytes(stream), false);
  EXPECT_TRUE(!plain || *plain != data);
  auto as64 = detail::inflate_buffer(bytes(stream), true);
  ASSERT_TRUE(as64) << as64.error();
  EXPECT_TRUE(*as64 == data);
}

}  // namespace
