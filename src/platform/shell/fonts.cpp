/*
 * Gathers font names from fontconfig and GTK and writes them into one script for the page. The
 * family list needs no GTK, while the interface font comes from GTK's settings, so a caller who
 * wants both at once has to be on GTK's thread. Strings handed out by fontconfig and Pango belong
 * to their pattern or description and are copied before that owner is freed.
 */
#include "platform/shell/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include <nlohmann/json.hpp>

namespace kivo::shell {

namespace {

std::string lower_ascii(const char* text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::vector<std::string> installed_families() {
  std::vector<std::string> families;
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> all(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> family_only(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                          FcObjectSetDestroy);
  FcFontSet* fonts = FcFontList(nullptr, all.get(), family_only.get());
  if (!fonts) return families;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* name = nullptr;
    // One font may carry several family names, for instance in different languages, so `n` runs on
    // until fontconfig has no further value.
    for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
      families.push_back(lower_ascii(reinterpret_cast<const char*>(name)));
  }
  FcFontSetDestroy(fonts);
  // unique() drops only equal neighbours, hence the sort: "noto sans", "dejavu sans", "noto sans"
  // ends as "dejavu sans", "noto sans".
  std::ranges::sort(families);
  families.erase(std::ranges::unique(families).begin(), families.end());
  return families;
}

// The family fontconfig gives for GTK's interface font ("Cantarell 11", "Sans 10").
std::string system_ui_family() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return {};
  gchar* font_name = nullptr;
  g_object_get(settings, "gtk-font-name", &font_name, nullptr);
  if (!font_name) return {};
  PangoFontDescription* description = pango_font_description_from_string(font_name);
  g_free(font_name);
  const char* family = pango_font_description_get_family(description);
  std::string resolved;
  if (family) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    // FcFontMatch expects both substitutions beforehand: the configured aliases first, then
    // defaults for what is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) resolved = reinterpret_cast<char*>(name);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  pango_font_description_free(description);
  return resolved;
}

InstalledFonts installed_fonts() {
  return {installed_families(), system_ui_family()};
}

std::string installed_fonts_script(const InstalledFonts& fonts) {
  // Each inner pair starts with a string, so the list becomes a JSON object; dump() then replaces
  // invalid UTF-8 in a name, where its default would throw.
  nlohmann::json facts = {{"families", fonts.families}, {"systemUi", fonts.system_ui}};
  return "window.kivoInstalledFonts = Object.freeze(" +
         facts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

}  // namespace kivo::shell
