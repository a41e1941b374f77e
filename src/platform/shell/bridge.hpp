#pragma once
// The text that crosses the web view's message channel "kivo": the page posts
// JSON.stringify({cmd, args}); the shell answers with JSON text. Events go the other way
// as a script that dispatches a "kivo:event" CustomEvent on window.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo::shell {

inline constexpr std::string_view MESSAGE_HANDLER = "kivo";
inline constexpr std::string_view PAGE_EVENT = "kivo:event";

struct BridgeMessage {
  std::string cmd;        // the command or shell operation, as sent
  std::string args_json;  // the "args" value exactly as sent ("{}" when absent or null)
};

// Reads one message. The arguments are kept as the page wrote them, so that the
// dispatcher's strict readers see the original keys, their order and number spelling.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// A JSON string literal for any text (invalid UTF-8 becomes U+FFFD); also a valid
// JavaScript string literal.
std::string json_string(std::string_view text);

// The script that hands one event to the page's listeners. The payload travels as a
// string literal and is parsed by the page, so no payload text can become code.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace kivo::shell
