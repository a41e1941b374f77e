/*
 * Turns a play request into the launch context: it picks the instance, version, loader and
 * account, saves the selection, then adapts a working copy of the settings to the instance.
 * Settings are read twice, first to decide and again under the writers' lock to save. The
 * instance's overrides are applied after the save, so they stay out of the stored settings.
 */
#include "launch/launch_game.hpp"

#include "core/config_store.hpp"
#include "core/text.hpp"
#include "instances/instance_manager.hpp"
#include "launch/launch_selection.hpp"

namespace kivo {

namespace {

bool blank(std::string_view s) {
  return text::trim(s).empty();
}

// The selected instance is consulted only when the request's id is blank after trimming. An id
// that cannot be read falls through to the first listed instance, and an empty list gives none.
std::optional<Instance> chosen_instance(const LaunchRequest& request, const AppConfig& settings,
                                        const std::vector<Instance>& listed) {
  std::string id = request.instance_id ? text::trim(*request.instance_id) : std::string();
  if (id.empty() && !blank(settings.selected_instance)) id = settings.selected_instance;
  if (!id.empty()) {
    if (auto read = read_instance(id)) return std::move(*read);
  }
  if (listed.empty()) return std::nullopt;
  return listed.front();
}

}  // namespace

Result<LaunchContext> prepare_launch(const LaunchRequest& request, const App& app) {
  ConfigState& state = *app.config;
  const AppConfig snapshot = state.snapshot();
  const std::vector<Instance> listed = list_instances_with_migration(snapshot);
  std::optional<Instance> instance = chosen_instance(request, snapshot, listed);
  if (!instance) return fail(std::string(NO_INSTANCE));
  std::string version = blank(instance->mc_version) ? request.version : instance->mc_version;
  if (blank(version)) return fail(std::string(NO_GAME_VERSION));
  std::string loader = blank(instance->loader) ? request.loader : instance->loader;
  Account account = choose_launch_account(snapshot, *instance);

  // The selection is saved before anything is installed, so that it stays when the
  // launch fails later; memory takes it even when the file cannot be written. The
  // writers' lock keeps a settings change made meanwhile by another command.
  AppConfig saved;
  {
    auto writers = state.lock_writers();
    saved = state.snapshot();
    saved.selected_instance = instance->id;
    saved.last_version = version;
    saved.last_loader = loader;
    (void)write_config_file(saved);
    state.replace(clone_config(saved));
  }

  // The locals are moved into the context here, so the calls below must read the version and the
  // instance through cx.
  LaunchContext cx{.app = app,
                   .config = std::move(saved),
                   .account = std::move(account),
                   .version = std::move(version),
                   .loader = std::move(loader),
                   .instance = std::move(*instance),
                   .quick_play_kind = {},
                   .quick_play_value = request.quick_play_value.value_or("")};
  apply_instance_overrides(cx.config, cx.instance);
  cx.quick_play_kind = quick_play_kind_for(request.quick_play_kind.value_or(""), cx.version);
  return cx;
}

}  // namespace kivo
