#pragma once
// Strict reading and ordered writing of the program's own records (settings,
// instances, command argument records).
//
// Reading rules, the same for every record:
//  - a record is a JSON object read by key, or a JSON array read by position in
//    declared key order (fewer values leave the rest at their defaults, more fail);
//  - a key given twice fails, a key outside the record is skipped with its whole value
//    (however deep it nests), a missing key keeps the record's default unless the
//    field is required;
//  - values must have the field's exact JSON type: null is never a text, a number or a
//    flag; an integer field takes only a number written without fraction or exponent
//    within the signed 64-bit range (4096.0, 4e3 and 9223372036854775808 fail);
//  - from text: JSON whitespace may surround the value, anything else after it fails,
//    a byte-order mark fails; error texts end with " at line L column C".
//
// How a record uses it (Instance, say):
//
//   const std::vector<json::Field<Instance>>& instance_fields() {
//     static const std::vector<json::Field<Instance>> fields = {
//         json::field("id", &Instance::id),
//         json::field("ram_mb", &Instance::ram_mb),  // std::int64_t: integer rule
//         ...};
//     return fields;
//   }
//   Result<Instance> parse_instance_json(std::string_view text) {
//     Instance out = default_instance();
//     auto read = json::parse_text(text, [&](json::Source& src) {
//       json::read_record(src, "Instance", instance_fields(), out);
//     });
//     if (!read) return fail(read.error());
//     return out;
//   }
//
// and json::parse_value(value, same lambda) for an already parsed nlohmann::json.
// Members of type std::int64_t, bool, std::string and std::optional<std::string>
// (null or absent = none) are read by json::field; anything else takes a lambda
// (see json::Field). Writing goes through json::Writer in declared key order.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace kivo::json {

// Thrown inside a read by Source::fail; parse_text and parse_value turn it into the
// error text of their Result. Nothing outside a read sees it.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One JSON document read value by value in document order. After next_key() has
// given a key, or next_element() true, exactly one value must be read or skipped.
class Source {
 public:
  enum class Kind { null, boolean, integer, number, string, array, object };

  virtual ~Source() = default;

  // The kind of the next value, not consuming it. `integer` is a number written
  // without fraction or exponent (of any size); `number` any other number.
  virtual Kind peek() = 0;
  virtual bool get_bool() = 0;           // the next value is a boolean
  virtual std::string get_string() = 0;  // the next value is a string
  virtual std::string get_number() = 0;  // the next value is a number: its literal text
  virtual void get_null() = 0;           // the next value is null
  virtual void enter_object() = 0;       // the next value is an object
  // The next key of the object entered last, or none after its last member (the
  // object is then left).
  virtual std::optional<std::string> next_key() = 0;
  virtual void enter_array() = 0;  // the next value is an array
  // True when the array entered last has another element; false (and the array is
  // left) after its last.
  virtual bool next_element() = 0;
  // Skips the next value whole (nested containers included, without recursion).
  virtual void skip() = 0;
  // " at line L column C" for the value or key read last, or empty for a parsed value.
  virtual std::string position() const = 0;

  // Fails the whole read with `message` and the current position.
  [[noreturn]] void fail(std::string_view message) const;
  // Consumes the next value and describes it for an error text: "integer `5`",
  // "string \"5\"", "floating point `4096.0`", "boolean `true`", "null", "sequence", "map".
  std::string describe_next();
  // Fails with "invalid type: <the next value>, expected <expected>".
  [[noreturn]] void fail_type(std::string_view expected);

  // Typed reads that fail the read on any other kind of value.
  std::int64_t read_i64();
  std::uint64_t read_u64();  // the "index" kind of command arguments: 0 to 2^64-1
  bool read_bool();
  std::string read_string();
  std::optional<std::string> read_optional_string();  // null is none
};

// Reads `text` as one whole JSON document with `read`, then requires that only
// whitespace follows. Errors carry line and column.
Status parse_text(std::string_view text, const std::function<void(Source&)>& read);

// Reads an already parsed value with `read`. Errors carry no position. Also the way to
// read one command argument by the same rules:
//   std::uint64_t index = 0;
//   Status ok = json::parse_value(args["index"], [&](json::Source& s) { index = s.read_u64(); });
//   // ok.error(): "invalid value: integer `-1`, expected u64", "invalid type: floating point `1.5`, ..."
Status parse_value(const nlohmann::json& value, const std::function<void(Source&)>& read);

// One field of a record: its JSON key and how its value is read into the record.
template <class R>
struct Field {
  std::string_view key;
  std::function<void(Source&, R&)> read;
  bool required = false;  // a missing key fails with "missing field `key`"
};

inline void read_into(Source& src, std::int64_t& out) {
  out = src.read_i64();
}
inline void read_into(Source& src, bool& out) {
  out = src.read_bool();
}
inline void read_into(Source& src, std::string& out) {
  out = src.read_string();
}
inline void read_into(Source& src, std::optional<std::string>& out) {
  out = src.read_optional_string();
}

template <class R, class M>
Field<R> field(std::string_view key, M R::*member, bool required = false) {
  return Field<R>{key, [member](Source& src, R& r) { read_into(src, r.*member); }, required};
}

// The shape check shared by every record: object or array form, duplicates, unknown
// keys, surplus values, required keys. `read_field(i)` reads the value of field i.
void read_record_shape(Source& src, std::string_view record_name, std::span<const std::string_view> keys,
                       std::span<const bool> required, const std::function<void(std::size_t)>& read_field);

// Reads one record value (object or array form) into `into`, which holds the defaults.
// `record_name` appears in errors as "struct <record_name>".
template <class R>
void read_record(Source& src, std::string_view record_name, const std::vector<Field<R>>& fields, R& into) {
  std::vector<std::string_view> keys;
  keys.reserve(fields.size());
  std::unique_ptr<bool[]> required(new bool[fields.size() + 1]);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    keys.push_back(fields[i].key);
    required[i] = fields[i].required;
  }
  read_record_shape(src, record_name, keys, std::span<const bool>(required.get(), fields.size()),
                    [&](std::size_t i) { fields[i].read(src, into); });
}

// Reads a JSON array whose elements are read by `element` (errors: "expected a sequence").
template <class T>
void read_list(Source& src, std::vector<T>& out, const std::function<void(Source&, T&)>& element) {
  if (src.peek() != Source::Kind::array) src.fail_type("a sequence");
  src.enter_array();
  std::vector<T> items;
  while (src.next_element()) {
    T item{};
    element(src, item);
    items.push_back(std::move(item));
  }
  out = std::move(items);
}

// JSON text writer. Compact: no whitespace at all. Pretty: the layout of Python's
// json.dumps(indent=2): one member per line, two spaces per level, ": " after keys,
// "[]"/"{}" for empty containers, no final line feed. Strings are written in UTF-8
// with only the escapes JSON requires (control characters as \u00xx, lower-case hex).
class Writer {
 public:
  explicit Writer(bool pretty = false) : pretty_(pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void int_value(std::int64_t v);
  void uint_value(std::uint64_t v);
  void bool_value(bool v);
  void string_value(std::string_view v);
  void null_value();
  // An already written JSON value, inserted as it stands (compact writers only).
  void raw_value(std::string_view json_text);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char c);
  void close(char c);

  bool pretty_;
  std::string out_;
  std::vector<std::size_t> counts_;  // members written so far at each open level
  bool after_key_ = false;
};

// Appends `s` as a JSON string literal (with quotes) to `out`.
void append_quoted(std::string& out, std::string_view s);

}  // namespace kivo::json
