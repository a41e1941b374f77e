// The user's own text cut into arguments (Java arguments, the wrapper): any text gives a
// list, quotes and backslashes never make it loop or read past the end, and the list,
// each argument quoted again, splits back to itself.
#include "launch/launch_arguments.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::require;
  const std::string_view text = kivo::fuzz::text_of(data, size);
  const std::vector<std::string> args = kivo::split_arguments(text);
  // Texts from the settings are valid UTF-8 (anything else reads as U+FFFD, longer).
  if (kivo::text::is_valid_utf8(text)) {
    std::size_t total = 0;
    for (const std::string& a : args) total += a.size();
    require(total <= text.size(), "arguments hold no more than the text");
  }
  // Each argument, put in single quotes (a quote inside doubled), splits back to itself.
  std::string quoted;
  for (const std::string& a : args) {
    quoted += " '";
    for (char c : a) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    quoted += '\'';
  }
  require(kivo::split_arguments(quoted) == args, "quoted arguments split back to themselves");
  return 0;
}
