/*
 * Turns NBT bytes into a tree of values and back. parse_nbt_file checks the leading tag, reads
 * past the root's name and lets NbtReader descend recursively, with one position moving forward
 * through the buffer; a failed read ends the whole parse with the same error text. write_nbt_file
 * walks the tree in the same order and appends to one string, taking an entry's tag from the
 * alternative its value holds. Strings stay as stored bytes in both directions and are converted
 * only when text is set, looked up or shown.
 */
#include "instances/nbt.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kivo {

namespace {

// A bare unexpected converts to a Result of any value type, so every reading function can return
// this directly.
std::unexpected<std::string> damaged() {
  return fail(std::string(NBT_DAMAGED_TEXT));
}

using text::append_utf8;

// One modified-UTF-8 unit: a code point up to U+FFFF in 1 to 3 bytes, U+0000 in two.
void append_java_unit(std::string& out, char32_t unit) {
  // The two-byte form keeps zero bytes out of encoded text.
  if (unit == 0) {
    out += "\xC0\x80";
  } else {
    append_utf8(out, unit);
  }
}

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_cont(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Decodes one well-formed UTF-8 sequence at `i`; gives its length, or 0 when the bytes
// there are not one.
std::size_t decode_strict_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  // Reads s[i] at once, so the caller must make sure that i is inside the text.
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t left = s.size() - i;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // C0 and C1 are left out because they could only spell values below 0x80 in two bytes. C0 80
  // therefore gives 0 here, although text() accepts it.
  if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && is_cont(at(1))) {
    cp = (char32_t(b0 & 0x1F) << 6) | (at(1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3 && is_cont(at(1)) && is_cont(at(2))) {
    cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(at(1) & 0x3F) << 6) | (at(2) & 0x3F);
    // Refuses overlong forms and surrogates: E0 80 80 would give 0, and ED A0 80 would give D800.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && left >= 4 && is_cont(at(1)) && is_cont(at(2)) && is_cont(at(3))) {
    cp = (char32_t(b0 & 0x07) << 18) | (char32_t(at(1) & 0x3F) << 12) | (char32_t(at(2) & 0x3F) << 6) | (at(3) & 0x3F);
    // The lead byte alone does not settle the range: F0 80 80 80 gives 0, and F4 90 80 80 gives
    // 0x110000.
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

// The length of the modified-UTF-8 sequence that begins with `b0`, as the writer cuts.
std::size_t java_sequence_length(unsigned char b0) {
  if (b0 < 0x80) return 1;
  if ((b0 & 0xE0) == 0xC0) return 2;
  if ((b0 & 0xF0) == 0xE0) return 3;
  if ((b0 & 0xF8) == 0xF0) return 4;
  // A stray continuation byte counts as one, so cut_point moves forward whatever the bytes are.
  return 1;
}

// How many of the first `limit` bytes of `raw` to keep so that no sequence is split.
std::size_t cut_point(std::string_view raw, std::size_t limit) {
  if (raw.size() <= limit) return raw.size();
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t n = java_sequence_length(static_cast<unsigned char>(raw[i]));
    // With a limit of 65535, a three-byte sequence starting at 65534 would end at 65537, so the
    // cut falls at 65534.
    if (i + n > limit) break;
    i += n;
  }
  return i;
}

template <class U>
void put_be(std::string& out, U v) {
  using Bits = std::make_unsigned_t<U>;
  // Shifting the unsigned form writes negative numbers as two's complement: the Short -2 becomes
  // FF FE.
  const auto bits = static_cast<Bits>(v);
  for (int shift = static_cast<int>(sizeof(U) - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((bits >> shift) & 0xFF));
  }
}

// End is not counted as known, since it can be neither an entry's value nor the element of a list
// that has items.
bool is_known_tag(NbtTag tag) {
  const auto t = static_cast<std::uint8_t>(tag);
  return t >= 1 && t <= 12;
}

}  // namespace

NbtString NbtString::from_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    std::size_t n = decode_strict_utf8(utf8, i, cp);
    if (n == 0) {
      // One bad byte is consumed at a time, so three bad bytes in a row give three replacement
      // characters.
      cp = REPLACEMENT;
      n = 1;
    }
    const std::size_t before = out.size();
    if (cp >= 0x10000) {
      // U+1F600 leaves v = 0xF600, which splits into D83D (0xD800 + 0x3D) and DE00 (0xDC00 +
      // 0x200).
      const char32_t v = cp - 0x10000;
      append_java_unit(out, 0xD800 + (v >> 10));
      append_java_unit(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_java_unit(out, cp);
    }
    // Checked after the whole character is written, so a surrogate pair is undone as one: six
    // bytes added at 65530 make 65536, and the text goes back to 65530.
    if (out.size() > NBT_STRING_MAX_BYTES) {
      out.resize(before);
      break;
    }
    i += n;
  }
  return NbtString{std::move(out)};
}

