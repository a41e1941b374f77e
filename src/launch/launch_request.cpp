#include "launch/launch_request.hpp"

#include <array>

#include "core/json_read.hpp"

namespace kivo {

Result<LaunchRequest> launch_request_from_value(const nlohmann::json& value) {
  using json_read::field;
  static const std::array<json_read::Field<LaunchRequest>, 5> fields = {
      field("version", &LaunchRequest::version, true),
      field("loader", &LaunchRequest::loader, true),
      field("instance_id", &LaunchRequest::instance_id),
      field("quick_play_kind", &LaunchRequest::quick_play_kind),
      field("quick_play_value", &LaunchRequest::quick_play_value),
  };
  return json_read::read_record<LaunchRequest>(value, "struct LaunchRequest", fields);
}

}  // namespace kivo
