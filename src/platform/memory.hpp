#pragma once
// Installed physical memory of this computer.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kivo {

// Installed memory in bytes, or nothing when the system does not say.
std::optional<uint64_t> installed_memory_bytes();

// Reads the output of `wmic ComputerSystem get TotalPhysicalMemory`: the first
// white-space separated piece that is an unsigned decimal number (optional "+").
std::optional<uint64_t> parse_wmic_total_memory(std::string_view output);

}  // namespace kivo
