// maven-metadata.xml of the loader repositories, scanned by hand: any text gives the
// versions it holds in linear time, each a text that stood between "<version>" and
// "</version>"; the loader version order is a strict weak order over what it finds.
#include <algorithm>

#include "fuzz_support.hpp"
#include "install/maven_versions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::require;
  const std::string_view text = kivo::fuzz::text_of(data, size);
  const std::vector<std::string> versions = kivo::scan_maven_metadata_versions(text);
  for (const std::string& v : versions) {
    require(!v.empty() && v.find('<') == std::string::npos, "a version holds no markup");
    require(text.find("<version>" + v + "</version>") != std::string_view::npos, "a version stood in the text");
  }
  // The order never says both a < b and b < a.
  const std::size_t n = std::min<std::size_t>(versions.size(), 16);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const auto ab = kivo::compare_loader_versions(versions[i], versions[j]);
      const auto ba = kivo::compare_loader_versions(versions[j], versions[i]);
      require((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "the version order is antisymmetric");
    }
  }
  (void)kivo::pick_forge_version(versions, "1.20.1");
  (void)kivo::neoforge_candidates(versions);
  return 0;
}
