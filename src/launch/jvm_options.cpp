/*
 * Builds the launch's JVM options from the settings. The user's arguments follow the heap and G1
 * options, so a -Xmx of theirs wins, as HotSpot takes the last one.
 */
#include "launch/jvm_options.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "launch/launch_arguments.hpp"

namespace kivo {

std::vector<std::string> launch_jvm_options(const AppConfig& settings, const std::optional<std::string>& agent) {
  // A ram of 4096 gives -Xmx4096M and -Xms1024M; 512 gives 512M for both.
  std::vector<std::string> out = {"-Xmx" + std::to_string(settings.ram) + "M",
                                  "-Xms" + std::to_string(std::min(settings.ram, INITIAL_HEAP_CAP_MB)) + "M"};
  if (settings.optimized) out.insert(out.end(), G1_FLAGS.begin(), G1_FLAGS.end());
  if (!text::trim(settings.java_args).empty()) {
    for (std::string& arg : split_arguments(settings.java_args)) out.push_back(std::move(arg));
  }
  if (agent) out.push_back(*agent);
  return out;
}

}  // namespace kivo
