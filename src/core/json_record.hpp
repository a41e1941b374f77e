#pragma once
// The program's own records (settings, instances, replies, events, command argument
// records): each is declared once as a table of its fields in key order, and that one
// table both reads it (strictly) and writes it (keys in table order).
//
// Declaring a record (next to its type, in its own namespace, so that lookup by
// argument finds it):
//
//   struct LogEntry {
//     std::string name;
//     std::uint64_t size_bytes = 0;
//     bool operator==(const LogEntry&) const = default;
//   };
//   const json::Record<LogEntry>& json_record(json::Tag<LogEntry>) {
//     static const json::Record<LogEntry> record = {
//         "LogEntry",
//         {
//             json::field("name", &LogEntry::name),
//             json::field("size_bytes", &LogEntry::size_bytes),
//         },
//     };
//     return record;
//   }
//
// and using it:
//
//   json::to_text(entry)                        {"name":"a","size_bytes":1}
//   json::to_text(entry, json::Layout::pretty)  the two-space layout of files
//   json::to_text(std::vector<LogEntry>{...})   [{...},{...}]
//   json::from_text<LogEntry>(text)             Result<LogEntry>, from the defaults on
//   json::from_value<LogEntry>(parsed)          the same for a parsed nlohmann::json
//
// A command handler may return the record (or a list of it) as it stands: its reply is
// to_text of it (core/commands.hpp). json::field reads and writes members of type
// std::int64_t (integer rule), std::uint64_t (0 to 2^64-1), bool, std::string,
// std::optional<std::string> (null or absent = none, written as null), std::vector of
// any of these, and any type with a json_record of its own (a nested record); a member
// another table reads takes that table as a third argument, and anything else a Field
// written out with its own read and write. A record that is read only (a command's
// argument record) or written only (a reply) is declared the same way.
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
// Writing rules: keys in table order; compact (no whitespace) or pretty (see Writer);
// strings in UTF-8 as they are, with only the escapes JSON requires; bytes that are not
// UTF-8 are written as U+FFFD, one for each maximal ill-formed part.
#include <concepts>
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

// Thrown inside a write by Writer::fail; try_to_text turns it into the error text of
// its Result.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// JSON text writer. Compact: no whitespace at all. Pretty: the layout of Python's
// json.dumps(indent=2): one member per line, two spaces per level, ": " after keys,
// "[]"/"{}" for empty containers, no final line feed. Strings are written in UTF-8
// with only the escapes JSON requires (control characters as \u00xx, lower-case hex);
// bytes that are not UTF-8 become U+FFFD.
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

  // Fails the whole write (a field whose value cannot be written, say).
  [[noreturn]] void fail(std::string_view message) const;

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

// Appends `s` as a JSON string literal (with quotes) to `out`, by the Writer's rules.
void append_quoted(std::string& out, std::string_view s);

// ---- records ---------------------------------------------------------------------------

// One field of a record: its JSON key, how its value is read into the record and how it
// is written from it.
template <class R>
struct Field {
  std::string_view key;
  std::function<void(Source&, R&)> read;
  std::function<void(Writer&, const R&)> write;
  bool required = false;  // a missing key fails with "missing field `key`"
};

// A record's table: its name ("struct <name>" in errors) and its fields in key order.
template <class R>
struct Record {
  std::string_view name;
  std::vector<Field<R>> fields;
};

// The argument through which a type's own table is found: declare
//   const json::Record<T>& json_record(json::Tag<T>);
// next to T.
template <class T>
struct Tag {};

template <class T>
concept HasRecord = requires {
  { json_record(Tag<T>{}) } -> std::same_as<const Record<T>&>;
};

// The shape check shared by every record: object or array form, duplicates, unknown
// keys, surplus values, required keys. `read_field(i)` reads the value of field i.
void read_record_shape(Source& src, std::string_view record_name, std::span<const std::string_view> keys,
                       std::span<const bool> required, const std::function<void(std::size_t)>& read_field);

// Reads one record value (object or array form) into `into`, which holds the defaults.
template <class R>
void read_record(Source& src, const Record<R>& record, R& into) {
  const auto& fields = record.fields;
  std::vector<std::string_view> keys;
  keys.reserve(fields.size());
  std::unique_ptr<bool[]> required(new bool[fields.size() + 1]);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    keys.push_back(fields[i].key);
    required[i] = fields[i].required;
  }
  read_record_shape(src, record.name, keys, std::span<const bool>(required.get(), fields.size()),
                    [&](std::size_t i) { fields[i].read(src, into); });
}

