#pragma once
// Start-up: the preparing steps shared by the launcher and the test host, and `run`.
#include <memory>

#include "core/config_store.hpp"

namespace kivo {

// Creates the data folder (an error there is ignored), reads and parses the settings
// file (any read or parse error keeps the defaults, silently), cleans the result and
// returns the state holding it. Never writes the settings file.
AppConfig load_startup_config();
std::shared_ptr<ConfigState> prepare_config_state();

// The whole program: prepares the settings, registers the link opener, the settings
// state and the command dispatcher with the desktop shell and runs it until the window
// closes. Never returns; the process ends from inside the shell (status 101 with a
// message on the error output when the shell cannot start).
[[noreturn]] void run();

}  // namespace kivo
