/*
 * Describes the launch request's fields to the JSON layer and reads a request from a JSON value
 * through that description.
 */
#include "launch/launch_request.hpp"

namespace kivo {

const json::Record<LaunchRequest>& json_record(json::Tag<LaunchRequest>) {
  // Built once, on first use; the order of the fields is their position in the array form.
  static const json::Record<LaunchRequest> record = {
      "LaunchRequest",
      {
          json::field("version", &LaunchRequest::version, true),
          json::field("loader", &LaunchRequest::loader, true),
          json::field("instance_id", &LaunchRequest::instance_id),
          json::field("quick_play_kind", &LaunchRequest::quick_play_kind),
          json::field("quick_play_value", &LaunchRequest::quick_play_value),
      },
  };
  return record;
}

Result<LaunchRequest> launch_request_from_value(const nlohmann::json& value) {
  return json::from_value<LaunchRequest>(value);
}

}  // namespace kivo
