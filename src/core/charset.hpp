#pragma once
// Text decoding of web replies: charset labels and byte-order marks (lossy UTF-8
// itself is text::utf8_lossy).
#include <optional>
#include <string>
#include <string_view>

namespace kivo::charset {

// The "charset" parameter of a Content-Type value, when the value is made of
// printable ASCII and tabs and parses as a media type; nothing otherwise.
std::optional<std::string> charset_of_content_type(std::string_view content_type);

// The canonical encoding name for a label by the web's encoding labels
// ("cp1251" -> "windows-1251", "latin1" -> "windows-1252"); nothing for a label
// that is not listed. Surrounding ASCII white space and letter case are ignored.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// Decodes a reply body to UTF-8: a leading byte-order mark (UTF-8, UTF-16LE,
// UTF-16BE) decides and is removed; otherwise the Content-Type's charset, UTF-8
// when none or unknown. Invalid sequences become U+FFFD; never fails.
std::string decode_body(std::string_view bytes, std::string_view content_type);

// Decodes bytes in the named encoding (a canonical name from encoding_for_label).
std::string decode(std::string_view bytes, std::string_view encoding);

}  // namespace kivo::charset
