/*
 * Reads and writes JSON for record types. The two parse functions put either JSON text or an
 * already parsed value behind the common Source interface and hand it to a callback, which can use
 * the typed readers and the record reader on it. Mismatches travel as ReadError exceptions and
 * become a failed Status in the parse functions. A source is a forward cursor: after a key or
 * element is announced, its value must be read or skipped before the next one is requested. Writer
 * goes the other way, appending text and tracking commas and nesting itself.
 */
#include "core/json_record.hpp"
#include "core/text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>

namespace kivo::json {
namespace {

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

using text::append_utf8;

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is ill-formed.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t len = 0;
  // lo and hi bound the second byte alone. After E0 and F0 the raised lower bound refuses overlong
  // forms, after ED the lowered upper bound refuses surrogates, and after F4 it refuses values
  // above U+10FFFF. E0 80 80, for instance, gives 0 because 0x80 is below 0xA0.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Checked before the later bytes are touched, so a sequence cut off by the end of the text
  // counts as ill-formed.
  if (i + len > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return len;
}

// Reads JSON text (RFC 8259) on demand. Containers are tracked as one bit each, so
// skipping a value nested any number of levels deep needs no recursion.
class TextSource final : public Source {
 public:
  // Keeps a view, so the text must outlive the source.
  explicit TextSource(std::string_view text) : s_(text) {}

  // Moves past whitespace and marks the value's start but does not consume the value, so calling
  // it again changes nothing. The get and enter methods call it to reach their value.
  Kind peek() override {
    skip_ws();
    mark_ = pos_;
    if (pos_ >= s_.size()) fail_at(pos_, "EOF while parsing a value");
    switch (s_[pos_]) {
      case '{':
        return Kind::object;
      case '[':
        return Kind::array;
      case '"':
        return Kind::string;
      case 't':
      case 'f':
        return Kind::boolean;
      case 'n':
        return Kind::null;
      default:
        break;
    }
    if (s_[pos_] == '-' || is_digit(s_[pos_])) {
      std::size_t end = pos_;
      // The whole number is scanned to classify it, so a malformed one such as "01" already fails
      // at peek. pos_ stays put, and get_number scans again to take the text.
      return scan_number(end) ? Kind::integer : Kind::number;
    }
    fail_at(pos_, "expected value");
  }

  bool get_bool() override {
    peek();
    if (s_[pos_] == 't') {
      expect_ident("true");
      return true;
    }
    expect_ident("false");
    return false;
  }

  void get_null() override {
    peek();
    expect_ident("null");
  }

  // Returns the literal unconverted, so that the caller decides on the range and can quote the
  // exact digits in an error.
  std::string get_number() override {
    peek();
    std::size_t end = pos_;
    scan_number(end);
    std::string literal(s_.substr(pos_, end - pos_));
    pos_ = end;
    return literal;
  }

  std::string get_string() override {
    peek();
    return parse_string();
  }

  void enter_object() override {
    peek();
    // Steps over one character without looking at it; the caller must have got Kind::object from
    // peek.
    ++pos_;
    push(true);
  }

  void enter_array() override {
    peek();
    ++pos_;
    push(false);
  }

  // Returns a key with the cursor just after its colon, or nothing once the closing brace is
  // consumed. fresh_ tells the first member, which has no comma before it, from later ones.
  std::optional<std::string> next_key() override {
    skip_ws();
    if (pos_ >= s_.size()) fail_at(pos_, "EOF while parsing an object");
    if (s_[pos_] == '}') {
      mark_ = pos_++;
      pop();
      return std::nullopt;
    }
    if (!fresh_) {
      if (s_[pos_] != ',') fail_at(pos_, "expected `,` or `}`");
      ++pos_;
      skip_ws();
      if (pos_ >= s_.size()) fail_at(pos_, "EOF while parsing an object");
      // Tested separately so that {"a":1,} is reported as a trailing comma and not as a key of the
      // wrong type.
      if (s_[pos_] == '}') fail_at(pos_, "trailing comma");
    }
    if (s_[pos_] != '"') fail_at(pos_, "key must be a string");
    mark_ = pos_;
    std::size_t key_at = pos_;
    std::string key = parse_string();
    skip_ws();
    if (pos_ >= s_.size()) fail_at(pos_, "EOF while parsing an object");
    if (s_[pos_] != ':') fail_at(pos_, "expected `:`");
    ++pos_;
    fresh_ = false;
    // Points errors about the key itself, such as a duplicate, at its opening quote.
    mark_ = key_at;
    return key;
  }

