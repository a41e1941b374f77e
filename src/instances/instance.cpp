/*
 * Turns instance records into JSON and back, and brings their fields into the permitted ranges.
 * Two field tables drive both directions, so the readers and serializers are thin calls into the
 * JSON layer. Reading and cleaning are separate steps: a parsed record can still hold an unknown
 * loader or an overlong text until sanitize_instance has run over it. The cleaner works in place
 * and reports no error, because a bad value is replaced, cut or clamped.
 */
#include "instances/instance.hpp"

#include <algorithm>

#include "core/json_record.hpp"
#include "core/text.hpp"

namespace kivo {

Instance default_instance() {
  return Instance{};
}

namespace {

// Trim white space, then keep at most `limit` code points.
void trim_cut(std::string& value, size_t limit) {
  value = text::cut_code_points(text::trim(value), limit);
}

// Zero is kept as a value of its own, outside the range, and negative input falls back to it. With
// the memory limits 1024 and 65536, -5 gives 0, 512 gives 1024 and 100000 gives 65536.
int64_t clamp_or_zero(int64_t v, int64_t lo, int64_t hi) {
  return v <= 0 ? 0 : std::clamp(v, lo, hi);
}

template <size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The table is built on the first call and shared afterwards; C++ guarantees a single
// initialisation even when threads race for it. Since a record may also be read from an array by
// position, moving an entry or inserting one in the middle changes what such an array means.
// Renaming a key cuts the link to files already stored.
const json::Record<Instance>& json_record(json::Tag<Instance>) {
  static const json::Record<Instance> record = {
      "Instance",
      {
          json::field("id", &Instance::id),
          json::field("name", &Instance::name),
          json::field("mc_version", &Instance::mc_version),
          json::field("loader", &Instance::loader),
          json::field("group", &Instance::group),
          json::field("icon", &Instance::icon),
          json::field("notes", &Instance::notes),
          json::field("created_at", &Instance::created_at),
          json::field("last_played_at", &Instance::last_played_at),
          json::field("playtime_seconds", &Instance::playtime_seconds),
          json::field("ram_mb", &Instance::ram_mb),
          json::field("java_path", &Instance::java_path),
          json::field("java_args", &Instance::java_args),
          json::field("resolution_w", &Instance::resolution_w),
          json::field("resolution_h", &Instance::resolution_h),
          json::field("account_username", &Instance::account_username),
          json::field("server_address", &Instance::server_address),
          json::field("pre_launch_command", &Instance::pre_launch_command),
          json::field("post_exit_command", &Instance::post_exit_command),
      },
  };
  return record;
}

const json::Record<CreateInstanceRequest>& json_record(json::Tag<CreateInstanceRequest>) {
  static const json::Record<CreateInstanceRequest> record = {
      "CreateInstanceRequest",
      {
          json::field("name", &CreateInstanceRequest::name),
          json::field("mc_version", &CreateInstanceRequest::mc_version),
          json::field("loader", &CreateInstanceRequest::loader),
          json::field("group", &CreateInstanceRequest::group),
          json::field("icon", &CreateInstanceRequest::icon),
          json::field("notes", &CreateInstanceRequest::notes),
      },
  };
  return record;
}

Result<Instance> parse_instance_json(std::string_view text) {
  return json::from_text<Instance>(text);
}

Result<Instance> instance_from_value(const nlohmann::json& value) {
  return json::from_value<Instance>(value);
}

Result<CreateInstanceRequest> create_request_from_value(const nlohmann::json& value) {
  return json::from_value<CreateInstanceRequest>(value);
}

// Leaves id, created_at and last_played_at untouched, so callers must set and check those
// themselves. Text limits count code points, not bytes: 80 Cyrillic letters fit in the name
// although they take 160 bytes in UTF-8.
void sanitize_instance(Instance& in) {
  trim_cut(in.name, 80);
  // Tested after trimming, so a name made of spaces also gets the default.
  if (in.name.empty()) in.name = "Новый инстанс";
  trim_cut(in.mc_version, 40);
  // The loader is compared without trimming or lower-casing: "Fabric" or " fabric" becomes
  // "vanilla". The icon below is trimmed first, so " sun " is kept as "sun".
  if (!one_of(INSTANCE_LOADERS, in.loader)) in.loader = "vanilla";
  trim_cut(in.group, 40);
  in.icon = text::trim(in.icon);
  if (!one_of(INSTANCE_ICON_IDS, in.icon)) in.icon = "grass";
  trim_cut(in.notes, 500);
  if (in.playtime_seconds < 0) in.playtime_seconds = 0;
  in.ram_mb = clamp_or_zero(in.ram_mb, 1024, 65536);
  trim_cut(in.java_path, 500);
  trim_cut(in.java_args, 1000);
  // Width and height are handled separately, so one may be 0 while the other holds a size.
  in.resolution_w = clamp_or_zero(in.resolution_w, 320, 7680);
  in.resolution_h = clamp_or_zero(in.resolution_h, 240, 4320);
  trim_cut(in.account_username, 64);
  trim_cut(in.server_address, 255);
  trim_cut(in.pre_launch_command, 1000);
  trim_cut(in.post_exit_command, 1000);
}

std::string serialize_instance(const Instance& in) {
  return json::to_text(in);
}

std::string serialize_instance_pretty(const Instance& in) {
  return json::to_text(in, json::Layout::pretty);
}

}  // namespace kivo
