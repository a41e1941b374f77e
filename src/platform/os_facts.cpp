/*
 * Holds one constant table per operating system and picks the host's when compiling, so callers
 * can also ask for the other system's table.
 */
#include "platform/os_facts.hpp"

namespace kivo {

const PlatformFacts& windows_facts() {
  // Built once, on the first call, even when threads race for it; the returned reference stays
  // good until the program ends.
  static const PlatformFacts facts{
      .os_name = "windows",
      .natives_classifier = "natives-windows",
      .arch_bits = "64",
      .excluded_arches = {"x86", "x86_32", "i386"},
      .classpath_separator = ";",
      .java_executables = {"java.exe", "javaw.exe"},
      .runtime_os = "windows",
      .runtime_arch = "x64",
      .runtime_archive_ext = "zip",
      .command_interpreter = {"cmd", "/C"},
  };
  return facts;
}

const PlatformFacts& linux_facts() {
  static const PlatformFacts facts{
      .os_name = "linux",
      .natives_classifier = "natives-linux",
      .arch_bits = "64",
      .excluded_arches = {"x86", "x86_32", "i386"},
      .classpath_separator = ":",
      .java_executables = {"java"},
      .runtime_os = "linux",
      .runtime_arch = "x64",
      .runtime_archive_ext = "tar.gz",
      .command_interpreter = {"/bin/sh", "-c"},
  };
  return facts;
}

const PlatformFacts& host_facts() {
#ifdef _WIN32
  // Chosen by the compiler's target, not by a check at run time.
  return windows_facts();
#else
  return linux_facts();
#endif
}

}  // namespace kivo
