#pragma once
// Uncompressed, big-endian NBT: the game's tag tree format, as in servers.dat.
//
// The tree keeps everything as read so that a file rewritten after a small change
// differs only where it was changed: compound entries in file order (duplicates
// included), a list's element tag even when the list is empty, floats bit for bit,
// and every string as its stored bytes. Strings are stored the way the game's
// Java side writes them (modified UTF-8: U+0000 as C0 80, characters above U+FFFF
// as two surrogates of three bytes each); `NbtString` converts to and from UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace kivo {

// Tag numbers as stored. The underlying byte can hold any value: an empty list keeps
// whatever element tag it was read with.
enum class NbtTag : std::uint8_t {
  End = 0,
  Byte = 1,
  Short = 2,
  Int = 3,
  Long = 4,
  Float = 5,
  Double = 6,
  Byte_Array = 7,
  String = 8,
  List = 9,
  Compound = 10,
  Int_Array = 11,
  Long_Array = 12,
};

// Reading limits: a larger count marks a damaged file.
inline constexpr std::uint32_t NBT_LIST_MAX_LEN = 1'000'000;
inline constexpr std::uint32_t NBT_ARRAY_MAX_LEN = 10'000'000;
// Lists and compounds nested more than this many levels deep (the root compound is
// level one) are refused as damaged instead of being followed until the stack runs
// out. The game itself stops at the same depth.
inline constexpr std::size_t NBT_MAX_DEPTH = 512;
// The longest string or entry name the format can store.
inline constexpr std::size_t NBT_STRING_MAX_BYTES = 65'535;

// The one error text of every read failure.
inline constexpr std::string_view NBT_DAMAGED_TEXT = "повреждён servers.dat";

// A string as stored: its bytes, normally Java's modified UTF-8.
struct NbtString {
  std::string raw;

  // Encodes UTF-8 text as modified UTF-8; ill-formed input bytes become U+FFFD. A text
  // that would exceed NBT_STRING_MAX_BYTES is cut before the first character that does
  // not fit whole.
  static NbtString from_text(std::string_view utf8);
  // Decodes for display: modified UTF-8 (C0 80, surrogate pairs) and plain UTF-8
  // (four-byte sequences included) both give their characters; anything else, a lone
  // surrogate among them, gives U+FFFD.
  std::string text() const;

  friend bool operator==(const NbtString&, const NbtString&) = default;
};

struct NbtFloat {
  std::uint32_t bits = 0;
  float value() const;
  static NbtFloat of(float v);
  friend bool operator==(const NbtFloat&, const NbtFloat&) = default;
};

struct NbtDouble {
  std::uint64_t bits = 0;
  double value() const;
  static NbtDouble of(double v);
  friend bool operator==(const NbtDouble&, const NbtDouble&) = default;
};

struct NbtValue;
struct NbtEntry;

struct NbtList {
  NbtTag element_tag = NbtTag::End;
  std::vector<NbtValue> items;
};

struct NbtCompound {
  std::vector<NbtEntry> entries;

  // Names are given as UTF-8 text and stored, or compared, as modified UTF-8.
  // The first entry with this name, or null.
  NbtValue* find(std::string_view name);
  const NbtValue* find(std::string_view name) const;
  // Puts `value` in place of the first entry named `name`, whatever its tag was, or
  // appends a new entry at the end.
  void set(std::string_view name, NbtValue value);
  void append(std::string_view name, NbtValue value);
};

using NbtByteArray = std::vector<std::int8_t>;
using NbtIntArray = std::vector<std::int32_t>;
using NbtLongArray = std::vector<std::int64_t>;

// One value. The index of the alternative held is its tag number.
struct NbtValue {
  using Payload = std::variant<std::monostate, std::int8_t, std::int16_t, std::int32_t, std::int64_t, NbtFloat,
                               NbtDouble, NbtByteArray, NbtString, NbtList, NbtCompound, NbtIntArray, NbtLongArray>;
  Payload payload;

  template <class T>
  static constexpr bool is_payload_v = []<std::size_t... I>(std::index_sequence<I...>) {
    return (std::is_same_v<T, std::variant_alternative_t<I, Payload>> || ...);
  }
  (std::make_index_sequence<std::variant_size_v<Payload>>{});

  NbtValue() = default;
  // From exactly one of the payload types (no conversions: 5 is an Int, int8_t{5} a Byte).
  template <class T>
  requires is_payload_v<std::remove_cvref_t<T>> NbtValue(T&& v) : payload(std::forward<T>(v)) {}

  NbtTag tag() const { return static_cast<NbtTag>(payload.index()); }

  template <class T>
  T* get_if() {
    return std::get_if<T>(&payload);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload);
  }
};

struct NbtEntry {
  NbtString name;
  NbtValue value;
};

// A string value from UTF-8 text.
NbtValue nbt_text(std::string_view utf8);

// Reads payloads from a byte buffer; the buffer must outlive the reader.
class NbtReader {
 public:
  explicit NbtReader(std::string_view data) : data_(data) {}
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }

  // One payload of the given tag at the current position.
  Result<NbtValue> read_value(NbtTag tag);
  // A 2-byte length and that many bytes.
  Result<NbtString> read_string();

 private:
  Result<NbtValue> read_value(NbtTag tag, std::size_t depth);
  bool take(std::size_t n, std::string_view& out);
  template <class U>
  bool take_be(U& out);
  // One big-endian number, held as `Held` (the number itself, or a float's bits).
  template <class U, class Held = U>
  Result<NbtValue> read_scalar();

  std::string_view data_;
  std::size_t pos_ = 0;
};

// One payload of `tag` at the reader's position; fails with NBT_DAMAGED_TEXT.
inline Result<NbtValue> read_nbt_value(NbtReader& reader, NbtTag tag) {
  return reader.read_value(tag);
}
// A string payload at the reader's position; fails with NBT_DAMAGED_TEXT.
inline Result<NbtString> read_nbt_string(NbtReader& reader) {
  return reader.read_string();
}
// Puts the string `text` under `name`: in place of the first entry so named, whatever its
// tag, or appended at the end. Both are UTF-8 text.
inline void nbt_compound_set(NbtCompound& compound, std::string_view name, std::string_view text) {
  compound.set(name, nbt_text(text));
}

// Appends the payload of `value` (no tag, no name) to `out`. Strings and names longer
// than NBT_STRING_MAX_BYTES are cut to that length (at a character boundary).
void write_nbt_value(std::string& out, const NbtValue& value);
// Appends a string payload: 2-byte length and bytes.
void write_nbt_string(std::string& out, const NbtString& s);

// A whole file: tag 10, the root's name, the root compound. The name is dropped and
// anything after the root is ignored. Fails with NBT_DAMAGED_TEXT.
Result<NbtCompound> parse_nbt_file(std::string_view bytes);
// The bytes of a file holding `root` under the empty name.
std::string write_nbt_file(const NbtCompound& root);

}  // namespace kivo
