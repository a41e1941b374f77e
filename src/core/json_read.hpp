#pragma once
// Typed reading of already parsed JSON values (command arguments, records inside them),
// with the reader's error texts that the page sees, for example
//   invalid type: string "1", expected u64
//   invalid value: integer `-1`, expected u64
//   missing field `version`
//   invalid length 7, expected fewer elements in array
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace kivo::json_read {

using Json = nlohmann::json;

// How a message names a value: `string "a\"b"`, `integer `-1``, `floating point `1.5``,
// `boolean `true``, `null`, `sequence`, `map`.
std::string describe(const Json& value);
// Shortest round-trip text of a float, always with a fraction or exponent ("5.0", "1e300").
std::string format_float(double value);

std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);

Result<std::string> as_string(const Json& value);  // expected "a string"
Result<bool> as_bool(const Json& value);           // expected "a boolean"
Result<uint64_t> as_u64(const Json& value);        // 0 ..= 2^64-1, no fraction or exponent
Result<int64_t> as_i64(const Json& value);         // signed 64-bit, no fraction or exponent

// Reads a value into a C++ type: std::string, bool, int64_t, uint64_t, or std::optional of
// one of them (null means none).
template <class T>
Result<T> as(const Json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return as_string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return as_bool(value);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return as_i64(value);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return as_u64(value);
  } else {
    using Inner = typename T::value_type;  // std::optional<Inner>
    if (value.is_null()) return T{};
    auto inner = as<Inner>(value);
    if (!inner) return fail(inner.error());
    return T{std::move(*inner)};
  }
}

// One field of a record read from JSON: its key, whether it must be present (a missing
// field otherwise keeps the record's starting value) and how its value is stored.
template <class R>
struct Field {
  std::string_view key;
  bool required = false;
  std::function<Status(R&, const Json&)> read;
};

template <class R, class M>
Field<R> field(std::string_view key, M R::*member, bool required = false) {
  return Field<R>{key, required, [member](R& record, const Json& value) -> Status {
                    auto v = as<M>(value);
                    if (!v) return fail(v.error());
                    record.*member = std::move(*v);
                    return {};
                  }};
}

// Reads a record from a JSON object by key (unknown keys ignored) or from a JSON array by
// position (missing trailing optional values keep their starting value, surplus values fail).
// `name` is how messages call the record, e.g. "struct LaunchRequest".
template <class R>
Result<R> read_record(const Json& value, std::string_view name, std::span<const Field<R>> fields, R record = {}) {
  if (value.is_object()) {
    // Object members come in key order; each known member is read as it comes.
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (const auto& f : fields) {
        if (f.key != it.key()) continue;
        if (auto st = f.read(record, it.value()); !st) return fail(st.error());
        break;
      }
    }
    for (const auto& f : fields) {
      if (f.required && !value.contains(f.key)) return fail(missing_field(f.key));
    }
    return record;
  }
  if (value.is_array()) {
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= n) {
        if (fields[i].required) {
          return fail(invalid_length(i, std::string(name) + " with " + std::to_string(fields.size()) + " elements"));
        }
        continue;
      }
      if (auto st = fields[i].read(record, value[i]); !st) return fail(st.error());
    }
    if (n > fields.size()) return fail(invalid_length(n, "fewer elements in array"));
    return record;
  }
  return fail(invalid_type(value, name));
}

}  // namespace kivo::json_read
