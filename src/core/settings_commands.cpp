#include "core/settings_commands.hpp"

#include <algorithm>
#include <vector>

#include "instances/instance_manager.hpp"

namespace kivo {

Status save_config(AppConfig config, ConfigState& state) {
  sanitize_config(config);
  const std::vector<Instance> instances = read_all_instances();
  bool known = std::any_of(instances.begin(), instances.end(),
                           [&](const Instance& in) { return in.id == config.selected_instance; });
  if (!known) config.selected_instance = instances.empty() ? std::string() : instances.front().id;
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
    c.selected_account = static_cast<std::int64_t>(c.accounts.size() - 1);
    return {};
  });
}

Result<AppConfig> remove_account(std::uint64_t index, ConfigState& state) {
  return update_config(state, [&](AppConfig& c) -> Status {
    if (index < c.accounts.size()) c.accounts.erase(c.accounts.begin() + static_cast<std::ptrdiff_t>(index));
    const auto last = static_cast<std::int64_t>(c.accounts.size()) - 1;
    c.selected_account = std::max<std::int64_t>(0, std::min(c.selected_account, last));
    return {};
  });
}

}  // namespace kivo
