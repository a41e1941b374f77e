// The argument records the page sends (a new instance, an edited instance, a launch, a
// server entry), read from a parsed value as the dispatcher reads them and from text:
// a record that reads, written and read again, is the same record.
#include <nlohmann/json.hpp>

#include "core/json_record.hpp"
#include "fuzz_support.hpp"
#include "instances/instance.hpp"
#include "instances/server_list.hpp"
#include "launch/launch_request.hpp"

namespace {

using kivo::fuzz::require;

template <typename R>
void round_trip(const kivo::Result<R>& read) {
  if (!read) return;
  const std::string text = kivo::json::to_text(*read);
  auto again = kivo::json::from_text<R>(text);
  require(again && *again == *read, "a request written and read again is the same record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the record; the rest is the page's JSON.
  const std::string_view text = kivo::fuzz::text_of(data + 1, size - 1);
  const auto value = nlohmann::json::parse(text, nullptr, false);
  switch (data[0] % 4) {
    case 0:
      round_trip(kivo::json::from_text<kivo::CreateInstanceRequest>(text));
      if (!value.is_discarded()) round_trip(kivo::create_request_from_value(value));
      break;
    case 1:
      round_trip(kivo::json::from_text<kivo::Instance>(text));
      if (!value.is_discarded()) round_trip(kivo::instance_from_value(value));
      break;
    case 2:
      if (!value.is_discarded()) round_trip(kivo::launch_request_from_value(value));
      break;
    default:
      round_trip(kivo::json::from_text<kivo::ServerListEntry>(text));
      if (!value.is_discarded()) round_trip(kivo::json::from_value<kivo::ServerListEntry>(value));
      break;
  }
  return 0;
}
