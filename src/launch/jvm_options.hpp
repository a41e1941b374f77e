#pragma once
// The launch's own JVM options, put before the version's JVM arguments.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"

namespace kivo {

inline constexpr std::int64_t INITIAL_HEAP_CAP_MB = 1024;

// The garbage-collector options added when the setting "optimized" is on.
inline constexpr std::array<std::string_view, 18> G1_FLAGS = {
    "-XX:+UseG1GC",
    "-XX:+ParallelRefProcEnabled",
    "-XX:MaxGCPauseMillis=200",
    "-XX:+UnlockExperimentalVMOptions",
    "-XX:+DisableExplicitGC",
    "-XX:+AlwaysPreTouch",
    "-XX:G1NewSizePercent=30",
    "-XX:G1MaxNewSizePercent=40",
    "-XX:G1HeapRegionSize=8M",
    "-XX:G1ReservePercent=20",
    "-XX:G1HeapWastePercent=5",
    "-XX:G1MixedGCCountTarget=4",
    "-XX:InitiatingHeapOccupancyPercent=15",
    "-XX:G1MixedGCLiveThresholdPercent=90",
    "-XX:G1RSetUpdatingPauseTimePercent=5",
    "-XX:SurvivorRatio=32",
    "-XX:+PerfDisableSharedMem",
    "-XX:MaxTenuringThreshold=1",
};

// -Xmx{ram}M, -Xms{min(ram, INITIAL_HEAP_CAP_MB)}M, the G1 flags when optimized, the
// user's Java arguments split into arguments, and last the agent option when there is one.
std::vector<std::string> launch_jvm_options(const AppConfig& settings, const std::optional<std::string>& agent);

}  // namespace kivo