  // On true the cursor and the mark stand at the element, which is still unread; on false the
  // closing bracket has been consumed.
  bool next_element() override {
    skip_ws();
    if (pos_ >= s_.size()) fail_at(pos_, "EOF while parsing a list");
    if (s_[pos_] == ']') {
      mark_ = pos_++;
      pop();
      return false;
    }
    if (!fresh_) {
      if (s_[pos_] != ',') fail_at(pos_, "expected `,` or `]`");
      ++pos_;
      skip_ws();
      if (pos_ >= s_.size()) fail_at(pos_, "EOF while parsing a list");
      if (s_[pos_] == ']') fail_at(pos_, "trailing comma");
    }
    fresh_ = false;
    mark_ = pos_;
    return true;
  }

  void skip() override {
    // The depth at the start tells when the skipped value is complete. For [1,{"a":2}] skip_one
    // opens the array, the loop reads 1, opens the object and reads its member, and the two
    // closing brackets bring the depth back to base. Skipped text is still parsed, so a syntax
    // error inside an ignored value fails the read.
    const std::size_t base = objects_.size();
    skip_one();
    while (objects_.size() > base) {
      bool more = objects_.back() ? next_key().has_value() : next_element();
      if (more) skip_one();
    }
  }

  std::string position() const override { return where(mark_); }

  // After the top-level value only whitespace may follow.
  void finish() {
    skip_ws();
    if (pos_ < s_.size()) fail_at(pos_, "trailing characters");
  }

 private:
  [[noreturn]] void fail_at(std::size_t at, std::string_view message) const {
    throw ReadError(fmt::format("{}{}", message, where(at)));
  }

  // Line and column of byte `at`, both counted from 1 (the column in bytes).
  std::string where(std::size_t at) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return fmt::format(" at line {} column {}", line, at - line_start + 1);
  }

  void skip_ws() {
    while (pos_ < s_.size() && is_ws(s_[pos_])) ++pos_;
  }

  void push(bool object) {
    objects_.push_back(object);
    fresh_ = true;
  }
  void pop() {
    objects_.pop_back();
    // The container returned to already has a member, the one just closed. That is why one flag is
    // enough for all levels.
    fresh_ = false;
  }

  // Consumes a scalar completely but merely opens a container; the loop in skip walks its members.
  void skip_one() {
    switch (peek()) {
      case Kind::object:
        enter_object();
        break;
      case Kind::array:
        enter_array();
        break;
      case Kind::string:
        parse_string();
        break;
      case Kind::boolean:
        get_bool();
        break;
      case Kind::null:
        get_null();
        break;
      case Kind::integer:
      case Kind::number:
        get_number();
        break;
    }
  }

  void expect_ident(std::string_view word) {
    // Compared one character at a time so that the error names the first wrong one. What follows
    // the word is not looked at: in "truex" the x is refused by the next separator check or by
    // finish.
    for (char c : word) {
      if (pos_ >= s_.size()) fail_at(pos_, "EOF while parsing a value");
      if (s_[pos_] != c) fail_at(pos_, "expected ident");
      ++pos_;
    }
  }

  // Scans the number at pos_ (strict grammar) and sets `end` past it; true when it has
  // neither fraction nor exponent.
  bool scan_number(std::size_t& end) const {
    // Works on a local index, since the caller decides whether the cursor moves.
    std::size_t i = pos_;
    if (s_[i] == '-') ++i;
    if (i >= s_.size()) fail_at(i, "EOF while parsing a value");
    // A leading zero must stand alone: "0" and "-0" pass, "01" fails at the 1.
    if (s_[i] == '0') {
      ++i;
      if (i < s_.size() && is_digit(s_[i])) fail_at(i, "invalid number");
    } else if (is_digit(s_[i])) {
      while (i < s_.size() && is_digit(s_[i])) ++i;
    } else {
      fail_at(i, "invalid number");
    }
    bool integer = true;
    if (i < s_.size() && s_[i] == '.') {
      integer = false;
      ++i;
      if (i >= s_.size() || !is_digit(s_[i])) fail_at(i, "invalid number");
      while (i < s_.size() && is_digit(s_[i])) ++i;
    }
    if (i < s_.size() && (s_[i] == 'e' || s_[i] == 'E')) {
      // An exponent makes the number a non-integer even when its value is whole, as in 1e5.
      integer = false;
      ++i;
      if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) ++i;
      if (i >= s_.size() || !is_digit(s_[i])) fail_at(i, "invalid number");
      while (i < s_.size() && is_digit(s_[i])) ++i;
    }
    end = i;
    return integer;
  }

