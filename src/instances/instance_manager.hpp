#pragma once
// The instance store: one folder per instance under <data>/instances, holding
// instance.json and the game folder .minecraft. Nothing is cached; every call
// reads the disk afresh.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "instances/instance.hpp"

namespace kivo {

struct AppConfig;

inline constexpr std::array<std::string_view, 8> GAME_SUBFOLDERS = {
    "mods", "resourcepacks", "shaderpacks", "saves", "logs", "config", "screenshots", "crash-reports"};
inline constexpr std::array<std::string_view, 6> MIGRATION_FOLDERS = {"mods",  "resourcepacks", "shaderpacks",
                                                                      "saves", "config",        "screenshots"};
inline constexpr std::array<std::string_view, 3> MIGRATION_FILES = {"options.txt", "servers.dat", "usercache.json"};
inline constexpr std::string_view MIGRATION_MARKER = ".kivo-migrated";
inline constexpr std::string_view INVALID_INSTANCE_ID = "некорректный идентификатор инстанса";

Status validate_instance_id(std::string_view id);
std::string slugify_name(std::string_view name);
std::string unique_instance_id(std::string_view name);

Result<std::filesystem::path> ensure_instance_layout(std::string_view id);
Result<Instance> read_instance(std::string_view id);
Status write_instance(const Instance& instance);
std::vector<Instance> read_all_instances();
// The ids of read_all_instances(), in its order.
std::vector<std::string> instance_ids();
std::vector<Instance> list_instances_with_migration(const AppConfig& settings);
Result<Instance> new_instance_from_request(const CreateInstanceRequest& request);
Status copy_dir_missing_only(const std::filesystem::path& source, const std::filesystem::path& target);
void add_instance_playtime(std::string_view id, int64_t seconds);
Result<std::filesystem::path> checked_instance_game_dir(std::string_view id);

// Runs `fn` while holding this process's lock for one instance, so that two
// read-change-write passes over the same instance.json (play time counted by a
// game's exit waiter, an edit from the page) do not undo each other.
void with_instance_lock(std::string_view id, const std::function<void()>& fn);

int64_t unix_now();
// Last write time of a path (links followed) in Unix seconds; 0 when unknown or not after 1970.
int64_t modified_unix(const std::filesystem::path& path);

}  // namespace kivo
