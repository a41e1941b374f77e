/*
 * Applies the page's edits of the settings and accounts to the held configuration, and registers
 * them as commands. Each edit is a callback passed to update_config, which hands it the record to
 * change. save_config cleans and repairs its input before that call, while the account edits work
 * out their index inside the callback, from the list they have just changed.
 */
#include "core/settings_commands.hpp"

#include <algorithm>
#include <vector>

namespace kivo {

Status save_config(AppConfig config, ConfigState& state, const std::vector<std::string>& instance_ids) {
  sanitize_config(config);
  bool known = std::find(instance_ids.begin(), instance_ids.end(), config.selected_instance) != instance_ids.end();
  if (!known) config.selected_instance = instance_ids.empty() ? std::string() : instance_ids.front();
  Result<AppConfig> saved = update_config(state, [&](AppConfig& c) -> Status {
    c = std::move(config);
    return {};
  });
  if (!saved) return fail(saved.error());
  return {};
}

Result<AppConfig> add_offline_account(std::string username, ConfigState& state) {
  return update_config(state, [&](AppConfig& c) -> Status {
    c.accounts.push_back(offline_account(username));
    // The new entry is the last one: with two accounts already held it gets index 2.
    c.selected_account = static_cast<std::int64_t>(c.accounts.size() - 1);
    return {};
  });
}

Result<AppConfig> remove_account(std::uint64_t index, ConfigState& state) {
  return update_config(state, [&](AppConfig& c) -> Status {
    if (index < c.accounts.size()) c.accounts.erase(c.accounts.begin() + static_cast<std::ptrdiff_t>(index));
    // Signed, so that an emptied list gives -1 rather than a huge number, which the max below
    // turns into 0. With three accounts and the last selected (2), removing one gives last = 1 and
    // the selection becomes 1.
    const auto last = static_cast<std::int64_t>(c.accounts.size()) - 1;
    c.selected_account = std::max<std::int64_t>(0, std::min(c.selected_account, last));
    return {};
  });
}

void add_settings_commands(std::vector<CommandSpec>& t, InstanceIdsFn instance_ids) {
  t.push_back(sync_command(
      "save_config",
      [instance_ids](AppConfig config, ConfigState& state) {
        return save_config(std::move(config), state, instance_ids());
      },
      arg::record<AppConfig>{"config", &deserialize_config_value}, arg::state{}));
  t.push_back(sync_command("add_offline_account", add_offline_account, arg::text{"username"}, arg::state{}));
  t.push_back(sync_command("remove_account", remove_account, arg::index{"index"}, arg::state{}));
}

}  // namespace kivo
