/*
 * Fills a command table with the entries for managing instances, opening folders and addresses,
 * and handling an instance's content. Functions whose parameters already match the descriptors are
 * registered directly, while the others are wrapped in a lambda that owns its argument strings and
 * passes them on. Entries that read or change the settings also take the shared state as their
 * last argument.
 */
#include "instances/instance_command_table.hpp"

#include "core/config_store.hpp"
#include "instances/content.hpp"
#include "instances/instance_commands.hpp"

namespace kivo {

void add_instance_commands(std::vector<CommandSpec>& t) {
  t.push_back(sync_command("get_bootstrap", get_bootstrap, arg::state{}));
  t.push_back(sync_command("list_instances", list_instances, arg::state{}));
  // The record descriptor carries the reader that turns the JSON value into a request. That reader
  // checks types but does not clean, so create_instance still has to sanitize what it receives.
  t.push_back(sync_command("create_instance", create_instance,
                           arg::record<CreateInstanceRequest>{"request", &create_request_from_value}, arg::state{}));
  t.push_back(sync_command("update_instance", update_instance, arg::record<Instance>{"instance", &instance_from_value},
                           arg::state{}));
  // duplicate_instance takes string views; the lambda's own strings keep the text alive until the
  // call returns.
  t.push_back(sync_command(
      "duplicate_instance",
      [](std::string id, std::string name, ConfigState& s) { return duplicate_instance(id, name, s); }, arg::text{"id"},
      arg::text{"name"}, arg::state{}));
  t.push_back(sync_command(
      "delete_instance", [](std::string id, ConfigState& s) { return delete_instance(id, s); }, arg::text{"id"},
      arg::state{}));
  t.push_back(sync_command(
      "select_instance", [](std::string id, ConfigState& s) { return select_instance(id, s); }, arg::text{"id"},
      arg::state{}));
  // The path may be missing, and open_folder then shows the data folder.
  t.push_back(sync_command(
      "open_folder", [](std::optional<std::string> path) { return open_folder(path); }, arg::optional_text{"path"}));
  t.push_back(sync_command(
      "open_url", [](std::string url) { return open_url(url); }, arg::text{"url"}));

  t.push_back(sync_command(
      "get_instance_content", [](std::string id) { return get_instance_content(id); }, arg::text{"id"}));
  // The switch's target state is passed explicitly in "enabled", so the caller says which state it
  // wants.
  t.push_back(sync_command(
      "toggle_instance_content",
      [](std::string id, std::string kind, std::string filename, bool enabled) {
        return toggle_instance_content(id, kind, filename, enabled);
      },
      arg::text{"id"}, arg::text{"kind"}, arg::text{"filename"}, arg::boolean{"enabled"}));
  t.push_back(sync_command(
      "delete_instance_content",
      [](std::string id, std::string kind, std::string filename) {
        return delete_instance_content(id, kind, filename);
      },
      arg::text{"id"}, arg::text{"kind"}, arg::text{"filename"}));
  t.push_back(sync_command(
      "open_instance_folder", [](std::string id, std::string kind) { return open_instance_folder(id, kind); },
      arg::text{"id"}, arg::text{"kind"}));
}

}  // namespace kivo
