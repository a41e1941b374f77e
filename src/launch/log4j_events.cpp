/*
 * Turns a stream that mixes plain output and XML log events back into console lines. push() takes
 * one line at a time: outside an event it returns the line, inside one it gathers the text in
 * open_ and asks event_end() whether the closing tag has arrived. A complete event goes to
 * log4j_event_lines(), which splits it into tokens, collects message and stack trace and builds
 * the prefix. The four members describe one open event and are reset together. finish() has to
 * follow the last push(), or the lines of an unclosed event stay in open_.
 */
#include "launch/log4j_events.hpp"

#include <charconv>
#include <cstdint>
#include <ctime>
#include <optional>

#include "core/text.hpp"

namespace kivo {

namespace {

// Has no ">" because attributes follow the name; opens_event() checks the next character itself.
constexpr std::string_view EVENT_OPEN = "<log4j:Event";
constexpr std::string_view EVENT_CLOSE = "</log4j:Event>";
constexpr std::string_view CDATA_OPEN = "<![CDATA[";
constexpr std::string_view CDATA_CLOSE = "]]>";

// One piece of the fragment: a tag ("<...>"), a CDATA section's content, or text between tags.
struct Token {
  // A tag's body keeps its angle brackets, a CDATA body is without its marks, and text still has
  // its entities undecoded.
  enum Kind { tag, cdata, text } kind;
  std::string_view body;
};

// Splits `xml` into tokens; an unterminated tag or section runs to the end.
std::vector<Token> tokens_of(std::string_view xml) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < xml.size()) {
    // Tested before the plain '<' case: a section also begins with '<' and would otherwise be cut
    // as a tag at the first '>' of the message.
    if (xml.substr(i).starts_with(CDATA_OPEN)) {
      std::size_t start = i + CDATA_OPEN.size();
      std::size_t end = xml.find(CDATA_CLOSE, start);
      if (end == std::string_view::npos) end = xml.size();
      out.push_back({Token::cdata, xml.substr(start, end - start)});
      i = end == xml.size() ? end : end + CDATA_CLOSE.size();
    } else if (xml[i] == '<') {
      std::size_t end = xml.find('>', i);
      end = end == std::string_view::npos ? xml.size() : end + 1;
      out.push_back({Token::tag, xml.substr(i, end - i)});
      i = end;
    } else {
      std::size_t end = xml.find('<', i);
      if (end == std::string_view::npos) end = xml.size();
      out.push_back({Token::text, xml.substr(i, end - i)});
      i = end;
    }
  }
  return out;
}

// Text with the five named entities and numeric character references resolved; an
// unknown or broken reference stays as written.
std::string decode_entities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    std::size_t semi = s.find(';', i);
    // The longest valid references, "&#x10FFFF;" and "&#1114111;", have their semicolon 9 places
    // after the ampersand, so a more distant one belongs to ordinary text.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += s[i++];
      continue;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    std::optional<char32_t> cp;
    if (name == "lt")
      cp = U'<';
    else if (name == "gt")
      cp = U'>';
    else if (name == "amp")
      cp = U'&';
    else if (name == "quot")
      cp = U'"';
    else if (name == "apos")
      cp = U'\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t value = 0;
      // The whole of the digits has to be consumed, so "&#12x;" stays as written. Zero, surrogates
      // and values above 0x10FFFF are refused as well, since they give no usable character.
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
      if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() && value > 0 &&
          value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
        cp = static_cast<char32_t>(value);
    }
    // Only the ampersand is copied and reading goes on right after it, so a reference hidden in
    // the rejected text is still found: "&a&lt;" gives "&a<".
    if (!cp) {
      out += s[i++];
      continue;
    }
    text::append_utf8(out, *cp);
    // Continues behind the reference, so decoded text is not decoded twice: "&amp;lt;" gives
    // "&lt;".
    i = semi + 1;
  }
  return out;
}

