#pragma once
// One instance: a named game set-up with its own game folder, stored as instance.json.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"
#include "core/result.hpp"

namespace kivo {

struct Instance {
  std::string id;
  std::string name = "Новый инстанс";
  std::string mc_version;
  std::string loader = "vanilla";
  std::string group;
  std::string icon = "grass";
  std::string notes;
  int64_t created_at = 0;
  int64_t last_played_at = 0;
  int64_t playtime_seconds = 0;
  int64_t ram_mb = 0;
  std::string java_path;
  std::string java_args;
  int64_t resolution_w = 0;
  int64_t resolution_h = 0;
  std::string account_username;
  std::string server_address;
  std::string pre_launch_command;
  std::string post_exit_command;

  bool operator==(const Instance&) const = default;
};

// The page's request for a new instance; every field empty when missing.
struct CreateInstanceRequest {
  std::string name;
  std::string mc_version;
  std::string loader;
  std::string group;
  std::string icon;
  std::string notes;

  bool operator==(const CreateInstanceRequest&) const = default;
};

inline constexpr std::array<std::string_view, 5> INSTANCE_LOADERS = {"vanilla", "fabric", "forge", "neoforge",
                                                                     "optifine"};
inline constexpr std::array<std::string_view, 24> INSTANCE_ICON_IDS = {
    "sun",    "eye",    "star",   "moon",    "snow",    "leaf",    "book",    "grass",
    "heart",  "sword",  "crown",  "flame",   "ghost",   "chest",   "shield",  "potion",
    "rocket", "planet", "castle", "diamond", "emerald", "pickaxe", "creeper", "compass"};

Instance default_instance();
void sanitize_instance(Instance& instance);

// The records' tables (core/json_record.hpp), keys in declared order.
const json::Record<Instance>& json_record(json::Tag<Instance>);
const json::Record<CreateInstanceRequest>& json_record(json::Tag<CreateInstanceRequest>);

// Readers: object by key or array by position, strict types; they do not clean.
Result<Instance> parse_instance_json(std::string_view text);
Result<Instance> instance_from_value(const nlohmann::json& value);
Result<CreateInstanceRequest> create_request_from_value(const nlohmann::json& value);

std::string serialize_instance(const Instance& instance);         // compact
std::string serialize_instance_pretty(const Instance& instance);  // two-space indent, no final line feed

}  // namespace kivo
