/*
 * Turns a request path into the decompressed bytes of an embedded file. The path is
 * percent-decoded and normalised to a key, the key and its fallbacks are compared with the table's
 * paths, and the entry found is decoded in memory and typed by its own extension. No step touches
 * the file system or keeps state between requests.
 */
#include "platform/shell/page_files.hpp"

#include "core/text.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace kivo::shell {

namespace {

// Needs a key that is not empty, as substr(1) throws on an empty one; page_key gives at least
// "/index.html".
std::string_view table_path(std::string_view key) {
  return key.substr(1);
}  // keys begin with "/"

const EmbeddedFile* find_exact(std::span<const EmbeddedFile> files, std::string_view key) {
  auto it = std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return f.path == table_path(key); });
  return it == files.end() ? nullptr : &*it;
}

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  std::string_view tail = s.substr(s.size() - suffix.size());
  // Only the tail is folded to lower case, so the suffix must be passed in lower case.
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) { return lower_ascii(a) == b; });
}

}  // namespace

std::string decode_url_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes "A", while "%4" at the end and "%zz" are
    // copied as they stand.
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = text::hex_digit_value(path[i + 1]);
      int lo = text::hex_digit_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  return out;
}

std::string page_key(std::string_view request_path) {
  std::string_view trimmed = request_path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = decode_url_path(trimmed);
  if (path.empty())
    path = "index.html";
  else
    path.erase(0, 1);
  std::string key;
  size_t start = 0;
  // For "/a//./b%5Cc" the decoded rest is "a//./b\c", whose parts a, b and c give "/a/b/c". Empty
  // and "." parts vanish; ".." stays an ordinary part, which matters little because keys are only
  // compared with table paths. After the last part `start` becomes size + 1, which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/index.html" : key;
}

Result<const EmbeddedFile*> find_page_file(std::span<const EmbeddedFile> files, std::string_view request_path) {
  std::string key = page_key(request_path);
  // "/about" tries "about", "about.html" and "about/index.html" in the table, then the document
  // itself, so an unknown path yields the document and not an error as long as the table has one.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (const EmbeddedFile* f = find_exact(files, candidate)) return f;
  }
  return fail("asset not found: " + key);
}

std::string_view page_content_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  }};
  for (const auto& [ext, type] : types)
    if (ends_with_ci(path, ext)) return type;
  return "application/octet-stream";
}

Result<std::string> brotli_decode(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return fail("brotli: out of memory");
  std::string out;
  size_t avail_in = compressed.size();
  auto next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  std::array<uint8_t, 65536> chunk;
  for (;;) {
    size_t avail_out = chunk.size();
    uint8_t* next_out = chunk.data();
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // `avail_out` is what the decoder left unused: with 46608 of 65536 bytes left, 18928 are
    // appended. This comes before the result is examined, because the final call can deliver bytes
    // as well.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) return fail("brotli: trailing bytes after the stream");
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // The decoder had the whole input from the first call, so a wish for more means that the
    // stream stops early.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("brotli: truncated stream");
    return fail(std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

Result<ServedFile> serve_page_file(std::span<const EmbeddedFile> files, std::string_view request_path) {
  auto file = find_page_file(files, request_path);
  if (!file) return fail(file.error());
  auto bytes = brotli_decode((*file)->brotli);
  if (!bytes) return fail(std::string((*file)->path) + ": " + bytes.error());
  // Key and type follow the entry served, not the request: "/about" answered by index.html is sent
  // as "text/html".
  std::string key = "/" + std::string((*file)->path);
  std::string type(page_content_type(key));
  return ServedFile{std::move(key), std::move(type), std::move(*bytes)};
}

}  // namespace kivo::shell
