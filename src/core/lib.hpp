#pragma once
// Start-up: the preparing steps shared by the launcher (app/run.hpp) and the test host.
#include <memory>

#include "core/config_store.hpp"

namespace kivo {

// Creates the data folder (an error there is ignored), reads and parses the settings
// file (any read or parse error keeps the defaults, silently), cleans the result and
// returns the state holding it. Never writes the settings file.
AppConfig load_startup_config();
std::shared_ptr<ConfigState> prepare_config_state();

}  // namespace kivo
