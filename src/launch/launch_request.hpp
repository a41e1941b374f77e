#pragma once
// The argument record of `launch_game`.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"
#include "core/result.hpp"

namespace kivo {

struct LaunchRequest {
  std::string version;
  std::string loader;
  std::optional<std::string> instance_id;
  std::optional<std::string> quick_play_kind;  // "world" or "server"
  std::optional<std::string> quick_play_value;

  bool operator==(const LaunchRequest&) const = default;
};

const json::Record<LaunchRequest>& json_record(json::Tag<LaunchRequest>);

// Object form by key ("version" and "loader" required, the rest optional, other keys
// ignored) or array form by position (the last three may be left out).
Result<LaunchRequest> launch_request_from_value(const nlohmann::json& value);

}  // namespace kivo
