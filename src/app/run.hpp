#pragma once
// The program as a whole: the composition root that hands the settings state and the
// command table to the desktop shell.

#include <memory>
#include <string>

#include "core/config_store.hpp"

namespace kivo {

// The script that hands the page the reply of `get_bootstrap` before its own scripts run
// (`window.kivoBootstrap`); empty when the command fails.
std::string startup_snapshot_script(const std::shared_ptr<ConfigState>& state);

// Prepares the settings (core/lib.hpp), registers the link opener, the settings state and
// the program's command table with the desktop shell and runs it until the window
// closes. Never returns; the process ends from inside the shell (status 101 with a
// message on the error output when the shell cannot start).
[[noreturn]] void run();

}  // namespace kivo