std::string NbtString::text() const {
  // First into UTF-16 units the way Java's readUTF reads them, with plain four-byte
  // sequences passed as whole code points; then pairs are joined.
  std::vector<char32_t> units;
  units.reserve(raw.size());
  const std::string_view s = raw;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t left = s.size() - i;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (b0 < 0x80) {
      units.push_back(b0);
      i += 1;
    } else if ((b0 & 0xE0) == 0xC0 && left >= 2 && is_cont(at(1))) {
      units.push_back((char32_t(b0 & 0x1F) << 6) | (at(1) & 0x3F));
      i += 2;
    } else if ((b0 & 0xF0) == 0xE0 && left >= 3 && is_cont(at(1)) && is_cont(at(2))) {
      units.push_back((char32_t(b0 & 0x0F) << 12) | (char32_t(at(1) & 0x3F) << 6) | (at(2) & 0x3F));
      i += 3;
    } else {
      // One- to three-byte sequences were taken above, so only a four-byte one can still succeed.
      // A sequence cut short costs one replacement character per byte.
      char32_t cp = 0;
      const std::size_t n = decode_strict_utf8(s, i, cp);
      if (n == 4) {
        units.push_back(cp);
        i += 4;
      } else {
        units.push_back(REPLACEMENT);
        i += 1;
      }
    }
  }
  std::string out;
  out.reserve(raw.size());
  for (std::size_t k = 0; k < units.size(); ++k) {
    const char32_t u = units[k];
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
      // D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of k then skips the
      // low half, which would otherwise be read as a lone surrogate.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, REPLACEMENT);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Floats are kept and compared as bits, so a NaN equals itself when the bits match, while 0.0 and
// -0.0 differ.
float NbtFloat::value() const {
  return std::bit_cast<float>(bits);
}
NbtFloat NbtFloat::of(float v) {
  return NbtFloat{std::bit_cast<std::uint32_t>(v)};
}
double NbtDouble::value() const {
  return std::bit_cast<double>(bits);
}
NbtDouble NbtDouble::of(double v) {
  return NbtDouble{std::bit_cast<std::uint64_t>(v)};
}

NbtValue* NbtCompound::find(std::string_view name) {
  // The comparison is on encoded bytes. A name stored with a plain four-byte character is not
  // found, even though text() shows it as the same name.
  const NbtString key = NbtString::from_text(name);
  for (auto& e : entries) {
    if (e.name == key) return &e.value;
  }
  return nullptr;
}

const NbtValue* NbtCompound::find(std::string_view name) const {
  return const_cast<NbtCompound*>(this)->find(name);
}

void NbtCompound::set(std::string_view name, NbtValue value) {
  // Replacing in place keeps the entry's position and its stored name, and later duplicates stay
  // as they are.
  if (NbtValue* existing = find(name)) {
    *existing = std::move(value);
  } else {
    append(name, std::move(value));
  }
}

// Does not look for the name first, so it can add a duplicate. Growing the vector may invalidate
// pointers that find() returned earlier.
void NbtCompound::append(std::string_view name, NbtValue value) {
  entries.push_back(NbtEntry{NbtString::from_text(name), std::move(value)});
}

NbtValue nbt_text(std::string_view utf8) {
  return NbtValue(NbtString::from_text(utf8));
}

bool NbtReader::take(std::size_t n, std::string_view& out) {
  // Comparing with the bytes left, instead of adding n to the position, cannot overflow. On
  // failure the position does not move.
  if (n > remaining()) return false;
  out = data_.substr(pos_, n);
  pos_ += n;
  return true;
}

template <class U>
bool NbtReader::take_be(U& out) {
  std::string_view bytes;
  if (!take(sizeof(U), bytes)) return false;
  std::make_unsigned_t<U> v = 0;
  // The first byte ends up highest: 01 02 gives 0x0102, which is 258.
  for (char c : bytes) v = static_cast<decltype(v)>((v << 8) | static_cast<unsigned char>(c));
  out = static_cast<U>(v);
  return true;
}

Result<NbtString> NbtReader::read_string() {
  std::uint16_t len = 0;
  std::string_view bytes;
  if (!take_be(len) || !take(len, bytes)) return damaged();
  return NbtString{std::string(bytes)};
}

Result<NbtValue> NbtReader::read_value(NbtTag tag) {
  // The value read here is itself level one of the nesting count.
  return read_value(tag, 1);
}

namespace {

// Reads `count` big-endian elements of an array kind, after checking the limit and that
// the data holds them all (so that a damaged count cannot make us allocate wildly).
template <class T, class Take>
Result<NbtValue> read_array(std::uint32_t count, std::size_t remaining, Take take) {
  // The count limit is tested first, so the product is at most 10,000,000 * 8 bytes when it is
  // compared.
  if (count > NBT_ARRAY_MAX_LEN || std::size_t(count) * sizeof(T) > remaining) return damaged();
  std::vector<T> items(count);
  for (auto& item : items) {
    if (!take(item)) return damaged();
  }
  return NbtValue(std::move(items));
}

}  // namespace

template <class U, class Held>
Result<NbtValue> NbtReader::read_scalar() {
  U v;
  if (!take_be(v)) return damaged();
  return NbtValue(Held{v});
}

// Depth is tested only for lists and compounds: one at level 512 is read and one at 513 is
// refused, while a number or string at 513 is still accepted.
Result<NbtValue> NbtReader::read_value(NbtTag tag, std::size_t depth) {
  switch (tag) {
    case NbtTag::Byte:
      return read_scalar<std::int8_t>();
    case NbtTag::Short:
      return read_scalar<std::int16_t>();
    case NbtTag::Int:
      return read_scalar<std::int32_t>();
    case NbtTag::Long:
      return read_scalar<std::int64_t>();
    case NbtTag::Float:
      return read_scalar<std::uint32_t, NbtFloat>();
    case NbtTag::Double:
      return read_scalar<std::uint64_t, NbtDouble>();
    case NbtTag::Byte_Array:
    case NbtTag::Int_Array:
    case NbtTag::Long_Array: {
      // Read as unsigned, so a stored -1 becomes 4,294,967,295 and fails the limit in read_array
      // instead of passing as a small number.
      std::uint32_t count;
      if (!take_be(count)) return damaged();
      auto take = [this](auto& item) { return take_be(item); };
      if (tag == NbtTag::Byte_Array) return read_array<std::int8_t>(count, remaining(), take);
      if (tag == NbtTag::Int_Array) return read_array<std::int32_t>(count, remaining(), take);
      return read_array<std::int64_t>(count, remaining(), take);
    }
    case NbtTag::String: {
      auto s = read_string();
      if (!s) return std::unexpected(s.error());
      return NbtValue(std::move(*s));
    }
    case NbtTag::List: {
      if (depth > NBT_MAX_DEPTH) return damaged();
      NbtList list;
      std::uint8_t element = 0;
      std::uint32_t count = 0;
      if (!take_be(element) || !take_be(count)) return damaged();
      list.element_tag = static_cast<NbtTag>(element);
      if (count > NBT_LIST_MAX_LEN) return damaged();
      // An empty list may carry any element tag, which is kept for writing back. Once there are
      // items, the tag must name a kind that can be read.
      if (count > 0 && !is_known_tag(list.element_tag)) return damaged();
      // Every element takes at least one byte, so a count above the bytes left is
      // damaged; checking first keeps a damaged count from reserving wildly.
      if (count > remaining()) return damaged();
      list.items.reserve(count);
      for (std::uint32_t k = 0; k < count; ++k) {
        auto item = read_value(list.element_tag, depth + 1);
        if (!item) return item;
        list.items.push_back(std::move(*item));
      }
      return NbtValue(std::move(list));
    }
    case NbtTag::Compound: {
      if (depth > NBT_MAX_DEPTH) return damaged();
      NbtCompound compound;
      for (;;) {
        std::uint8_t entry_tag = 0;
        if (!take_be(entry_tag)) return damaged();
        // The end tag stands alone, with no name or payload after it, so it is tested before the
        // name is read.
        if (entry_tag == 0) break;
        if (!is_known_tag(static_cast<NbtTag>(entry_tag))) return damaged();
        auto name = read_string();
        if (!name) return std::unexpected(name.error());
        auto value = read_value(static_cast<NbtTag>(entry_tag), depth + 1);
        if (!value) return value;
        compound.entries.push_back(NbtEntry{std::move(*name), std::move(*value)});
      }
      return NbtValue(std::move(compound));
    }
    case NbtTag::End:
    default:
      return damaged();
  }
}

void write_nbt_string(std::string& out, const NbtString& s) {
  // The cut comes before the length is written, so the length fits in 16 bits and matches the
  // bytes that follow.
  const std::size_t n = cut_point(s.raw, NBT_STRING_MAX_BYTES);
  put_be(out, static_cast<std::uint16_t>(n));
  out.append(s.raw, 0, n);
}

namespace {

void write_compound(std::string& out, const NbtCompound& compound) {
  for (const auto& e : compound.entries) {
    // The order of tag, name and payload is the one read_value expects, and the closing zero byte
    // is what ends its loop.
    out.push_back(static_cast<char>(e.value.tag()));
    write_nbt_string(out, e.name);
    write_nbt_value(out, e.value);
  }
  out.push_back('\0');
}

}  // namespace

void write_nbt_value(std::string& out, const NbtValue& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          // An end tag has no payload.
        } else if constexpr (std::is_integral_v<T>) {
          put_be(out, v);
        } else if constexpr (std::is_same_v<T, NbtFloat> || std::is_same_v<T, NbtDouble>) {
          put_be(out, v.bits);
        } else if constexpr (std::is_same_v<T, NbtString>) {
          write_nbt_string(out, v);
        } else if constexpr (std::is_same_v<T, NbtList>) {
          // Items are written without tags of their own, so each must hold the kind that
          // element_tag names, or the list cannot be read back correctly.
          out.push_back(static_cast<char>(v.element_tag));
          put_be(out, static_cast<std::uint32_t>(v.items.size()));
          for (const auto& item : v.items) write_nbt_value(out, item);
        } else if constexpr (std::is_same_v<T, NbtCompound>) {
          write_compound(out, v);
        } else {
          // Only the three array kinds reach this branch. They share one layout, a four-byte count
          // and then the elements, whose width comes from the item type.
          put_be(out, static_cast<std::uint32_t>(v.size()));
          for (auto item : v) put_be(out, item);
        }
      },
      value.payload);
}

Result<NbtCompound> parse_nbt_file(std::string_view bytes) {
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != static_cast<unsigned char>(NbtTag::Compound)) {
    return damaged();
  }
  NbtReader reader(bytes.substr(1));
  auto name = read_nbt_string(reader);
  // The root's name is read only to move past it, but a damaged one still fails the parse.
  if (!name) return std::unexpected(name.error());
  auto root = read_nbt_value(reader, NbtTag::Compound);
  if (!root) return std::unexpected(root.error());
  // The pointer cannot be null: a successful read with the Compound tag holds a compound.
  return std::move(*root->get_if<NbtCompound>());
}

std::string write_nbt_file(const NbtCompound& root) {
  std::string out;
  out.push_back(static_cast<char>(NbtTag::Compound));
  // These two bytes are the zero length of the empty root name.
  out.append(2, '\0');
  write_compound(out, root);
  return out;
}

}  // namespace kivo
