#pragma once
// Facts about the operating system that the install and launch logic depends on.
// Pure logic takes them as a value, so that both the Windows table (the system the
// launcher ships for) and the Linux table (this development machine) can be tested.
#include <string>
#include <vector>

namespace kivo {

struct PlatformFacts {
  // The "os"."name" that library and argument rules compare with.
  std::string os_name;
  // The classifier of this system's native-library jars ("natives-windows").
  std::string natives_classifier;
  // Text that "${arch}" in an old-style natives classifier stands for ("64").
  std::string arch_bits;
  // Rule architectures that name a processor this system is not ("x86", ...): a rule
  // for this system with one of these arches does not apply.
  std::vector<std::string> excluded_arches;
  // Joins the Java class path.
  std::string classpath_separator;
  // Names of the Java program below a runtime's "bin" folder, in the order tried.
  std::vector<std::string> java_executables;
  // What the Java runtime service is asked for: its "os" and "architecture" values
  // and the kind of archive that it delivers for them.
  std::string runtime_os;
  std::string runtime_arch;
  std::string runtime_archive_ext;
  // The command interpreter that runs a command text of the user's own, with the
  // arguments before that text.
  std::vector<std::string> command_interpreter;
};

// Windows on x86-64, the system the launcher is built for.
const PlatformFacts& windows_facts();
// Linux on x86-64.
const PlatformFacts& linux_facts();
// The facts of the system this program runs on; the default everywhere.
const PlatformFacts& host_facts();

}  // namespace kivo
