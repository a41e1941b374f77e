#include "launch/launch_request.hpp"

#include <vector>

#include "core/json_record.hpp"

namespace kivo {

Result<LaunchRequest> launch_request_from_value(const nlohmann::json& value) {
  static const std::vector<json::Field<LaunchRequest>> fields = {
      json::field("version", &LaunchRequest::version, true),
      json::field("loader", &LaunchRequest::loader, true),
      json::field("instance_id", &LaunchRequest::instance_id),
      json::field("quick_play_kind", &LaunchRequest::quick_play_kind),
      json::field("quick_play_value", &LaunchRequest::quick_play_value),
  };
  LaunchRequest out;
  auto read =
      json::parse_value(value, [&](json::Source& src) { json::read_record(src, "LaunchRequest", fields, out); });
  if (!read) return fail(read.error());
  return out;
}

}  // namespace kivo
