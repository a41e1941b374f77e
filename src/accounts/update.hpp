#pragma once
// The update check: the newest published launcher version from the manifest
// "/version.json" on the update bases (UPDATE_BASES), asked in table order until one
// answers. It compares, downloads and installs nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"

namespace kivo {

struct UpdateInfo {
  std::string version;
  std::string notes;
  std::vector<std::string> urls;     // where the new launcher may be downloaded, first choice first
  std::optional<std::string> error;  // null when a base answered
  bool operator==(const UpdateInfo&) const = default;
};
const json::Record<UpdateInfo>& json_record(json::Tag<UpdateInfo>);

inline constexpr std::string_view DEFAULT_UPDATE_PATH = "/update/kivo_launcher.exe";

// The base without its trailing "/" followed by `path` (with a "/" put in front when it
// has none), appended to `urls` unless an equal address is there already.
void push_candidate_url(std::string_view path, std::string_view base, std::vector<std::string>& urls);

// The download path a manifest's `url` stands for: the path of an http or https address
// (the whole address when it has none), any other text as it is, the default path when
// there is none.
std::string update_download_path(const std::optional<std::string>& url);

// What the manifest text `body`, fetched from `base`, tells; none when it is not a JSON
// object (a byte-order mark in front is ignored).
std::optional<UpdateInfo> read_update_manifest(std::string_view body, std::string_view base,
                                               const std::vector<std::string>& bases);

// The page's command. Never fails: every failure ends up in `error`. Blocks.
UpdateInfo check_update();

}  // namespace kivo
