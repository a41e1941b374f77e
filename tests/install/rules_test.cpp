/*
 * Checks how a library entry's rules decide whether it is used on a system, and the platform facts
 * those decisions read. Each row of the rule table is parsed once and judged against both the
 * Windows and the Linux facts, so both outcomes are tested on one machine. The second test pins
 * the facts themselves; their list of excluded architectures explains the "arch" rows of the
 * first.
 */
#include <gtest/gtest.h>

#include "install/libraries.hpp"

namespace kivo {
namespace {

using nlohmann::json;

// One library entry with the expected verdict for each system. The text need not be an object: the
// table also holds "{}" and a bare string.
struct RuleCase {
  const char* library;  // the library entry as JSON text
  bool windows;         // allowed with the Windows facts
  bool linux;           // allowed with the Linux facts
};

TEST(LibraryRules, TableForBothSystems) {
  // Without a "rules" array the library is allowed; with one, the verdict starts as no, so an
  // empty array refuses. Each rule that applies overwrites the verdict. For allow followed by
  // disallow on linux, Windows skips the second rule and stays at true, while Linux applies it and
  // ends at false. A rule naming the system is skipped when its "arch" is an excluded one (x86,
  // x86_32, i386); other values, even arm64 or the number 7, leave it in force.
  const RuleCase cases[] = {
      {R"({"name":"a:b:1"})", true, true},
      {R"({"name":"a:b:1","rules":[]})", false, false},
      {R"({"name":"a:b:1","rules":{"action":"allow"}})", true, true},
      {R"({})", true, true},
      {R"("text")", true, true},
      {R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}]})", true, false},
      {R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}]})", true, true},
      {R"({"rules":[{"action":"allow","os":{"name":"windows"}}]})", true, false},
      {R"({"rules":[{"action":"allow","os":{"name":"linux"}}]})", false, true},
      {R"({"rules":[{"action":"allow","os":{"name":"osx"}}]})", false, false},
      {R"({"rules":[{"action":"allow","os":{"name":"windows","arch":"x86"}}]})", false, false},
      {R"({"rules":[{"action":"allow","os":{"name":"windows","arch":"x86_32"}}]})", false, false},
      {R"({"rules":[{"action":"allow","os":{"name":"windows","arch":"i386"}}]})", false, false},
      {R"({"rules":[{"action":"allow","os":{"name":"windows","arch":"x86_64"}}]})", true, false},
      {R"({"rules":[{"action":"allow","os":{"name":"windows","arch":"arm64"}}]})", true, false},
      {R"({"rules":[{"action":"allow","os":{"name":"windows","arch":7}}]})", true, false},
      {R"({"rules":[{"action":"allow","os":{"name":"linux","arch":"x86"}}]})", false, false},
      {R"({"rules":[{"action":"allow","os":{"name":"linux","arch":"x86_64"}}]})", false, true},
      // An "os" without a text "name" applies whatever its "arch".
      {R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"arch":"x86"}}]})", false, false},
      {R"({"rules":[{"action":"allow","os":{"name":5}}]})", true, true},
      {R"({"rules":[{"action":"allow","os":{}}]})", true, true},
      {R"({"rules":[{"action":"allow","os":"windows"}]})", true, true},
      // Rules that are not objects, or have no text action, disallow.
      {R"({"rules":[{"action":"allow"},"x"]})", false, false},
      {R"({"rules":[{"action":"allow"},{}]})", false, false},
      {R"({"rules":[{"action":"Allow"}]})", false, false},
      {R"({"rules":[{"action":true}]})", false, false},
      // The version and features of a rule are not read.
      {R"({"rules":[{"action":"allow","os":{"name":"windows","version":"^5\\."}}]})", true, false},
      {R"({"rules":[{"action":"allow","features":{"is_demo_user":true}}]})", true, true},
      // The last rule that applies decides.
      {R"({"rules":[{"action":"disallow"},{"action":"allow","os":{"name":"windows"}}]})", true, false},
      {R"({"rules":[{"action":"allow","os":{"name":"windows"}},{"action":"disallow","os":{"name":"windows"}}]})", false,
       false},
  };
  for (const auto& c : cases) {
    json library = json::parse(c.library);
    // The entry's text is part of the message because the rows have no names of their own.
    EXPECT_EQ(library_rules_allow(library, windows_facts()), c.windows) << "windows: " << c.library;
    EXPECT_EQ(library_rules_allow(library, linux_facts()), c.linux) << "linux: " << c.library;
  }
}

TEST(PlatformFacts, WindowsAndLinuxTables) {
  const auto& w = windows_facts();
  // This is the text a rule's "os" name is compared with, so a changed spelling would alter the
  // verdicts above.
  EXPECT_EQ(w.os_name, "windows");
  EXPECT_EQ(w.natives_classifier, "natives-windows");
  EXPECT_EQ(w.classpath_separator, ";");
  // Vectors compare element by element, so the order of the names is fixed here too.
  EXPECT_EQ(w.java_executables, (std::vector<std::string>{"java.exe", "javaw.exe"}));
  EXPECT_EQ(w.runtime_os, "windows");
  EXPECT_EQ(w.runtime_arch, "x64");
  // A rule limited to one of these never applies, which is why the x86 rows above come out false
  // for both systems.
  EXPECT_EQ(w.excluded_arches, (std::vector<std::string>{"x86", "x86_32", "i386"}));
  const auto& l = linux_facts();
  EXPECT_EQ(l.os_name, "linux");
  EXPECT_EQ(l.natives_classifier, "natives-linux");
  EXPECT_EQ(l.classpath_separator, ":");
  EXPECT_EQ(l.java_executables, (std::vector<std::string>{"java"}));
  EXPECT_EQ(l.runtime_os, "linux");
  EXPECT_EQ(l.runtime_arch, "x64");
  // Compares addresses, not contents: host_facts() must hand out the Linux table itself. The check
  // therefore holds only where the tests run on a Linux build.
  EXPECT_EQ(&host_facts(), &linux_facts());
}

}  // namespace
}  // namespace kivo
