// The settings file through the strict record reader: whatever the text, reading either
// fails with a text or gives a record that the writers write and the reader reads back
// unchanged, in the compact form of the replies as from the parsed form the page sends.
#include <nlohmann/json.hpp>

#include "core/config.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivo::fuzz::private_home();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::require;
  auto config = kivo::deserialize_config(kivo::fuzz::text_of(data, size));
  if (!config) {
    require(!config.error().empty(), "a failed read says why");
    return 0;
  }
  const std::string compact = kivo::serialize_config(*config);
  auto again = kivo::deserialize_config(compact);
  require(again && *again == *config, "the compact form reads back as the same record");
  auto value = nlohmann::json::parse(compact, nullptr, false);
  require(!value.is_discarded(), "the compact form is JSON");
  auto from_value = kivo::deserialize_config_value(value);
  require(from_value && *from_value == *config, "the parsed compact form reads as the same record");
  // Cleaning brings the values within their bounds. (It does not settle after one pass
  // by design: a text cut at its limit may end in white space, which a second pass trims.)
  kivo::AppConfig cleaned = *config;
  kivo::sanitize_config(cleaned);
  require(cleaned.ram >= 1024 && cleaned.menu_size >= 10 && cleaned.menu_size <= 200 && cleaned.selected_account >= 0 &&
              cleaned.accent.size() == 7 && cleaned.selected_instance.size() <= 80,
          "cleaned settings lie within their bounds");
  return 0;
}
