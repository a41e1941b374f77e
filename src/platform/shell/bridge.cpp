/*
 * Translates between the page and the program: parse_bridge_message splits a JSON message into a
 * command name and the raw text of its arguments, and event_script builds the JavaScript that
 * raises an event in the page. The parser walks the top level with Scanner and decodes only the
 * keys and the command name. Scanner hands out views into the input, so the results are copied
 * before they are returned.
 */
#include "platform/shell/bridge.hpp"

#include <nlohmann/json.hpp>

#include <optional>

#include <fmt/format.h>

namespace kivo::shell {

namespace {

// A small scanner over the top level of the message object. It finds where each member's
// value begins and ends; the values themselves are read by the JSON library or, for the
// arguments, by the dispatcher.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skip_ws() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  bool eat(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  // The span of one JSON value starting here; std::nullopt when it is cut off.
  std::optional<std::string_view> value() {
    size_t start = pos_;
    char c = peek();
    if (c == '"') {
      if (!skip_string()) return std::nullopt;
    } else if (c == '{' || c == '[') {
      // Braces and brackets share one counter, as only the end of the value is sought. Strings are
      // skipped whole, so in {"a":"}"} the quoted brace does not count and the span closes at the
      // last one.
      int depth = 0;
      while (pos_ < text_.size()) {
        char d = text_[pos_];
        if (d == '"') {
          if (!skip_string()) return std::nullopt;
          continue;
        }
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') --depth;
        ++pos_;
        if (depth == 0) break;
      }
      if (depth != 0) return std::nullopt;
    } else {
      while (pos_ < text_.size() && std::string_view(",}] \t\r\n").find(text_[pos_]) == std::string_view::npos) ++pos_;
      if (pos_ == start) return std::nullopt;
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  bool skip_string() {
    ++pos_;  // opening quote
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '\\') {
        ++pos_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

Result<std::string> read_string(std::string_view json) {
  // With exceptions off, bad JSON yields a discarded value, which is not a string and so fails the
  // check below too.
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (!value.is_string()) return fail("not a string");
  return value.get<std::string>();
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  const auto malformed = [](std::string_view why) { return fail(fmt::format("invalid bridge message: {}", why)); };
  Scanner s(text);
  s.skip_ws();
  if (!s.eat('{')) return malformed("expected an object");
  std::optional<std::string_view> cmd, args;
  s.skip_ws();
  if (!s.eat('}')) {
    for (;;) {
      s.skip_ws();
      if (s.peek() != '"') return malformed("expected a key");
      auto key_span = s.value();
      if (!key_span) return malformed("unterminated key");
      auto key = read_string(*key_span);
      if (!key) return malformed("bad key");
      s.skip_ws();
      if (!s.eat(':')) return malformed("expected ':'");
      s.skip_ws();
      auto value = s.value();
      if (!value) return malformed("bad value");
      if (*key == "cmd" || *key == "args") {
        auto& slot = *key == "cmd" ? cmd : args;
        if (slot) return malformed(fmt::format("\"{}\" given twice", *key));
        slot = *value;
      }
      s.skip_ws();
      if (s.eat(',')) continue;
      if (s.eat('}')) break;
      return malformed("expected ',' or '}'");
    }
  }
  s.skip_ws();
  if (!s.at_end()) return malformed("text after the object");
  if (!cmd) return malformed("no \"cmd\"");
  auto name = read_string(*cmd);
  if (!name) return malformed("\"cmd\" is not a string");
  // {"cmd":"ping","args":{"n":1}} gives the name ping and the arguments {"n":1}; missing or null
  // arguments become {}.
  BridgeMessage message{std::move(*name), "{}"};
  if (args && *args != "null") {
    if (args->front() != '{') return malformed("\"args\" is not an object");
    message.args_json = std::string(*args);
  }
  return message;
}

std::string json_string(std::string_view text) {
  // Invalid UTF-8 is replaced with U+FFFD instead of making dump throw.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  // The payload is quoted as a string and parsed by the page: {"a":1} appears as
  // JSON.parse("{\"a\":1}"). Doubled braces are fmt's escape for literal ones.
  return fmt::format("window.dispatchEvent(new CustomEvent({},{{detail:{{event:{},payload:JSON.parse({})}}}}));",
                     json_string(PAGE_EVENT), json_string(event), json_string(payload_json));
}

}  // namespace kivo::shell