// The value of attribute `name` of the start tag `tag`, entities resolved.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  std::size_t i = 0;
  while ((i = tag.find(name, i)) != std::string_view::npos) {
    // White space before the name and "=" with a quote after it keep a longer name that merely
    // contains this one from matching.
    const bool starts = i > 0 && (tag[i - 1] == ' ' || tag[i - 1] == '\t' || tag[i - 1] == '\n');
    std::size_t eq = i + name.size();
    if (starts && eq + 1 < tag.size() && tag[eq] == '=' && (tag[eq + 1] == '"' || tag[eq + 1] == '\'')) {
      const char quote = tag[eq + 1];
      std::size_t close = tag.find(quote, eq + 2);
      if (close == std::string_view::npos) return std::nullopt;
      return decode_entities(tag.substr(eq + 2, close - eq - 2));
    }
    i = eq;
  }
  return std::nullopt;
}

// The element name of a start or end tag ("<log4j:Message>" and "</log4j:Message>" both
// give "log4j:Message").
std::string_view tag_name(std::string_view tag) {
  // A tag token starts with '<', so dropping one character is possible even for a lone "<", which
  // gives an empty name.
  std::string_view inner = tag.substr(tag.starts_with("</") ? 2 : 1);
  std::size_t end = inner.find_first_of(" \t\r\n/>");
  return inner.substr(0, end);
}

// "HH:MM:SS" in local time for milliseconds since the epoch; none for a text that is no
// such number.
std::optional<std::string> clock_time(std::string_view millis) {
  std::int64_t ms = 0;
  auto [end, ec] = std::from_chars(millis.data(), millis.data() + millis.size(), ms);
  if (ec != std::errc() || end != millis.data() + millis.size() || ms < 0) return std::nullopt;
  // Whole seconds only: 1700000000999 becomes 1700000000.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  char buffer[16];
  if (std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local) == 0) return std::nullopt;
  return std::string(buffer);
}

void append_lines(std::vector<std::string>& out, std::string_view block) {
  std::size_t start = 0;
  // The "<=" makes an empty block yield one empty line, which log4j_event_lines() relies on when
  // it calls front(). For the same reason "a\n" gives "a" and an empty line.
  while (start <= block.size()) {
    std::size_t end = block.find('\n', start);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    start = end + 1;
  }
}

// Accepts an event only at the start of a line, after blanks or tabs. The character check turns
// away longer names such as "<log4j:EventSet", while a line ending right after the name counts,
// its attributes being on the next one.
bool opens_event(std::string_view line) {
  std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  std::string_view rest = line.substr(first);
  return rest.starts_with(EVENT_OPEN) &&
         (rest.size() == EVENT_OPEN.size() || rest[EVENT_OPEN.size()] == ' ' || rest[EVENT_OPEN.size()] == '>');
}

}  // namespace

std::vector<std::string> log4j_event_lines(std::string_view xml) {
  std::string message;
  std::string throwable;
  // Points at the text being filled and is null outside the message and throwable elements, so the
  // indentation between elements is dropped.
  std::string* into = nullptr;
  std::string_view start_tag;
  for (const Token& token : tokens_of(xml)) {
    if (token.kind == Token::tag) {
      std::string_view name = tag_name(token.body);
      const bool closing = token.body.starts_with("</");
      if (name == "log4j:Event" && !closing && start_tag.empty()) start_tag = token.body;
      if (name == "log4j:Message")
        into = closing ? nullptr : &message;
      else if (name == "log4j:Throwable")
        into = closing ? nullptr : &throwable;
      continue;
    }
    if (into == nullptr) continue;
    // CDATA content is literal, while plain text needs its entities decoded. Pieces are appended,
    // so a "]]>" split over two sections comes back whole: "a]]" and ">b" give "a]]>b".
    if (token.kind == Token::cdata)
      *into += token.body;
    else
      *into += decode_entities(token.body);
  }

  std::string prefix;
  // Without a usable timestamp the time part is left out; a missing thread or level leaves its
  // place empty, as in "[/INFO]: ".
  if (auto millis = attribute(start_tag, "timestamp"))
    if (auto time = clock_time(*millis)) prefix = "[" + *time + "] ";
  prefix +=
      "[" + attribute(start_tag, "thread").value_or("") + "/" + attribute(start_tag, "level").value_or("") + "]: ";

  std::vector<std::string> out;
  append_lines(out, message);
  out.front().insert(0, prefix);
  // Checked because append_lines() would add a blank line for an empty text.
  if (!throwable.empty()) append_lines(out, throwable);
  return out;
}

