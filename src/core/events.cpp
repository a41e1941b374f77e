#include "core/events.hpp"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// Texts that are not valid UTF-8 cannot travel as JSON strings; broken bytes become U+FFFD
// instead of failing the send.
std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status send(const AppHandle& app, std::string_view event, std::string payload) {
  if (!app) return fail("no application handle to send the event to");
  return app->emit(event, std::move(payload));
}

}  // namespace

std::string progress_payload_json(const ProgressPayload& payload) {
  nlohmann::ordered_json j;
  j["value"] = payload.value;
  j["maximum"] = payload.maximum;
  j["status"] = payload.status;
  return dump(j);
}

std::string log_payload_json(const LogPayload& payload) {
  nlohmann::ordered_json j;
  j["line"] = payload.line;
  return dump(j);
}

Status emit_progress(const AppHandle& app, const ProgressPayload& payload) {
  return send(app, "progress", progress_payload_json(payload));
}

Status emit_log(const AppHandle& app, std::string line) {
  return send(app, "log", log_payload_json(LogPayload{std::move(line)}));
}

LogSinkPtr log_sink(AppHandle app) {
  return std::make_shared<const LogSink>(
      [app = std::move(app)](std::string line) { (void)emit_log(app, std::move(line)); });
}

}  // namespace kivo
