#pragma once
// Shows a file in the desktop's file manager with the file selected, the way the
// file browser of an instance offers "show in folder".
#include <filesystem>
#include <functional>

#include "core/result.hpp"

namespace kivo {

// Asks the desktop's file manager over D-Bus (org.freedesktop.FileManager1.ShowItems,
// through GIO's GDBus on the session bus; no command interpreter involved) to open the
// file's folder with the file selected, and returns without waiting for the window.
// When no file manager answers on the bus, the file's folder is opened with
// open_with_shell instead; that opener's error is then the result.
Status show_in_file_manager(const std::filesystem::path& file);

// Where show_in_file_manager sends its file. Tests put a recorder in place.
using ShowItemHook = std::function<Status(const std::filesystem::path& file)>;
// Installs a hook (an empty one restores the desktop) and returns the previous one.
ShowItemHook set_show_item_hook(ShowItemHook hook);

// The D-Bus call alone: the bus's error text when the call fails.
Status show_item_over_dbus(const std::filesystem::path& file);
// The desktop path whatever hook is in place: D-Bus, then the folder through open_with_shell.
Status show_in_file_manager_desktop(const std::filesystem::path& file);

}  // namespace kivo
