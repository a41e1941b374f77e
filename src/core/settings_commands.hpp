#pragma once
// The page's commands that change the settings and the account list directly.
// Plain handlers: the dispatcher reads the arguments and writes the replies.
#include <cstdint>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/config_store.hpp"
#include "core/result.hpp"

namespace kivo {

// The ids of the instances on disk, in the order the instance list shows them. The
// instances module provides it; the settings only need the ids to repair a selection.
using InstanceIdsFn = std::vector<std::string> (*)();

// save_config {config}: the page's record replaces the held one whole, cleaned, with
// selected_instance repaired against `instance_ids` (the instances on disk): an id not
// among them becomes the first, or "" when there is none. Replies null.
Status save_config(AppConfig config, ConfigState& state, const std::vector<std::string>& instance_ids);

// add_offline_account {username}: appends offline_account(username) and selects it.
Result<AppConfig> add_offline_account(std::string username, ConfigState& state);

// remove_account {index}: removes that entry when it exists (an index past the end
// removes nothing) and keeps selected_account within the list.
Result<AppConfig> remove_account(std::uint64_t index, ConfigState& state);

// The entries save_config, add_offline_account and remove_account; save_config asks
// `instance_ids` for the instances on disk each time it runs.
void add_settings_commands(std::vector<CommandSpec>& table, InstanceIdsFn instance_ids);

}  // namespace kivo
