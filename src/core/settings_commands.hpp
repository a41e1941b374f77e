#pragma once
// The page's commands that change the settings and the account list directly.
// Plain handlers: the dispatcher reads the arguments and writes the replies.
#include <cstdint>
#include <string>

#include "core/config.hpp"
#include "core/config_store.hpp"
#include "core/result.hpp"

namespace kivo {

// save_config {config}: the page's record replaces the held one whole, cleaned, with
// selected_instance repaired against the instances on disk. Replies null.
Status save_config(AppConfig config, ConfigState& state);

// add_offline_account {username}: appends offline_account(username) and selects it.
Result<AppConfig> add_offline_account(std::string username, ConfigState& state);

// remove_account {index}: removes that entry when it exists (an index past the end
// removes nothing) and keeps selected_account within the list.
Result<AppConfig> remove_account(std::uint64_t index, ConfigState& state);

}  // namespace kivo
