// Replies of the web services the launch and sign-in read, and what the launch reads
// back from programs it runs: the Java runtime service's release listing (the archive
// link and its checksum), `java -version` output, a sign-in redirect's query component,
// and a text cut into lines. The first byte picks the reader, the rest is the reply.
#include <nlohmann/json.hpp>

#include "accounts/microsoft_auth.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "launch/early_exit.hpp"
#include "launch/java.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::require;
  if (size == 0) return 0;
  const std::string_view text = kivo::fuzz::text_of(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      const auto listing = nlohmann::json::parse(text, nullptr, false);
      if (listing.is_discarded()) return 0;
      if (auto link = kivo::find_archive_link(listing)) {
        require(kivo::check_archive_checksum(link->checksum, std::string(64, 'a')) ==
                    kivo::check_archive_checksum(link->checksum, std::string(64, 'A')),
                "the checksum check ignores the letter case");
      }
      break;
    }
    case 1: {
      const std::int32_t major = kivo::java_major_from_version_output(text);
      require(major >= 0, "a Java major is never negative");
      (void)kivo::java_mismatch_line(major, "1.20.1", 17);
      break;
    }
    case 2:
      require(kivo::text::is_valid_utf8(kivo::percent_decode(text)), "a decoded query component is valid UTF-8");
      break;
    default: {
      std::size_t total = 0;
      for (std::string_view line : kivo::text_lines(text)) {
        require(line.find('\n') == std::string_view::npos, "a line holds no line feed");
        total += line.size();
      }
      require(total <= text.size(), "the lines hold no more than the text");
      break;
    }
  }
  return 0;
}