  // Reads exactly four hexadecimal digits of either case and leaves the cursor after them.
  unsigned hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= s_.size()) fail_at(pos_, "EOF while parsing a string");
      char c = s_[pos_];
      unsigned d = 0;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail_at(pos_, "invalid escape");
      }
      v = v * 16 + d;
      ++pos_;
    }
    return v;
  }

  // Parses the string literal at pos_ (which holds the opening quote).
  std::string parse_string() {
    std::string out;
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) fail_at(pos_, "EOF while parsing a string");
      char c = s_[pos_];
      auto u = static_cast<unsigned char>(c);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (u < 0x20) fail_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
      if (u >= 0x80) {
        // Multi-byte characters are checked and copied as a unit, so the result holds no
        // ill-formed UTF-8.
        std::size_t len = utf8_sequence(s_, pos_);
        if (len == 0) fail_at(pos_, "invalid unicode code point");
        out.append(s_.substr(pos_, len));
        pos_ += len;
        continue;
      }
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= s_.size()) fail_at(pos_, "EOF while parsing a string");
      char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          // The cursor is just past the u, so two back is the backslash that starts the escape.
          std::size_t esc_at = pos_ - 2;
          unsigned cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail_at(esc_at, "lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A leading surrogate has no meaning alone; the second escape must follow directly.
            if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
              fail_at(pos_, "unexpected end of hex escape");
            }
            pos_ += 2;
            unsigned lo = hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) fail_at(pos_, "lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          // e has already been consumed, so one back is the offending character.
          fail_at(pos_ - 1, "invalid escape");
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t mark_ = 0;       // start of the value or key read last, for error positions
  std::vector<bool> objects_;  // open containers: true for an object, false for an array
  bool fresh_ = false;         // the innermost container has no member yet
};

// Walks an already parsed nlohmann::json value.
class ValueSource final : public Source {
 public:
  // Holds pointers into the given tree, which must outlive the source and stay unchanged while it
  // is walked.
  explicit ValueSource(const nlohmann::json& root) : next_(&root) {}

  Kind peek() override {
    const nlohmann::json& v = current();
    switch (v.type()) {
      case nlohmann::json::value_t::boolean:
        return Kind::boolean;
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
        return Kind::integer;
      case nlohmann::json::value_t::number_float:
        return Kind::number;
      case nlohmann::json::value_t::string:
        return Kind::string;
      case nlohmann::json::value_t::array:
        return Kind::array;
      case nlohmann::json::value_t::object:
        return Kind::object;
      // Null lands here, as do stored types that have no JSON kind of their own, such as binary.
      default:
        return Kind::null;
    }
  }

  // On a value of another type, get throws the library's own exception, which parse_value also
  // catches.
  bool get_bool() override { return take().get<bool>(); }
  std::string get_string() override { return take().get<std::string>(); }
  void get_null() override { take(); }
  // The tree is already parsed, so forgetting the pointer is enough to skip a subtree.
  void skip() override { take(); }

  // Gives number text as TextSource does, so the range checks in read_i64 and read_u64 work for
  // both sources.
  std::string get_number() override { return take().dump(); }

  void enter_object() override {
    const nlohmann::json& v = take();
    frames_.push_back(Frame{&v, v.begin()});
  }
  // Frames are the same for both container types; the difference lies in whether next_key or
  // next_element walks them.
  void enter_array() override { enter_object(); }

  std::optional<std::string> next_key() override {
    Frame& f = frames_.back();
    if (f.it == f.container->end()) {
      frames_.pop_back();
      return std::nullopt;
    }
    std::string key = f.it.key();
    // The address is taken before the iterator moves on; it stays valid because the tree is not
    // modified.
    next_ = &f.it.value();
    ++f.it;
    return key;
  }

