#pragma once
// The fonts of this machine as the page needs them before its first frame.
//
// WebKit looks every family of a font-family list up in fontconfig, one after the other
// until one is installed, for every size and weight the page uses; a family that is not
// installed costs a full match each time, and the page names several that a Linux
// desktop rarely has. Told which families are installed, the page drops the others from
// its lists: the text comes out in the same fonts, with far fewer lookups.
#include <string>
#include <vector>

namespace kivo::shell {

struct InstalledFonts {
  std::vector<std::string> families;  // every family name of every installed font, lower case
  std::string system_ui;              // the family the desktop's interface font resolves to
};

// Every installed family, from fontconfig: the first use in a process reads fontconfig's
// configuration and caches (about 5 ms here, more with more fonts), so the window lists
// them on a thread of its own while GTK starts. Any thread.
std::vector<std::string> installed_families();

// The family the desktop's interface font resolves to. GTK's thread, after GTK starts.
std::string system_ui_family();

InstalledFonts installed_fonts();

// A page script, run before the page's own, that hands the facts to the page as
// `window.kivoInstalledFonts`.
std::string installed_fonts_script(const InstalledFonts& fonts);

}  // namespace kivo::shell
