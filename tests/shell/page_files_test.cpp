/*
 * Checks how a request path is turned into one of the page's files. serve_page_file decodes and
 * tidies the path, tries it against the table, falls back to the document, and returns the key it
 * matched with the content type and bytes. Most tests use small tables built here; the last two
 * use the table embedded in the build and are skipped when it is empty. Path decoding, content
 * types and brotli streams are also tested on their own.
 */
#include "platform/shell/page_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "page_fixture.hpp"
#include "platform/shell/app_context.hpp"

namespace kivo::shell {
namespace {

const std::string kDocument = "<!doctype html><html lang=\"ru\"><div id=\"app\"></div></html>";
const std::string kScript = "import './x.js'; console.log('тест');";

test::PageTable fixture() {
  return test::PageTable(test::PageTable::Files{
      {"index.html", kDocument},
      {"assets/index-D4wEIkdf.js", kScript},
      {"assets/index-CwDo8CJz.css", "body{margin:0}"},
      {"assets/logo-BNb3NA4H.jpg", std::string("\xff\xd8\xff\xe0 picture", 12)},
      {"docs.html", "<p>docs</p>"},
      {"guide/index.html", "<p>guide</p>"},
  });
}

// Each request must end at the expected key, which shows the file really chosen, not just that
// something was served.
TEST(PageFiles, LookupTable) {
  auto table = fixture();
  struct Case {
    std::string request;
    std::string key;
    std::string type;
  };
  // Escapes are decoded before the path is split, so %2F and %5C separate like a slash, and a
  // backslash does too. Empty and "." segments and a trailing slash drop out:
  // //assets//./index-D4wEIkdf.js finds the script. When no file has the exact name, /docs finds
  // docs.html and /guide finds guide/index.html. The broken escape in /a%zz is no error; it simply
  // names no file.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index%2Ehtml", "/index.html", "text/html"},
      {"/index%2ehtml", "/index.html", "text/html"},
      {"/assets/index-D4wEIkdf.js", "/assets/index-D4wEIkdf.js", "text/javascript"},
      {"/assets/index-D4wEIkdf.js/", "/assets/index-D4wEIkdf.js", "text/javascript"},
      {"/assets\\index-D4wEIkdf.js", "/assets/index-D4wEIkdf.js", "text/javascript"},
      {"/assets%5Cindex-D4wEIkdf.js", "/assets/index-D4wEIkdf.js", "text/javascript"},
      {"/assets%2Findex-D4wEIkdf.js", "/assets/index-D4wEIkdf.js", "text/javascript"},
      {"//assets//./index-D4wEIkdf.js", "/assets/index-D4wEIkdf.js", "text/javascript"},
      {"/assets/index-CwDo8CJz.css", "/assets/index-CwDo8CJz.css", "text/css"},
      {"/assets/logo-BNb3NA4H.jpg", "/assets/logo-BNb3NA4H.jpg", "image/jpeg"},
      {"/docs", "/docs.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      // Paths that name no file get the document.
      {"/settings", "/index.html", "text/html"},
      {"/assets/", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
      {"/a%zz", "/index.html", "text/html"},
      {"/ASSETS/index-D4wEIkdf.js", "/index.html", "text/html"},  // keys are exact
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = serve_page_file(table.files(), c.request);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->content_type, c.type);
  }
}

TEST(PageFiles, ServesTheOriginalBytes) {
  auto table = fixture();
  auto script = serve_page_file(table.files(), "/assets/index-D4wEIkdf.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->bytes, kScript);
  // A path without a file succeeds with the document's bytes, so a caller cannot tell from success
  // alone that the file exists. The returned key tells them apart.
  auto document = serve_page_file(table.files(), "/settings");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->bytes, kDocument);
}

// The document is the last fallback, so without it a lookup can fail. Files that do exist are
// still served. The error gives the tidied path: "/" is reported as /index.html, also for an empty
// table.
TEST(PageFiles, WithoutTheDocumentEveryUnknownPathFails) {
  test::PageTable table(test::PageTable::Files{{"assets/app.js", "x"}});
  EXPECT_TRUE(serve_page_file(table.files(), "/assets/app.js"));
  auto missing = serve_page_file(table.files(), "/settings");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "asset not found: /settings");
  EXPECT_EQ(serve_page_file(table.files(), "/").error(), "asset not found: /index.html");
  EXPECT_EQ(serve_page_file({}, "/").error(), "asset not found: /index.html");
}

// Decoding makes a single pass and keeps what is not a full escape. In %%41 the first percent sign
// is not followed by two hex digits and stays, then %41 becomes A; the resulting %A is not read
// again. A plus sign is not a space here, and %D1%82 yields two raw bytes.
TEST(PageFiles, PathDecoding) {
  const std::pair<std::string, std::string> cases[] = {
      {"a%20b", "a b"}, {"a+b", "a+b"},   {"100%", "100%"},       {"ab%4", "ab%4"},
      {"%zz", "%zz"},   {"%41%42", "AB"}, {"%D1%82", "\xD1\x82"}, {"%%41", "%A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_url_path(in), out) << in;
}

// The ending is matched without regard to case, so b.JS is a script. A path with an unknown
// ending, or none, is served as plain bytes.
TEST(PageFiles, ContentTypes) {
  const std::pair<std::string, std::string> cases[] = {
      {"/index.html", "text/html"},
      {"/a/b.JS", "text/javascript"},
      {"/m.mjs", "text/javascript"},
      {"/s.css", "text/css"},
      {"/p.jpeg", "image/jpeg"},
      {"/p.png", "image/png"},
      {"/i.svg", "image/svg+xml"},
      {"/f.woff2", "font/woff2"},
      {"/d.json", "application/json"},
      {"/x", "application/octet-stream"},
      {"/x.bin", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(page_content_type(path), type) << path;
}

// A brotli decoder stops at the end of its stream, so bytes after it have to be checked for
// separately, or the "tail" case would pass. Half a stream must fail too instead of returning the
// part decoded so far. The long run of x packs very small, so the output outgrows the input many
// times.
TEST(PageFiles, BrokenStreamsFail) {
  std::string good = test::brotli_encode(std::string(100000, 'x'));
  EXPECT_EQ(brotli_decode(good).value(), std::string(100000, 'x'));
  EXPECT_FALSE(brotli_decode(good.substr(0, good.size() / 2)));
  EXPECT_FALSE(brotli_decode(good + "tail"));
  EXPECT_FALSE(brotli_decode("\xff\xff\xff\xff garbage"));
}

// The table compiled into this build holds exactly the files of ui/dist.
TEST(PageFiles, EmbeddedTableEqualsTheBuiltPage) {
  auto files = embedded_page_files();
  if (files.empty()) GTEST_SKIP() << "this build embeds no page";
  std::filesystem::path dist = std::filesystem::path(KIVO_SOURCE_DIR) / "ui" / "dist";
  size_t on_disk = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist))
    if (entry.is_regular_file()) ++on_disk;
  // The loop below visits only the table's entries, so this count is what catches a file on disk
  // that was never embedded.
  EXPECT_EQ(files.size(), on_disk);
  for (const auto& file : files) {
    SCOPED_TRACE(std::string(file.path));
    // Opened as binary so that the bytes are compared exactly as they are on disk.
    std::ifstream in(dist / std::string(file.path), std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream built;
    built << in.rdbuf();
    auto served = serve_page_file(files, "/" + std::string(file.path));
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->key, "/" + std::string(file.path));
    EXPECT_EQ(served->bytes, built.str());
  }
  auto document = serve_page_file(files, "/");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->content_type, "text/html");
}

// The window and the web view show the page's backdrop before the page has painted: the
// document's own inline style must paint the same colour, or the window flashes.
TEST(PageFiles, DocumentPaintsTheWindowsBackdrop) {
  auto files = embedded_page_files();
  if (files.empty()) GTEST_SKIP() << "this build embeds no page";
  auto document = serve_page_file(files, "/");
  ASSERT_TRUE(document);
  // The colour is searched for as text within a whole rule, so the spacing of the document's
  // inline style matters: reformatting it fails this test even when the colour is unchanged.
  const std::string colour(PAGE_BACKGROUND);
  EXPECT_NE(document->bytes.find("html { background: " + colour + "; }"), std::string::npos) << document->bytes;
  // The search starts at the body rule, so the html rule before it cannot satisfy it. If there is
  // no "body {", the start is npos and nothing is found, which fails as well.
  EXPECT_NE(document->bytes.find("background: " + colour + "; }", document->bytes.find("body {")), std::string::npos)
      << document->bytes;
}

}  // namespace
}  // namespace kivo::shell