  bool next_element() override {
    Frame& f = frames_.back();
    if (f.it == f.container->end()) {
      frames_.pop_back();
      return false;
    }
    next_ = &*f.it;
    ++f.it;
    return true;
  }

  // A parsed value has no line or column, so messages from this source carry no position.
  std::string position() const override { return {}; }

 private:
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator it;
  };

  const nlohmann::json& current() const {
    if (next_ == nullptr) throw ReadError("EOF while parsing a value");
    return *next_;
  }
  const nlohmann::json& take() {
    const nlohmann::json& v = current();
    // Cleared so that one announced value cannot be taken twice; a second read without a new key
    // or element throws.
    next_ = nullptr;
    return v;
  }

  const nlohmann::json* next_;
  std::vector<Frame> frames_;
};

}  // namespace

void Source::fail(std::string_view message) const {
  throw ReadError(fmt::format("{}{}", message, position()));
}

// Consumes the value it describes. In JSON text a container is skipped to its end, so a syntax
// error inside it is reported instead of the type mismatch.
std::string Source::describe_next() {
  switch (peek()) {
    case Kind::null:
      get_null();
      return "null";
    case Kind::boolean:
      return get_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::integer:
      return fmt::format("integer `{}`", get_number());
    case Kind::number:
      return fmt::format("floating point `{}`", get_number());
    case Kind::string: {
      std::string quoted;
      append_quoted(quoted, get_string());
      return "string " + quoted;
    }
    case Kind::array:
      skip();
      return "sequence";
    case Kind::object:
      skip();
      return "map";
  }
  return "value";
}

void Source::fail_type(std::string_view expected) {
  peek();
  // Saved first, because describing a container moves the mark to its closing bracket.
  std::string pos = position();
  std::string found = describe_next();
  throw ReadError(fmt::format("invalid type: {}, expected {}{}", found, expected, pos));
}

std::int64_t Source::read_i64() {
  if (peek() != Kind::integer) fail_type("i64");
  std::string pos = position();
  std::string literal = get_number();
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  // from_chars reports overflow through ec: 9223372036854775808 has the right type but is an
  // invalid value for i64.
  if (ec != std::errc() || end != literal.data() + literal.size()) {
    throw ReadError(fmt::format("invalid value: integer `{}`, expected i64{}", literal, pos));
  }
  return v;
}

std::uint64_t Source::read_u64() {
  if (peek() != Kind::integer) fail_type("u64");
  std::string pos = position();
  std::string literal = get_number();
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  // from_chars takes no minus sign for unsigned types, so "-1" fails here as an invalid value, and
  // so does a literal "-0".
  if (ec != std::errc() || end != literal.data() + literal.size()) {
    throw ReadError(fmt::format("invalid value: integer `{}`, expected u64{}", literal, pos));
  }
  return v;
}

bool Source::read_bool() {
  if (peek() != Kind::boolean) fail_type("a boolean");
  return get_bool();
}

std::string Source::read_string() {
  if (peek() != Kind::string) fail_type("a string");
  return get_string();
}

std::optional<std::string> Source::read_optional_string() {
  if (peek() == Kind::null) {
    get_null();
    return std::nullopt;
  }
  return read_string();
}

Status parse_text(std::string_view text, const std::function<void(Source&)>& read) {
  try {
    TextSource src(text);
    read(src);
    // Runs after the callback, which therefore has to consume the whole top-level value; anything
    // left over is reported as trailing characters.
    src.finish();
    return {};
  } catch (const ReadError& e) {
    return fail(e.what());
  }
}

