/*
 * Reads two kinds of parsed JSON into plain records without any network or disk work of its own.
 * asset_index_record finds what a version says about its asset index, and asset_objects reads the
 * index itself, merging names that share a hash into one entry.
 */
#include "install/assets.hpp"

#include <algorithm>
#include <unordered_map>

namespace kivo {

std::optional<AssetIndexRecord> asset_index_record(const VersionJson& version) {
  const Json* record = json_member(version, "assetIndex");
  if (record == nullptr) record = json_member(version, "assets");
  if (record == nullptr) return std::nullopt;
  AssetIndexRecord out{.id = "legacy", .url = std::nullopt, .sha1 = nullptr, .size = nullptr};
  if (has_members(*record)) {
    if (auto id = json_text(*record, "id"); id && is_plain_name(*id)) out.id = std::move(*id);
  }
  if (auto url = json_text(*record, "url"); url && !url->empty()) out.url = std::move(*url);
  if (const Json* sha1 = json_member(*record, "sha1")) out.sha1 = *sha1;
  if (const Json* size = json_member(*record, "size")) out.size = *size;
  return out;
}

std::optional<std::vector<AssetObjectRef>> asset_objects(const Json& index) {
  const Json* objects = json_member(index, "objects");
  if (objects == nullptr) return std::nullopt;
  std::vector<AssetObjectRef> out;
  if (!objects->is_object()) return out;
  std::unordered_map<std::string, std::size_t> at;
  for (const auto& [name, value] : objects->items()) {
    auto hash = json_text(value, "hash");
    if (!hash) continue;
    // out.size() is the slot a new hash would get; a known hash keeps its old one. Three names
    // with hashes X, Y, X get slots 0, 1, 0, so the third adds at most a size to entry 0. The map
    // copies the key, so *hash can still be moved from below.
    auto [slot, added] = at.try_emplace(*hash, out.size());
    if (added) out.push_back({std::move(*hash), {}});
    auto& sizes = out[slot->second].sizes;
    const std::optional<std::int64_t> size = json_int(value, "size");
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  }
  return out;
}

}  // namespace kivo
