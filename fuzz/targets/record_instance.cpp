// instance.json through the strict record reader: a record that reads is written (pretty,
// as the file, and compact, as the replies) and reads back unchanged, cleaned or not.
#include "fuzz_support.hpp"
#include "instances/instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::require;
  auto instance = kivo::parse_instance_json(kivo::fuzz::text_of(data, size));
  if (!instance) return 0;
  for (const std::string& text : {kivo::serialize_instance_pretty(*instance), kivo::serialize_instance(*instance)}) {
    auto again = kivo::parse_instance_json(text);
    require(again && *again == *instance, "the written record reads back as the same record");
  }
  kivo::Instance cleaned = *instance;
  kivo::sanitize_instance(cleaned);
  require(cleaned.ram_mb == 0 || (cleaned.ram_mb >= 1024 && cleaned.ram_mb <= 65536), "cleaned memory lies in bounds");
  auto written = kivo::parse_instance_json(kivo::serialize_instance_pretty(cleaned));
  require(written && *written == cleaned, "a cleaned record reads back as itself");
  return 0;
}