// Resumes at scanned_, so a long event is not searched from its start for each new line. On
// success scanned_ is left as it was; push() resets it.
std::optional<std::size_t> Log4jEventReader::event_end() {
  std::string_view xml = open_;
  std::size_t i = scanned_;
  while (true) {
    if (in_section_) {
      std::size_t close = xml.find(CDATA_CLOSE, i);
      if (close == std::string_view::npos) {
        // Steps back two characters, one less than the length of "]]>", so that a mark cut off at
        // the end would still be found: after 100 bytes the next search starts at 98. The size
        // test keeps the unsigned subtraction from wrapping.
        scanned_ = xml.size() < CDATA_CLOSE.size() ? 0 : xml.size() - (CDATA_CLOSE.size() - 1);
        return std::nullopt;
      }
      i = close + CDATA_CLOSE.size();
      in_section_ = false;
    }
    std::size_t lt = xml.find('<', i);
    if (lt == std::string_view::npos) {
      scanned_ = xml.size();
      return std::nullopt;
    }
    std::string_view rest = xml.substr(lt);
    // A tag cut off by the end of what has arrived is read again with the next line.
    if ((rest.size() < CDATA_OPEN.size() && CDATA_OPEN.starts_with(rest)) ||
        (rest.size() < EVENT_CLOSE.size() && EVENT_CLOSE.starts_with(rest))) {
      scanned_ = lt;
      return std::nullopt;
    }
    if (rest.starts_with(CDATA_OPEN)) {
      in_section_ = true;
      i = lt + CDATA_OPEN.size();
    } else if (rest.starts_with(EVENT_CLOSE)) {
      return lt + EVENT_CLOSE.size();
    } else {
      i = lt + 1;
    }
  }
}

std::vector<std::string> Log4jEventReader::push(std::string_view line) {
  std::vector<std::string> out;
  if (!in_event_) {
    if (!opens_event(line)) {
      out.emplace_back(line);
      return out;
    }
    in_event_ = true;
  } else {
    // Puts back the line feed that the caller stripped, so a message of several lines can be split
    // again later.
    open_ += '\n';
  }
  open_ += line;

  if (auto end = event_end()) {
    out = log4j_event_lines(std::string_view(open_).substr(0, *end));
    // Copied into its own string because open_ is cleared before the rest is used.
    std::string rest = text::trim(std::string_view(open_).substr(*end));
    open_.clear();
    scanned_ = 0;
    in_section_ = false;
    in_event_ = false;
    if (!rest.empty()) {
      // The state is already reset, so the rest is handled like a fresh line and may open another
      // event. The recursion ends because each rest is shorter by at least one closing tag.
      auto more = push(rest);
      out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
  } else if (open_.size() > MAX_EVENT_BYTES) {
    // Reached only when the event is still open, so one that closes on the line crossing the limit
    // is still converted. Afterwards in_event_ is false and the event's remaining lines pass
    // through as plain output.
    out = finish();
  }
  return out;
}

std::vector<std::string> Log4jEventReader::finish() {
  std::vector<std::string> out;
  // Without the in_event_ test, an idle reader would give one blank line for its empty buffer.
  if (in_event_) append_lines(out, open_);
  open_.clear();
  scanned_ = 0;
  in_section_ = false;
  in_event_ = false;
  return out;
}

}  // namespace kivo
