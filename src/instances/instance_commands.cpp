/*
 * Carries out the page's commands on instances and keeps the settings' selection in step with
 * them. Instance data goes through the instance manager's files, while the selection goes through
 * ConfigState: take a snapshot, change the copy, write it, then replace the shared one. Creating,
 * duplicating and selecting end by storing the instance as selected, and deleting picks a
 * substitute when the selection is gone. The start-up snapshot repairs a stale selection on the
 * way. Instance files are written before the settings, so a settings error can be returned
 * although the instance already exists on disk.
 */
#include "instances/instance_commands.hpp"

#include <functional>
#include <system_error>

#include "core/config_store.hpp"
#include "core/json_record.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "instances/instance_manager.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "platform/opener.hpp"
#include "platform/os_error.hpp"

namespace fs = std::filesystem;

namespace kivo {

namespace {

// The three settings move together: the last version and loader mirror the selected instance, so
// setting the id alone would leave them describing another one.
void select_in(AppConfig& config, const Instance& instance) {
  config.selected_instance = instance.id;
  config.last_version = instance.mc_version;
  config.last_loader = instance.loader;
}

// The writers' rule of the settings, for changes that may turn out to change nothing:
// a change that returns false leaves the settings file alone.
Result<AppConfig> update_config_if(ConfigState& state, const std::function<bool(AppConfig&)>& change) {
  // Held from the snapshot to the replace; otherwise a writer in between would have its change
  // overwritten by this older copy.
  auto writers = state.lock_writers();
  AppConfig copy = state.snapshot();
  if (!change(copy)) return copy;
  // The file is written first, so a failed write leaves the settings in memory as they were.
  if (auto ok = write_config_file(copy); !ok) return fail(ok.error());
  state.replace(copy);
  return copy;
}

// An empty id matches nothing in practice, because listed instances take their id from a folder
// name that passed validation.
bool names_instance(const std::vector<Instance>& list, const std::string& id) {
  for (const auto& in : list)
    if (in.id == id) return true;
  return false;
}

}  // namespace

// Several keys differ from the member names, such as "ramMb" for ram_mb. The page depends on the
// key spelling, so a member can be renamed freely but a key cannot.
const json::Record<BootstrapPayload>& json_record(json::Tag<BootstrapPayload>) {
  static const json::Record<BootstrapPayload> record = {
      "BootstrapPayload",
      {
          json::field("config", &BootstrapPayload::config),
          json::field("instances", &BootstrapPayload::instances),
          json::field("installedVersions", &BootstrapPayload::installed_versions),
          json::field("releaseVersions", &BootstrapPayload::release_versions),
          json::field("ramMb", &BootstrapPayload::ram_mb),
          json::field("launcherVersion", &BootstrapPayload::launcher_version),
      },
  };
  return record;
}

std::string serialize_instance_list(const std::vector<Instance>& list) {
  return json::to_text(list);
}

std::string serialize_bootstrap(const BootstrapPayload& p) {
  return json::to_text(p);
}

Result<AppConfig> select_instance_in_config(ConfigState& state, const Instance& instance) {
  return update_config(state, [&](AppConfig& config) -> Status {
    select_in(config, instance);
    return {};
  });
}

// An empty path skips the folder creation and goes to the shell as an empty string.
Status open_in_explorer(const fs::path& folder) {
  if (!folder.empty()) {
    if (auto made = platform::make_dirs(folder); !made) return fail(made.error());
  }
  return open_with_shell(folder.string());
}

// Shifting right by 20 divides by 1048576 and drops the remainder: 17179869184 bytes give 16384.
uint64_t installed_ram_mb() {
  auto bytes = installed_memory_bytes();
  return bytes ? (*bytes >> 20) : FALLBACK_RAM_MB;
}

std::vector<Instance> list_instances(ConfigState& state) {
  return list_instances_with_migration(state.snapshot());
}

// Listing may itself create the first instance through the migration, so the list is taken before
// the selection is judged. A selection that names no listed instance moves to the first one in the
// sorted list. With no instances just the selected id is cleared, while the last version and
// loader stay. release_versions is left empty here.
BootstrapPayload get_bootstrap(ConfigState& state) {
  BootstrapPayload payload;
  auto writers = state.lock_writers();
  AppConfig copy = state.snapshot();
  payload.instances = list_instances_with_migration(copy);
  // While there is no instance the selection is cleared (and saved) on every call.
  bool changed = payload.instances.empty() || !names_instance(payload.instances, copy.selected_instance);
  if (changed) {
    if (payload.instances.empty())
      copy.selected_instance.clear();
    else
      select_in(copy, payload.instances.front());
    // The repaired selection is kept in memory even when the file cannot be written.
    (void)write_config_file(copy);
    state.replace(copy);
  }
  // The lock is dropped once the settings are settled, so that scanning versions and asking for
  // the memory size do not hold up other writers.
  writers.unlock();
  payload.config = std::move(copy);
  payload.installed_versions = list_installed_versions();
  payload.ram_mb = installed_ram_mb();
  return payload;
}

Result<Instance> create_instance(const CreateInstanceRequest& request, ConfigState& state) {
  auto created = new_instance_from_request(request);
  if (!created) return created;
  if (auto selected = select_instance_in_config(state, *created); !selected) return fail(selected.error());
  return created;
}

// Saves the page's version of an instance under its lock. The lock helper returns nothing, so the
// outcome travels out through `written`, which both paths of the lambda assign. Cleaning leaves
// the id alone, so the id given to the lock stays valid while the rest of the record changes.
Result<Instance> update_instance(Instance sent, ConfigState& state) {
  Status written;
  with_instance_lock(sent.id, [&] {
    auto stored = read_instance(sent.id);
    if (!stored) {
      written = fail(stored.error());
      return;
    }
    // Creation time, last play and play time come from the stored record. The page may have loaded
    // its copy before a game session ended, and its old numbers would wipe out that session.
    sent.created_at = stored->created_at;
    sent.last_played_at = stored->last_played_at;
    sent.playtime_seconds = stored->playtime_seconds;
    sanitize_instance(sent);
    written = write_instance(sent);
  });
  if (!written) return fail(written.error());
  // The settings hold a copy of the version and loader, so editing the selected instance must
  // refresh them. This runs after the instance lock has been released.
  if (state.snapshot().selected_instance == sent.id) {
    if (auto selected = select_instance_in_config(state, sent); !selected) return fail(selected.error());
  }
  return sent;
}

// Copies the folder under a fresh id, with play statistics reset and the copy selected at the end.
// A blank name gives the source name plus a suffix. If copying fails midway, the error is returned
// and the files copied so far stay.
Result<Instance> duplicate_instance(std::string_view id, std::string_view name, ConfigState& state) {
  auto source = read_instance(id);
  if (!source) return source;
  Instance copy = *source;
  std::string trimmed = text::trim(name);
  copy.name = trimmed.empty() ? source->name + " копия" : trimmed;
  copy.id = unique_instance_id(copy.name);
  copy.created_at = unix_now();
  copy.last_played_at = 0;
  copy.playtime_seconds = 0;
  sanitize_instance(copy);
  if (auto ok = validate_instance_id(id); !ok) return fail(ok.error());
  if (auto ok = validate_instance_id(copy.id); !ok) return fail(ok.error());
  if (auto ok = copy_dir_missing_only(instance_dir(id), instance_dir(copy.id)); !ok) return fail(ok.error());
  // Must follow the folder copy: that brings the source's instance.json along, and this write
  // replaces it with the new name, id and times.
  if (auto ok = write_instance(copy); !ok) return fail(ok.error());
  if (auto selected = select_instance_in_config(state, copy); !selected) return fail(selected.error());
  return copy;
}

// Returns the instances that remain after the deletion. An id whose folder is already absent is
// not an error; the selection is still checked and repaired.
Result<std::vector<Instance>> delete_instance(std::string_view id, ConfigState& state) {
  if (auto ok = validate_instance_id(id); !ok) return fail(ok.error());
  fs::path dir = instance_dir(id);
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    // A link in place of the folder goes as a link; what it points to stays.
    if (fs::is_symlink(fs::symlink_status(dir, ec)))
      fs::remove(dir, ec);
    else
      fs::remove_all(dir, ec);
    if (ec) return fail(platform::os_error_text(ec));
  }
  auto remaining = read_all_instances();
  std::string deleted(id);
  auto updated = update_config_if(state, [&](AppConfig& config) {
    // Returning false skips the settings write: another instance is selected and it still exists.
    if (config.selected_instance != deleted && names_instance(remaining, config.selected_instance)) return false;
    if (!remaining.empty()) {
      select_in(config, remaining.front());
    } else {
      config.selected_instance.clear();
      config.last_version.clear();
      config.last_loader = "vanilla";
    }
    return true;
  });
  if (!updated) return fail(updated.error());
  return remaining;
}

