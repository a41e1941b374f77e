#pragma once
// The page's commands over the set of instances and the selection, the start-up
// snapshot, and the two openers.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/config_store.hpp"
#include "core/result.hpp"
#include "core/version.hpp"
#include "instances/instance.hpp"

namespace kivo {

inline constexpr uint64_t FALLBACK_RAM_MB = 8192;

struct BootstrapPayload {
  AppConfig config;
  std::vector<Instance> instances;
  std::vector<std::string> installed_versions;
  std::vector<std::string> release_versions;
  uint64_t ram_mb = FALLBACK_RAM_MB;
  std::string launcher_version{LAUNCHER_VERSION};
  bool operator==(const BootstrapPayload&) const = default;
};

// The start-up snapshot's table (core/json_record.hpp): the page reads these keys.
const json::Record<BootstrapPayload>& json_record(json::Tag<BootstrapPayload>);

std::string serialize_bootstrap(const BootstrapPayload& payload);
std::string serialize_instance_list(const std::vector<Instance>& list);

// Makes `instance` the selected one and saves the settings; the new settings or the write error.
Result<AppConfig> select_instance_in_config(ConfigState& state, const Instance& instance);
// Creates the folder (and its parents) and shows it in the file manager.
Status open_in_explorer(const std::filesystem::path& folder);

// The installed memory in MiB for the snapshot; FALLBACK_RAM_MB when the system does not say.
uint64_t installed_ram_mb();

BootstrapPayload get_bootstrap(ConfigState& state);
std::vector<Instance> list_instances(ConfigState& state);
Result<Instance> create_instance(const CreateInstanceRequest& request, ConfigState& state);
Result<Instance> update_instance(Instance instance, ConfigState& state);
Result<Instance> duplicate_instance(std::string_view id, std::string_view name, ConfigState& state);
Result<std::vector<Instance>> delete_instance(std::string_view id, ConfigState& state);
Result<AppConfig> select_instance(std::string_view id, ConfigState& state);
Status open_folder(const std::optional<std::string>& path);
Status open_url(std::string_view url);

}  // namespace kivo
