/*
 * Fills a command table with entries that tie a command's text name to a C++ function working on
 * an instance's files, logs, servers, export or import. An entry holds the name, a callable and
 * one argument descriptor for each parameter of that callable, in the same order. The lambdas add
 * no checks or conversions: they pass their arguments straight on and return the callee's result.
 * Only the import entry receives the shared settings state.
 */
#include "instances/files_command_table.hpp"

#include "core/config_store.hpp"
#include "instances/export_import.hpp"
#include "instances/files.hpp"
#include "instances/logs.hpp"
#include "instances/server_commands.hpp"

namespace kivo {

// Appends to the caller's table and leaves the entries already in it alone. Nothing here looks for
// duplicates, so a second call on the same table would add every entry again.
void add_file_commands(std::vector<CommandSpec>& t) {
  t.push_back(sync_command(
      "list_instance_files", [](std::string id, std::string path) { return list_instance_files(id, path); },
      arg::text{"id"}, arg::text{"path"}));
  t.push_back(sync_command(
      "read_instance_file", [](std::string id, std::string path) { return read_instance_file(id, path); },
      arg::text{"id"}, arg::text{"path"}));
  t.push_back(sync_command(
      "write_instance_file",
      [](std::string id, std::string path, std::string content) { return write_instance_file(id, path, content); },
      arg::text{"id"}, arg::text{"path"}, arg::text{"content"}));
  // The lambda's is_dir is tied to the key "isDir" by position, not by spelling, because C++ gives
  // the table no access to parameter names.
  t.push_back(sync_command(
      "create_instance_entry",
      [](std::string id, std::string path, bool is_dir) { return create_instance_entry(id, path, is_dir); },
      arg::text{"id"}, arg::text{"path"}, arg::boolean{"isDir"}));
  t.push_back(sync_command(
      "rename_instance_entry",
      [](std::string id, std::string path, std::string name) { return rename_instance_entry(id, path, name); },
      arg::text{"id"}, arg::text{"path"}, arg::text{"newName"}));
  t.push_back(sync_command(
      "duplicate_instance_entry", [](std::string id, std::string path) { return duplicate_instance_entry(id, path); },
      arg::text{"id"}, arg::text{"path"}));
  // All four parameters are strings, so the compiler cannot notice two of them swapped;
  // descriptors and parameters must be kept in step by hand. The text under "dataBase64" is handed
  // on as it came, with no decoding here.
  t.push_back(sync_command(
      "upload_instance_file",
      [](std::string id, std::string path, std::string filename, std::string data) {
        return upload_instance_file(id, path, filename, data);
      },
      arg::text{"id"}, arg::text{"path"}, arg::text{"filename"}, arg::text{"dataBase64"}));
  t.push_back(sync_command(
      "delete_instance_entry", [](std::string id, std::string path) { return delete_instance_entry(id, path); },
      arg::text{"id"}, arg::text{"path"}));
  t.push_back(sync_command(
      "open_instance_entry", [](std::string id, std::string path) { return open_instance_entry(id, path); },
      arg::text{"id"}, arg::text{"path"}));

  t.push_back(sync_command(
      "list_instance_logs", [](std::string id) { return list_instance_logs(id); }, arg::text{"id"}));
  t.push_back(sync_command(
      "read_instance_log", [](std::string id, std::string path) { return read_instance_log(id, path); },
      arg::text{"id"}, arg::text{"path"}));
  t.push_back(sync_command(
      "delete_instance_log", [](std::string id, std::string path) { return delete_instance_log(id, path); },
      arg::text{"id"}, arg::text{"path"}));

  t.push_back(sync_command(
      "list_instance_servers", [](std::string id) { return list_instance_servers(id); }, arg::text{"id"}));
  // The index may be absent here and then reaches save_instance_server as an empty optional,
  // whereas the delete entry below needs a real index.
  t.push_back(sync_command(
      "save_instance_server",
      [](std::string id, std::optional<uint64_t> index, std::string name, std::string address) {
        return save_instance_server(id, index, name, address);
      },
      arg::text{"id"}, arg::optional_index{"index"}, arg::text{"name"}, arg::text{"address"}));
  t.push_back(sync_command(
      "delete_instance_server", [](std::string id, uint64_t index) { return delete_instance_server(id, index); },
      arg::text{"id"}, arg::index{"index"}));

  t.push_back(sync_command(
      "export_instance", [](std::string id) { return export_instance(id); }, arg::text{"id"}));
  // The state is taken by reference so that import_instance works on the shared settings and not
  // on a copy.
  t.push_back(sync_command(
      "import_instance", [](std::string path, ConfigState& s) { return import_instance(path, s); }, arg::text{"path"},
      arg::state{}));
}

}  // namespace kivo
