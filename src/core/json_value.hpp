#pragma once
// Typed look-ups in free-form JSON values (web replies, version metadata): a member is
// taken only when it has the JSON type asked for, so a caller falls back to its own
// default for anything else.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kivo {

using Json = nlohmann::json;

// A JSON object with at least one member.
bool has_members(const Json& value);
// The member `key` of `value`; nullptr when `value` is not an object or has no such member.
// The pointer leads into `value`, so `value` must outlive it: a temporary (such as what
// Json::value() returns) is refused at compile time.
const Json* json_member(const Json& value, std::string_view key);
const Json* json_member(const Json&& value, std::string_view key) = delete;
// The member `key` of `value`, or a null value when there is none.
const Json& json_member_or_null(const Json& value, std::string_view key);
const Json& json_member_or_null(const Json&& value, std::string_view key) = delete;
// The member as a text, only when it is a JSON string.
std::optional<std::string> json_text(const Json& value, std::string_view key);
// The member as an integer, only when it is a JSON integer within the signed 64-bit range.
std::optional<std::int64_t> json_int(const Json& value, std::string_view key);
// The same tests on a value itself.
std::optional<std::int64_t> json_as_int(const Json& value);
// The member as a flag, only when it is a JSON boolean.
std::optional<bool> json_flag(const Json& value, std::string_view key);

}  // namespace kivo