// Writes one record as an object, keys in table order.
template <class R>
void write_record(Writer& w, const Record<R>& record, const R& value) {
  w.begin_object();
  for (const Field<R>& f : record.fields) {
    w.key(f.key);
    f.write(w, value);
  }
  w.end_object();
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

// How json::field reads and writes each kind of member.
inline void read_into(Source& src, std::int64_t& out) {
  out = src.read_i64();
}
inline void read_into(Source& src, std::uint64_t& out) {
  out = src.read_u64();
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
template <HasRecord T>
void read_into(Source& src, T& out) {
  read_record(src, json_record(Tag<T>{}), out);
}
template <class T>
void read_into(Source& src, std::vector<T>& out) {
  read_list<T>(src, out, [](Source& s, T& item) { read_into(s, item); });
}

inline void write_value(Writer& w, std::int64_t v) {
  w.int_value(v);
}
inline void write_value(Writer& w, std::uint64_t v) {
  w.uint_value(v);
}
inline void write_value(Writer& w, bool v) {
  w.bool_value(v);
}
inline void write_value(Writer& w, const std::string& v) {
  w.string_value(v);
}
inline void write_value(Writer& w, const std::optional<std::string>& v) {
  if (v) {
    w.string_value(*v);
  } else {
    w.null_value();
  }
}
template <HasRecord T>
void write_value(Writer& w, const T& v) {
  write_record(w, json_record(Tag<T>{}), v);
}
template <class T>
void write_value(Writer& w, const std::vector<T>& list) {
  w.begin_array();
  for (const T& item : list) write_value(w, item);
  w.end_array();
}

// A field for a member of one of the kinds above.
template <class R, class M>
Field<R> field(std::string_view key, M R::*member, bool required = false) {
  return Field<R>{key, [member](Source& src, R& r) { read_into(src, r.*member); },
                  [member](Writer& w, const R& r) { write_value(w, r.*member); }, required};
}

// A field for a member (or a list of members) that the table `record` reads and writes
// in place of the member type's own one. The table must outlive the field.
template <class R, class E>
Field<R> field(std::string_view key, E R::*member, const Record<E>& record) {
  return Field<R>{key, [member, &record](Source& src, R& r) { read_record(src, record, r.*member); },
                  [member, &record](Writer& w, const R& r) { write_record(w, record, r.*member); }};
}
template <class R, class E>
Field<R> field(std::string_view key, std::vector<E> R::*member, const Record<E>& element) {
  return Field<R>{key,
                  [member, &element](Source& src, R& r) {
                    read_list<E>(src, r.*member, [&element](Source& s, E& item) { read_record(s, element, item); });
                  },
                  [member, &element](Writer& w, const R& r) {
                    w.begin_array();
                    for (const E& item : r.*member) write_record(w, element, item);
                    w.end_array();
                  }};
}

enum class Layout { compact, pretty };

// The JSON text of any value json::field handles (a record, a list of records, ...).
template <class T>
std::string to_text(const T& value, Layout layout = Layout::compact) {
  Writer w(layout == Layout::pretty);
  write_value(w, value);
  return w.take();
}
// The JSON text of a record by the given table.
template <class R>
std::string to_text(const Record<R>& record, const R& value, Layout layout = Layout::compact) {
  Writer w(layout == Layout::pretty);
  write_record(w, record, value);
  return w.take();
}
// The same for a table whose fields may fail (Writer::fail): the text or the failure.
template <class R>
Result<std::string> try_to_text(const Record<R>& record, const R& value, Layout layout = Layout::compact) {
  try {
    return to_text(record, value, layout);
  } catch (const WriteError& e) {
    return fail(e.what());
  }
}

// Reads a value from JSON text (from_text) or from a parsed value (from_value) into
// `start`, which holds the defaults (T{} when not given): by the value's own table, or
// by the one given. &json::from_value<R> serves as an arg::record reader.
template <class T>
Result<T> from_text(std::string_view text, T start) {
  Status read = parse_text(text, [&](Source& src) { read_into(src, start); });
  if (!read) return fail(read.error());
  return start;
}
template <class T>
Result<T> from_text(std::string_view text) {
  return from_text<T>(text, T{});
}
template <class T>
Result<T> from_value(const nlohmann::json& value, T start) {
  Status read = parse_value(value, [&](Source& src) { read_into(src, start); });
  if (!read) return fail(read.error());
  return start;
}
template <class T>
Result<T> from_value(const nlohmann::json& value) {
  return from_value<T>(value, T{});
}
template <class R>
Result<R> from_text(const Record<R>& record, std::string_view text, R start = R{}) {
  Status read = parse_text(text, [&](Source& src) { read_record(src, record, start); });
  if (!read) return fail(read.error());
  return start;
}
template <class R>
Result<R> from_value(const Record<R>& record, const nlohmann::json& value, R start = R{}) {
  Status read = parse_value(value, [&](Source& src) { read_record(src, record, start); });
  if (!read) return fail(read.error());
  return start;
}

}  // namespace kivo::json
