/*
 * Turns progress and log payloads into JSON text and passes it to the sink behind the application
 * handle. The emit functions serialise through the record tables and share one send helper, while
 * log_sink wraps the log path in a callback for code that deals in plain lines.
 */
#include "core/events.hpp"

namespace kivo {

namespace {

Status send(const AppHandle& app, std::string_view event, std::string payload) {
  if (!app) return fail("no application handle to send the event to");
  return app->emit(event, std::move(payload));
}

}  // namespace

const json::Record<ProgressPayload>& json_record(json::Tag<ProgressPayload>) {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const json::Record<ProgressPayload> record = {
      "ProgressPayload",
      {
          json::field("value", &ProgressPayload::value),
          json::field("maximum", &ProgressPayload::maximum),
          json::field("status", &ProgressPayload::status),
      },
  };
  return record;
}

const json::Record<LogPayload>& json_record(json::Tag<LogPayload>) {
  static const json::Record<LogPayload> record = {
      "LogPayload",
      {
          json::field("line", &LogPayload::line),
      },
  };
  return record;
}

// Texts that are not valid UTF-8 cannot travel as JSON strings; the writer puts U+FFFD
// in place of broken bytes instead of failing the send.
std::string progress_payload_json(const ProgressPayload& payload) {
  return json::to_text(payload);
}

std::string log_payload_json(const LogPayload& payload) {
  return json::to_text(payload);
}

Status emit_progress(const AppHandle& app, const ProgressPayload& payload) {
  return send(app, "progress", progress_payload_json(payload));
}

Status emit_log(const AppHandle& app, std::string line) {
  return send(app, "log", log_payload_json(LogPayload{std::move(line)}));
}

LogSinkPtr log_sink(AppHandle app) {
  // The captured shared_ptr keeps the sink object alive for as long as a holder of the callback
  // remains.
  return std::make_shared<const LogSink>(
      [app = std::move(app)](std::string line) { (void)emit_log(app, std::move(line)); });
}

}  // namespace kivo