Result<AppConfig> select_instance(std::string_view id, ConfigState& state) {
  auto instance = read_instance(id);
  if (!instance) return fail(instance.error());
  return select_instance_in_config(state, *instance);
}

// A missing path and "@config" both mean the data folder. Text that matches none of the @ names is
// used as a path as it stands, and open_in_explorer creates that folder if needed.
Status open_folder(const std::optional<std::string>& path) {
  fs::path folder;
  if (!path || *path == "@config")
    folder = data_dir();
  else if (*path == "@versions")
    folder = versions_dir();
  else if (*path == "@instances")
    folder = instances_dir();
  else if (*path == "@runtime")
    folder = runtime_dir();
  else if (*path == "@exports")
    folder = data_dir() / "exports";
  else if (*path == "@mods")
    folder = data_dir() / "mods";
  else if (*path == "@logs")
    folder = data_dir() / "logs";
  else
    folder = *path;
  return open_in_explorer(folder);
}

Status open_url(std::string_view url) {
  std::string lower = text::to_lower(url.substr(0, url.find(':') == std::string_view::npos ? 0 : url.find(':') + 1));
  if (lower != "http:" && lower != "https:" && lower != "mailto:" && lower != "tel:")
    return fail("можно открыть только адреса http, https, mailto и tel");
  return open_with_shell(std::string(url));
}

}  // namespace kivo
