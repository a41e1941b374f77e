#pragma once
// What an instance holds: mods, resource packs, shader packs and worlds, with
// switching files on and off by the ".disabled" suffix.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"

namespace kivo {

struct InstanceContentItem {
  std::string name;
  std::string filename;
  std::string kind;
  bool enabled = true;
  uint64_t size_bytes = 0;
  int64_t modified_at = 0;
  bool operator==(const InstanceContentItem&) const = default;
};

struct InstanceContent {
  std::vector<InstanceContentItem> mods;
  std::vector<InstanceContentItem> resourcepacks;
  std::vector<InstanceContentItem> shaderpacks;
  std::vector<InstanceContentItem> worlds;
  bool operator==(const InstanceContent&) const = default;
};

// The records' tables (core/json_record.hpp), keys in declared order.
const json::Record<InstanceContentItem>& json_record(json::Tag<InstanceContentItem>);
const json::Record<InstanceContent>& json_record(json::Tag<InstanceContent>);

Result<std::filesystem::path> resolve_instance_subfolder(std::string_view id, std::string_view kind);
Result<std::string> validate_content_file_name(std::string_view name);
std::vector<InstanceContentItem> list_content_files(std::string_view id, std::string_view kind);
// Total size of the files below a folder; links to folders are followed, but a
// folder already counted on the way down is not entered again.
uint64_t folder_size(const std::filesystem::path& path);
Result<InstanceContent> list_instance_content(std::string_view id);

Result<InstanceContent> get_instance_content(std::string_view id);
Result<InstanceContent> toggle_instance_content(std::string_view id, std::string_view kind, std::string_view filename,
                                                bool enabled);
Result<InstanceContent> delete_instance_content(std::string_view id, std::string_view kind, std::string_view filename);
Status open_instance_folder(std::string_view id, std::string_view kind);

}  // namespace kivo