Status parse_value(const nlohmann::json& value, const std::function<void(Source&)>& read) {
  try {
    ValueSource src(value);
    read(src);
    return {};
  } catch (const ReadError& e) {
    return fail(e.what());
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

void read_record_shape(Source& src, std::string_view record_name, std::span<const std::string_view> keys,
                       std::span<const bool> required, const std::function<void(std::size_t)>& read_field) {
  // keys and required run in parallel, so required needs an entry for each key. read_field(i) must
  // consume exactly one value, or the next key or element is looked for in the wrong place.
  std::vector<bool> seen(keys.size(), false);
  const std::string expected = fmt::format("struct {}", record_name);
  switch (src.peek()) {
    case Source::Kind::object: {
      src.enter_object();
      while (std::optional<std::string> key = src.next_key()) {
        std::size_t i = 0;
        while (i < keys.size() && keys[i] != *key) ++i;
        if (i == keys.size()) {
          // An unknown member is ignored, but its value still has to be consumed to reach the next
          // key.
          src.skip();
          continue;
        }
        // This can arise from JSON text, where a key may be repeated; the object type of
        // nlohmann::json holds each key once.
        if (seen[i]) src.fail(fmt::format("duplicate field `{}`", keys[i]));
        seen[i] = true;
        read_field(i);
      }
      break;
    }
    case Source::Kind::array: {
      src.enter_array();
      std::size_t i = 0;
      while (src.next_element()) {
        if (i == keys.size()) {
          // Count the surplus values (they must still be well-formed) for the message.
          std::string pos = src.position();
          // With two keys and four values, total starts at 2 and the loop raises it to 4. The
          // position saved before the loop is that of the first surplus value.
          std::size_t total = i;
          do {
            src.skip();
            ++total;
          } while (src.next_element());
          throw ReadError(fmt::format("invalid length {}, expected {} with at most {} elements{}", total, expected,
                                      keys.size(), pos));
        }
        seen[i] = true;
        read_field(i);
        ++i;
      }
      break;
    }
    default:
      // Throws, so the check for missing fields below runs only after an object or array has been
      // read to its end.
      src.fail_type(expected);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A short array is treated like an object with absent members: keys beyond its last element
    // count as missing, which matters just for the required ones.
    if (required[i] && !seen[i]) src.fail(fmt::format("missing field `{}`", keys[i]));
  }
}

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Declared outside the branch because s is redirected to it and is read until the end of the
  // function.
  std::string mended;
  if (!text::is_valid_utf8(s)) {
    mended = text::utf8_lossy(s);
    s = mended;
  }
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void Writer::fail(std::string_view message) const {
  throw WriteError(std::string(message));
}

// Runs ahead of each key and value to place the separator. The value after a key returns early,
// because the key already wrote the comma and counted the member. At the top level there is no
// container and nothing is written.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  // The count before the increment decides, so the first member gets no comma.
  if (counts_.back()++ > 0) out_ += ',';
  if (pretty_) {
    out_ += '\n';
    out_.append(counts_.size() * 2, ' ');
  }
}

void Writer::open(char c) {
  // The container is itself a member of its parent, so its separator is placed before the new
  // level is pushed.
  before_value();
  out_ += c;
  counts_.push_back(0);
}

void Writer::close(char c) {
  std::size_t members = counts_.back();
  // Popped before indenting, which lines the closing bracket up with the outer level. An empty
  // container skips the line break and stays as {} or [].
  counts_.pop_back();
  if (pretty_ && members > 0) {
    out_ += '\n';
    out_.append(counts_.size() * 2, ' ');
  }
  out_ += c;
}

void Writer::begin_object() {
  open('{');
}
void Writer::end_object() {
  close('}');
}
void Writer::begin_array() {
  open('[');
}
void Writer::end_array() {
  close(']');
}

void Writer::key(std::string_view k) {
  before_value();
  append_quoted(out_, k);
  out_ += pretty_ ? ": " : ":";
  // Tells the next before_value that its value belongs to this key. A key must therefore be
  // followed by a value before another key or an end call.
  after_key_ = true;
}

void Writer::int_value(std::int64_t v) {
  before_value();
  out_ += fmt::format("{}", v);
}

void Writer::uint_value(std::uint64_t v) {
  before_value();
  out_ += fmt::format("{}", v);
}

void Writer::bool_value(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void Writer::string_value(std::string_view v) {
  before_value();
  append_quoted(out_, v);
}

void Writer::null_value() {
  before_value();
  out_ += "null";
}

void Writer::raw_value(std::string_view json_text) {
  // The text goes in as it is, without a check or new indentation, so it has to be one complete
  // JSON value for the output to stay well-formed.
  before_value();
  out_ += json_text;
}

}  // namespace kivo::json
