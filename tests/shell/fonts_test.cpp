#include "platform/shell/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kivo::shell {
namespace {

TEST(InstalledFonts, ThisMachinesFamiliesInLowerCase) {
  InstalledFonts fonts = installed_fonts();
  // tools/setup.sh installs the DejaVu fonts, the page's last named fallback.
  EXPECT_NE(std::ranges::find(fonts.families, "dejavu sans"), fonts.families.end());
  EXPECT_TRUE(std::ranges::is_sorted(fonts.families));
  EXPECT_EQ(std::ranges::adjacent_find(fonts.families), fonts.families.end());
  for (const auto& name : fonts.families)
    EXPECT_TRUE(std::ranges::none_of(name, [](char c) { return c >= 'A' && c <= 'Z'; })) << name;
}

TEST(InstalledFonts, ScriptHandsThemOverAsData) {
  EXPECT_EQ(
      installed_fonts_script({{"dejavu sans", "o\"dd</script>"}, "DejaVu Sans"}),
      R"(window.kivoInstalledFonts = Object.freeze({"families":["dejavu sans","o\"dd</script>"],"systemUi":"DejaVu Sans"});)");
  // a name that is not UTF-8 cannot break the script
  EXPECT_EQ(installed_fonts_script({{"bad\xff"}, ""}),
            "window.kivoInstalledFonts = Object.freeze({\"families\":[\"bad\xef\xbf\xbd\"],\"systemUi\":\"\"});");
}

}  // namespace
}  // namespace kivo::shell
