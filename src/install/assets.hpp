#pragma once
// The asset index record of a version and the object list of an asset index file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/version_meta.hpp"

namespace kivo {

struct AssetIndexRecord {
  std::string id;                  // a plain file name, else "legacy"
  std::optional<std::string> url;  // a non-empty "url", else none
  Json sha1;                       // the record's "sha1" and "size" as given (null when absent),
  Json size;                       // for verify_download
};

// The version's "assetIndex", else its "assets", read as an asset index record; none when
// the version has neither. A record that is not an object (an "assets" text) gives the
// id "legacy" and no URL.
std::optional<AssetIndexRecord> asset_index_record(const VersionJson& version);

struct AssetObjectRef {
  std::string hash;
  // The sizes its names give ("size" when an integer, else none), each once, in name
  // order: names that share a hash but not a size are told apart, so that one wrong size
  // does not decide for a name that gives the right one.
  std::vector<std::optional<std::int64_t>> sizes;
  bool operator==(const AssetObjectRef&) const = default;
};

// The objects of a parsed asset index: members of "objects" in ascending order of their
// names, each object value with a text "hash"; each hash is listed once, at its first
// name, so that one download writes one object file. None when the index has no
// "objects"; an "objects" that is not an object gives an empty list.
std::optional<std::vector<AssetObjectRef>> asset_objects(const Json& index);

}  // namespace kivo
