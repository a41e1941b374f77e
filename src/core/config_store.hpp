#pragma once
// The settings held in memory and the rule every reader and writer follows.
//
// Readers: `state.snapshot()` (lock, copy, unlock) and work on the copy.
// Writers: `update_config(state, change)`: it takes the writers' lock, copies, applies
// the change, writes the settings file without the data lock, and only when the write
// succeeded puts the copy in place. Two writers that overlap take turns on the writers'
// lock, so neither loses the other's change and the file and memory end alike. Readers
// never wait for file work: the data lock is held only for one copy or one swap.
#include <functional>
#include <mutex>
#include <string_view>

#include "core/config.hpp"
#include "core/result.hpp"

namespace kivo {

class ConfigState {
 public:
  explicit ConfigState(AppConfig initial = default_config()) : config_(std::move(initial)) {}
  ConfigState(const ConfigState&) = delete;
  ConfigState& operator=(const ConfigState&) = delete;

  // A deep copy of the held settings.
  AppConfig snapshot() const;
  // Puts a whole new record in place.
  void replace(AppConfig next);
  // The writers' lock. Hold it from the copy to the replacement; never take it twice
  // on one thread (update_config takes it itself).
  std::unique_lock<std::mutex> lock_writers() { return std::unique_lock<std::mutex>(writers_mutex_); }

 private:
  mutable std::mutex data_mutex_;
  std::mutex writers_mutex_;
  AppConfig config_;
};

// A copy of every field, accounts included; shares nothing with `config`.
AppConfig clone_config(const AppConfig& config);

// The writers' rule. `change` edits the copy; its failure, or the failure of the
// file write, is returned and leaves the held settings as they were. Returns the new
// settings on success.
Result<AppConfig> update_config(ConfigState& state, const std::function<Status(AppConfig&)>& change);

// Stores a signed-in account: replaces the first entry with the same type and
// username (byte for byte) in place, or appends it; selects it; writes the file.
Result<AppConfig> upsert_account(ConfigState& state, Account account);

// An offline account: the name trimmed of Unicode white space, "Player" when blank;
// token "0"; everything else empty or false.
Account offline_account(std::string_view name);

}  // namespace kivo
