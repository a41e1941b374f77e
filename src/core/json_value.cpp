/*
 * Typed look-ups that answer with an empty result instead of throwing on a wrong shape. The keyed
 * getters go through json_member, which gives nullptr for a non-object or a missing key, and then
 * test the JSON type before converting.
 */
#include "core/json_value.hpp"

#include <limits>

namespace kivo {

bool has_members(const Json& value) {
  return value.is_object() && !value.empty();
}

const Json* json_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const Json& json_member_or_null(const Json& value, std::string_view key) {
  // Static, so the reference handed back for a missing member stays valid after the return.
  static const Json null;
  const Json* member = json_member(value, key);
  return member != nullptr ? *member : null;
}

std::optional<std::string> json_text(const Json& value, std::string_view key) {
  const Json* member = json_member(value, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<std::int64_t> json_as_int(const Json& value) {
  // Unsigned goes first because is_number_integer is true for it too; 9223372036854775808 then
  // gives nullopt instead of wrapping to a negative number.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> json_int(const Json& value, std::string_view key) {
  const Json* member = json_member(value, key);
  return member == nullptr ? std::nullopt : json_as_int(*member);
}

std::optional<bool> json_flag(const Json& value, std::string_view key) {
  const Json* member = json_member(value, key);
  if (member == nullptr || !member->is_boolean()) return std::nullopt;
  return member->get<bool>();
}

}  // namespace kivo
