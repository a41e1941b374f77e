/*
 * Turns a named call into a handler run and a JSON answer. handle_call hands the call to
 * dispatch_command, which scans the table and either runs the entry on the calling thread or
 * spawns it as a task. The header's templates use the helpers here to parse the arguments text,
 * look up keys and word the errors.
 */
#include "core/commands.hpp"

#include <set>

#include <fmt/format.h>

#include "core/config_store.hpp"

namespace kivo {

namespace {

template <class J>
std::string compact(const J& j) {
  // Indent -1 keeps the text on one line; the replace handler turns invalid UTF-8 into U+FFFD,
  // where the default handler would throw.
  return j.dump(-1, ' ', false, J::error_handler_t::replace);
}

}  // namespace

std::string reply_json(Null) {
  return "null";
}
std::string reply_json(const RawJson& raw) {
  return raw.text;
}
std::string reply_json(const std::string& text) {
  return json::to_text(text);
}
std::string reply_json(bool value) {
  return value ? "true" : "false";
}
std::string reply_json(int64_t value) {
  return std::to_string(value);
}
std::string reply_json(uint64_t value) {
  return std::to_string(value);
}
std::string reply_json(const nlohmann::json& value) {
  return compact(value);
}
std::string reply_json(const nlohmann::ordered_json& value) {
  return compact(value);
}

std::string error_json(std::string_view text) {
  return json::to_text(std::string(text));
}

const nlohmann::json* ArgContext::find(std::string_view key) const {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string ArgContext::error(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string ArgContext::missing(std::string_view key) const {
  // The reason repeats the command, so a missing `index` reads "invalid args `index` for command
  // `remove_account`: command remove_account missing required key index".
  return error(key, fmt::format("command {} missing required key {}", command, key));
}

Result<std::reference_wrapper<ConfigState>> arg::state::read(const ArgContext& cx) const {
  if (!cx.app.config) return fail(fmt::format("command {} needs the settings state, which is not set up", cx.command));
  return std::ref(*cx.app.config);
}

namespace detail {

Result<nlohmann::json> parse_args_text(const Call& call) {
  // Empty text means no arguments, so a command with only optional ones still runs.
  if (call.args_json.empty()) return nlohmann::json::object();
  // With exceptions off, bad JSON comes back as a discarded value, tested next.
  auto j = nlohmann::json::parse(call.args_json, nullptr, false);
  if (j.is_discarded())
    return fail(fmt::format("invalid args for command `{}`: the arguments are not JSON", call.name));
  return j;
}

// Call this only from inside a catch block: the bare throw rethrows the exception being handled,
// and with none it ends the process.
void answer_exception(Reply& reply, std::string_view command) {
  std::string what = "unknown error";
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  reply.reject(error_json(fmt::format("command {} failed: {}", command, what)));
}

}  // namespace detail

Status check_command_table(std::span<const CommandSpec> table) {
  std::set<std::string_view> seen;
  for (const auto& entry : table) {
    if (!seen.insert(entry.name).second) return fail(fmt::format("command {} is in the table twice", entry.name));
  }
  return {};
}

nlohmann::ordered_json describe_commands(std::span<const CommandSpec> table) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& entry : table) {
    auto args = nlohmann::ordered_json::array();
    for (const ArgSpec& a : entry.args) {
      nlohmann::ordered_json one = nlohmann::ordered_json::object();
      // Inputs without a key, such as the state and the app, are listed by kind alone.
      if (!a.key.empty()) one["key"] = a.key;
      one["kind"] = a.kind;
      args.push_back(std::move(one));
    }
    list.push_back({{"name", entry.name},
                    {"mode", entry.mode == CommandMode::sync ? "sync" : "async"},
                    {"args", std::move(args)}});
  }
  return list;
}

void reject_unknown_command(Call call) {
  (void)call;
}

bool dispatch_command(std::span<const CommandSpec> table, const App& app, Call call) {
  for (const auto& entry : table) {
    if (entry.name != call.name) continue;
    // The mode must pick the runner, because sync_command and async_command each leave the other
    // one null.
    if (entry.mode == CommandMode::sync) {
      entry.run_sync(app, call);
    } else {
      // The call is moved into the task here, so nothing after this may read it.
      app.runtime().spawn(entry.run_async(app, std::move(call)));
    }
    return true;
  }
  reject_unknown_command(std::move(call));
  return false;
}

void handle_call(std::span<const CommandSpec> table, const App& app, Call call) {
  // Reply and name are copied first because the move below empties the call, and a rejection needs
  // both.
  ReplyPtr reply = call.reply;
  std::string name = call.name;
  if (!dispatch_command(table, app, std::move(call)) && reply) reply->reject(error_json(command_not_found(name)));
}

}  // namespace kivo
