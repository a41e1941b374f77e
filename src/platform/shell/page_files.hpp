#pragma once
// Serving the embedded page files to the web view: the lookup of a request path in the
// table, the content type of a file and the Brotli decoding of its stored bytes.
// Pure functions over a table, so that tests can hand in a table of their own.
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/page_assets.hpp"

namespace kivo::shell {

// Percent-decodes a URL path: "%" and two hexadecimal digits become that byte; any other
// "%" stays as written. "+" is an ordinary character in a path.
std::string decode_url_path(std::string_view path);

// The lookup key of a request path: "/" and the path's parts joined with "/" (a backslash
// separates parts too); "/" and the empty path give "/index.html".
std::string page_key(std::string_view request_path);

// Finds the entry that answers a request path: the exact key, else the key with ".html",
// else with "/index.html", else "/index.html". Keys carry a leading "/"; the table's paths
// do not. Fails with "asset not found: PATH" when not even the document exists.
Result<const EmbeddedFile*> find_page_file(std::span<const EmbeddedFile> files, std::string_view request_path);

// The content type of a page file by its extension ("text/html", "text/javascript", ...).
std::string_view page_content_type(std::string_view path);

// Decodes one raw Brotli stream.
Result<std::string> brotli_decode(std::string_view compressed);

struct ServedFile {
  std::string key;  // the table entry served, with its leading "/"
  std::string content_type;
  std::string bytes;  // decompressed
};

// The whole answer to one request: lookup, decoding and content type.
Result<ServedFile> serve_page_file(std::span<const EmbeddedFile> files, std::string_view request_path);

}  // namespace kivo::shell
