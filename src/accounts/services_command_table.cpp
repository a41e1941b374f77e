/*
 * Adds the online services' commands to the table, each entry tying a command name to its function
 * and to descriptions of its arguments. The descriptions stand in the order of the function's
 * parameters: in kivo_download_mod, arg::signed_integer matches the std::int64_t id and
 * arg::optional_text the optional instanceId. A changed signature therefore needs its entry
 * changed too.
 */
#include "accounts/services_command_table.hpp"

#include "accounts/modrinth.hpp"
#include "accounts/services.hpp"
#include "accounts/update.hpp"

namespace kivo {

void add_service_commands(std::vector<CommandSpec>& t) {
  t.push_back(async_command("kivo_mods", kivo_mods, arg::text{"query"}, arg::optional_text{"token"}));
  t.push_back(async_command("kivo_download_mod", kivo_download_mod, arg::signed_integer{"id"},
                            arg::optional_text{"instanceId"}));
  t.push_back(async_command("gallery", gallery, arg::text{"kind"}));
  t.push_back(async_command("profile", profile, arg::optional_text{"token"}, arg::optional_text{"user"}));
  t.push_back(async_command("modrinth_search", modrinth_search, arg::text{"query"}, arg::text{"projectType"},
                            arg::text{"version"}, arg::text{"loader"}));
  t.push_back(async_command("modrinth_install", modrinth_install, arg::text{"projectId"}, arg::text{"version"},
                            arg::text{"loader"}, arg::optional_text{"instanceId"}));
  t.push_back(async_command("get_modrinth_versions", get_modrinth_versions));
  t.push_back(async_command("check_update", check_update));
}

}  // namespace kivo
