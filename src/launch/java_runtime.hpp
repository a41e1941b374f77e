#pragma once
// The Java choice of a launch: the managed runtime of the major a version needs (found in
// runtime/jre-N, or downloaded from the runtime service and unpacked there), a Java the
// user named (checked with -version), or "java" from the search path.
//
// Everything here blocks: call it from a step (steps run on the blocking pool).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/config.hpp"
#include "core/result.hpp"
#include "core/work.hpp"

namespace kivo {

// The Java program for version `version_id` by the settings java_auto and java_path
// (already with the instance's overrides): none means "java" from the search path.
//   - java_auto: the managed runtime (ensure_managed_runtime); when that fails, the line
//     "не удалось авто-установить Java: {error}" and the trimmed java_path, else none;
//   - a java_path without java_auto: that path, after the -version check, whose only
//     effect is a line when its major differs from the one the version needs;
//   - neither: the line "Java не выбрана (используется системная Java из PATH)." and none.
// Never fails: every failure is a status line on ctx.log and a fallback.
std::optional<std::filesystem::path> ensure_java(const WorkContext& ctx, const AppConfig& settings,
                                                 std::string_view version_id);

// The Java program of the managed runtime of `major` below ctx.root: "обеспечиваю Java
// {N}..." then the program found in runtime/jre-N, or "скачиваю Java {N}..." and an
// install: the latest release for the facts' system from ADOPTIUM_LATEST_URL, its
// archive downloaded (through the download scheduler, stopped by ctx.stop) into a
// temporary file, used only when its SHA-256 equals the published checksum, unpacked
// into a temporary sibling of the runtime folder and renamed into its place once it
// holds a Java program. Launches in this process that need the same runtime wait for
// each other: the second finds what the first installed. Failure: the step's text; the
// runtime folder is then as it was.
Result<std::filesystem::path> ensure_managed_runtime(const WorkContext& ctx, std::int32_t major);

// The major that `java -version` of the program names; 0 when it cannot run or names none.
std::int32_t named_java_major(const std::filesystem::path& java);

}  // namespace kivo
