#pragma once
// Hands a URL, a file or a folder to the desktop's default handler.
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo {

// Opens the target with its default handler (browser, file manager, the program
// registered for the file type) and returns at once, without waiting for it. The
// target reaches the handler whole: no command interpreter stands in between. A
// text with a URL scheme ("https://...", "file://...") is a URL; anything else is a
// path. The error is the system's text when no handler could be started.
Status open_with_shell(std::string_view target);

// Where open_with_shell sends its target. The default asks the desktop (GIO);
// tests put a recorder in place so that nothing real is ever opened.
using OpenHook = std::function<Status(std::string_view target)>;
// Installs a hook (an empty one restores the desktop) and returns the previous one.
OpenHook set_open_hook(OpenHook hook);
// The desktop opener itself, whatever hook is in place.
Status open_with_desktop(std::string_view target);

}  // namespace kivo
