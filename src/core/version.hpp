#pragma once
// The launcher's own version: the project version in CMakeLists.txt, handed to the
// code by the build as KIVO_VERSION. Nothing else spells it.
#include <string_view>

#ifndef KIVO_VERSION
#error "KIVO_VERSION comes from the build (CMakeLists.txt)"
#endif

namespace kivo {

inline constexpr std::string_view LAUNCHER_VERSION = KIVO_VERSION;

}  // namespace kivo
