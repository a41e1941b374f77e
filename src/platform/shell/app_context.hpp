#pragma once
// Everything the desktop shell is given before it opens the program's window: identity,
// the one window record "main", the page's permissions, the embedded page files and the
// window icon. Fixed at build time, apart from the icon, which is decoded from the
// page's logo picture when the context is built.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/version.hpp"
#include "platform/page_assets.hpp"
#include "platform/shell/permissions.hpp"

namespace kivo::shell {

inline constexpr std::string_view PRODUCT_NAME = "kivo-launcher";
inline constexpr std::string_view APP_VERSION = LAUNCHER_VERSION;
inline constexpr std::string_view APP_DESCRIPTION = "kivo launcher — Minecraft launcher";
inline constexpr std::string_view APP_IDENTIFIER = "ru.kivo.launcher";
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view MAIN_WINDOW_TITLE = "kivo launcher";

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};
inline constexpr Size MAIN_WINDOW_SIZE{1180, 760};
inline constexpr Size MAIN_WINDOW_MIN_SIZE{980, 640};
// The page's backdrop (its document's inline style paints the same colour): the window
// and the web view show it from their first frame, before the page has painted.
inline constexpr std::string_view PAGE_BACKGROUND = "#140f0c";

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string description;
  std::string authors;
};

struct WindowRecord {
  std::string label;
  std::string page;  // the page file loaded first
  std::string title;
  Size size;
  Size min_size;
  bool decorations = false;  // the page draws its own title bar
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool zoom_hotkeys = false;
  bool browser_accelerator_keys = true;
  bool incognito = false;
};

// An image of width × height pixels, 4 bytes a pixel (red, green, blue, alpha), rows from top.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppContext {
  PackageInfo package;
  std::string identifier;
  std::vector<WindowRecord> windows;     // exactly one: "main"
  bool content_security_policy = false;  // none: no header, nothing added to the page
  PagePermissions permissions;
  std::span<const EmbeddedFile> page_files;
  std::optional<WindowIcon> icon;
};

// The icon edge the shell asks for; a metric of 0 or below becomes 32.
int icon_size(int metric);

// Decodes the first raster picture (JPEG or PNG) of the page files at size × size pixels;
// nothing when there is none or it cannot be decoded.
std::optional<WindowIcon> load_window_icon(std::span<const EmbeddedFile> files, int size);

// Builds the whole context. Safe on any thread: it touches no GTK state.
AppContext build_app_context();

}  // namespace kivo::shell
