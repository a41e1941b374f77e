#include "core/config_store.hpp"

#include <cstddef>

#include "core/text.hpp"

namespace kivo {

AppConfig ConfigState::snapshot() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return clone_config(config_);
}

void ConfigState::replace(AppConfig next) {
  std::lock_guard<std::mutex> lock(data_mutex_);
  config_ = std::move(next);
}

AppConfig clone_config(const AppConfig& config) {
  return config;
}

Result<AppConfig> update_config(ConfigState& state, const std::function<Status(AppConfig&)>& change) {
  auto writers = state.lock_writers();
  AppConfig next = state.snapshot();
  if (Status changed = change(next); !changed) return fail(changed.error());
  if (Status written = write_config_file(next); !written) return fail(written.error());
  state.replace(clone_config(next));
  return next;
}

Result<AppConfig> upsert_account(ConfigState& state, Account account) {
  return update_config(state, [&](AppConfig& c) -> Status {
    std::size_t at = 0;
    while (at < c.accounts.size() &&
           !(c.accounts[at].type == account.type && c.accounts[at].username == account.username)) {
      ++at;
    }
    if (at < c.accounts.size()) {
      c.accounts[at] = std::move(account);
    } else {
      c.accounts.push_back(std::move(account));
    }
    c.selected_account = static_cast<std::int64_t>(at);
    return {};
  });
}

Account offline_account(std::string_view name) {
  std::string trimmed = text::trim(name);
  Account a;
  a.type = "offline";
  a.username = trimmed.empty() ? std::string("Player") : std::move(trimmed);
  a.token = "0";
  return a;
}

}  // namespace kivo
