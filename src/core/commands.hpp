#pragma once
// The command dispatcher: finds a command by its exact name, reads its arguments by key
// and kind, runs its handler inline (synchronous commands) or as a task on the runtime
// (asynchronous commands), and answers the call with the value as compact JSON or with
// the error text as a JSON string. See docs/commands.md for how to add a command.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/call.hpp"
#include "core/config.hpp"
#include "core/events.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace kivo {

class ConfigState;  // the settings in memory (core/config_store.hpp)

// What every command runs with. Cheap to copy: asynchronous tasks keep their own copy.
struct App {
  std::shared_ptr<ConfigState> config;  // the managed settings state
  AppHandle events;                     // where "progress" and "log" go
  Runtime* rt = nullptr;                // null: the process's runtime
  Runtime& runtime() const { return rt ? *rt : kivo::runtime(); }
};

// ---- replies -------------------------------------------------------------------------

struct Null {};   // the value of a handler that answers JSON null
struct RawJson {  // compact JSON text written elsewhere, sent as it stands
  std::string text;
};

// Compact JSON of a reply value. A record is written by its own table (json_record next
// to its type, core/json_record.hpp); a list of records as an array of them.
std::string reply_json(Null);
std::string reply_json(const RawJson& raw);
std::string reply_json(const std::string& text);
std::string reply_json(bool value);
std::string reply_json(int64_t value);
std::string reply_json(uint64_t value);
std::string reply_json(const nlohmann::json& value);
std::string reply_json(const nlohmann::ordered_json& value);
template <json::HasRecord T>
std::string reply_json(const T& value) {
  return json::to_text(value);
}
template <class T>
std::string reply_json(const std::optional<T>& value) {
  return value ? reply_json(*value) : std::string("null");
}
template <class T>
std::string reply_json(const std::vector<T>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    out += reply_json(list[i]);
  }
  return out + "]";
}

// An error text as the JSON string that a failed call carries.
std::string error_json(std::string_view text);

// ---- argument kinds --------------------------------------------------------------------

// How the table lists one argument of a command: its key in the arguments object (empty
// for the inputs not read from it, the settings state and the app) and its kind, named
// as the kind is in code (arg::optional_text is "optional_text").
struct ArgSpec {
  std::string_view key;
  std::string_view kind;
  bool operator==(const ArgSpec&) const = default;
};

// What an argument reader sees: the command's name and its arguments object.
struct ArgContext {
  std::string_view command;
  const nlohmann::json& args;  // an object (anything else counts as one without keys)
  const App& app;
  const nlohmann::json* find(std::string_view key) const;
  // "invalid args `KEY` for command `NAME`: REASON"
  std::string error(std::string_view key, std::string_view reason) const;
  std::string missing(std::string_view key) const;
};

namespace arg {

// Reads one value with the strict reader's typed read `get` (e.g. &json::Source::read_u64).
template <class T>
Result<T> read_value(const ArgContext& cx, std::string_view key, const nlohmann::json& value,
                     T (json::Source::*get)()) {
  T out{};
  auto st = json::parse_value(value, [&](json::Source& src) { out = (src.*get)(); });
  if (!st) return fail(cx.error(key, st.error()));
  return out;
}
// A value that must be present: absent is "missing required key".
template <class T>
Result<T> required(const ArgContext& cx, std::string_view key, T (json::Source::*get)()) {
  const auto* v = cx.find(key);
  if (!v) return fail(cx.missing(key));
  return read_value(cx, key, *v, get);
}
// A value that may be absent or null (both: none).
template <class T>
Result<std::optional<T>> optional(const ArgContext& cx, std::string_view key, T (json::Source::*get)()) {
  const auto* v = cx.find(key);
  if (!v || v->is_null()) return std::optional<T>{};
  auto r = read_value(cx, key, *v, get);
  if (!r) return fail(r.error());
  return std::optional<T>{std::move(*r)};
}

struct text {  // a JSON string, taken unchanged
  std::string_view key;
  using type = std::string;
  static constexpr std::string_view kind = "text";
  Result<type> read(const ArgContext& cx) const { return required(cx, key, &json::Source::read_string); }
};
struct optional_text {
  std::string_view key;
  using type = std::optional<std::string>;
  static constexpr std::string_view kind = "optional_text";
  Result<type> read(const ArgContext& cx) const { return optional(cx, key, &json::Source::read_string); }
};
struct boolean {
  std::string_view key;
  using type = bool;
  static constexpr std::string_view kind = "boolean";
  Result<type> read(const ArgContext& cx) const { return required(cx, key, &json::Source::read_bool); }
};
struct index {  // 0 ..= 2^64-1
  std::string_view key;
  using type = uint64_t;
  static constexpr std::string_view kind = "index";
  Result<type> read(const ArgContext& cx) const { return required(cx, key, &json::Source::read_u64); }
};
struct optional_index {
  std::string_view key;
  using type = std::optional<uint64_t>;
  static constexpr std::string_view kind = "optional_index";
  Result<type> read(const ArgContext& cx) const { return optional(cx, key, &json::Source::read_u64); }
};
struct signed_integer {  // signed 64-bit
  std::string_view key;
  using type = int64_t;
  static constexpr std::string_view kind = "signed_integer";
  Result<type> read(const ArgContext& cx) const { return required(cx, key, &json::Source::read_i64); }
};
// A record read by its own reader from the JSON value (object or array form); the reader's
// error text becomes the reason of the argument error.
template <class R>
struct record {
  std::string_view key;
  Result<R> (*reader)(const nlohmann::json&);
  using type = R;
  static constexpr std::string_view kind = "record";
  Result<type> read(const ArgContext& cx) const {
    const auto* v = cx.find(key);
    if (!v) return fail(cx.missing(key));
    auto r = reader(*v);
    if (!r) return fail(cx.error(key, r.error()));
    return r;
  }
};
// Not read from the arguments: the managed settings state (a key "state" is ignored).
struct state {
  using type = std::reference_wrapper<ConfigState>;
  static constexpr std::string_view kind = "state";
  Result<type> read(const ArgContext& cx) const;
};
// Not read from the arguments: the application (event handle, runtime).
struct app {
  using type = std::reference_wrapper<const App>;
  static constexpr std::string_view kind = "app";
  Result<type> read(const ArgContext& cx) const { return std::cref(cx.app); }
};

// What an argument of any kind says about itself.
template <class Kind>
ArgSpec describe(const Kind& k) {
  if constexpr (requires { k.key; }) {
    return {k.key, Kind::kind};
  } else {
    return {{}, Kind::kind};
  }
}

}  // namespace arg

// ---- the table --------------------------------------------------------------------------

enum class CommandMode { sync, async };

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  // sync: reads the arguments, runs the handler and answers, all before it returns.
  std::function<void(const App&, Call&)> run_sync;
  // async: the task that reads, runs and answers on the runtime.
  std::function<asio::awaitable<void>(App, Call)> run_async;
  // The arguments in the order they are read.
  std::vector<ArgSpec> args;
};

namespace detail {

template <class T>
struct is_awaitable : std::false_type {};
template <class T, class E>
struct is_awaitable<asio::awaitable<T, E>> : std::true_type {};

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

// Answers with a handler's outcome: a Result<T> (or Status), or a plain value for a
// handler without an error path.
template <class T>
void answer(Reply& reply, T&& result) {
  if constexpr (!is_expected<std::remove_cvref_t<T>>::value) {
    reply.resolve(reply_json(result));
  } else if (!result) {
    reply.reject(error_json(result.error()));
  } else if constexpr (std::is_void_v<typename std::remove_cvref_t<T>::value_type>) {
    reply.resolve("null");
  } else {
    reply.resolve(reply_json(*result));
  }
}

template <class Kind>
constexpr bool reads_args_v = !std::is_same_v<Kind, arg::state> && !std::is_same_v<Kind, arg::app>;

// Parses the call's arguments text; anything but an object counts as an object without keys.
Result<nlohmann::json> parse_args_text(const Call& call);
// Only commands that read arguments parse them.
template <class... Kinds>
Result<nlohmann::json> parse_args(const Call& call) {
  if constexpr ((reads_args_v<Kinds> || ...)) {
    return parse_args_text(call);
  } else {
    return nlohmann::json::object();
  }
}
void answer_exception(Reply& reply, std::string_view command);

// Reads every argument in order; stops at the first that fails.
template <class... Kinds>
Result<std::tuple<typename Kinds::type...>> read_all(const ArgContext& cx, const std::tuple<Kinds...>& kinds) {
  std::tuple<std::optional<typename Kinds::type>...> values;
  std::string error;
  bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      auto r = std::get<I>(kinds).read(cx);
      if (!r) {
        error = r.error();
        return false;
      }
      std::get<I>(values).emplace(std::move(*r));
      return true;
    }() && ...);
  }
  (std::index_sequence_for<Kinds...>{});
  if (!ok) return fail(error);
  return std::apply([](auto&... v) { return std::tuple<typename Kinds::type...>(std::move(*v)...); }, values);
}

template <class Handler, class... Kinds>
void run_sync(const Handler& handler, const std::tuple<Kinds...>& kinds, std::string_view name, const App& app,
              Call& call) {
  Reply& reply = *call.reply;
  try {
    auto parsed = parse_args<Kinds...>(call);
    if (!parsed) return reply.reject(error_json(parsed.error()));
    ArgContext cx{name, *parsed, app};
    auto values = read_all(cx, kinds);
    if (!values) return reply.reject(error_json(values.error()));
    answer(reply, std::apply(handler, std::move(*values)));
  } catch (const std::exception&) {
    answer_exception(reply, name);
  }
}

// Runs `f`; an exception that escapes it answers the call with its text. False after one.
template <class F>
bool guarded(Reply& reply, std::string_view name, F&& f) {
  try {
    f();
    return true;
  } catch (...) {
    answer_exception(reply, name);
    return false;
  }
}

// Awaits the coroutine that `make` returns and stores its result; an exception answers the call.
template <class Make, class Box>
asio::awaitable<void> await_guarded(Reply& reply, std::string_view name, Make make, std::shared_ptr<Box> box) {
  std::exception_ptr caught;
  try {
    box->emplace(co_await make());
  } catch (...) {
    caught = std::current_exception();
  }
  if (caught) {
    try {
      std::rethrow_exception(caught);
    } catch (...) {
      answer_exception(reply, name);
    }
  }
}

// Reads the arguments of an asynchronous call (on the task's thread); answers the call and
// gives nothing when one fails.
template <class... Kinds>
std::optional<std::tuple<typename Kinds::type...>> read_for_task(const std::tuple<Kinds...>& kinds,
                                                                 std::string_view name, const App& app,
                                                                 const Call& call) {
  auto parsed = parse_args<Kinds...>(call);
  if (!parsed) {
    call.reply->reject(error_json(parsed.error()));
    return std::nullopt;
  }
  ArgContext cx{name, *parsed, app};
  auto values = read_all(cx, kinds);
  if (!values) {
    call.reply->reject(error_json(values.error()));
    return std::nullopt;
  }
  return std::move(*values);
}

// One asynchronous call, as a task: everything it needs is copied into its frame.
// (No lambda is written inside a co_await expression: g++ 12 miscompiles their captures.)
template <class Handler, class... Kinds>
asio::awaitable<void> run_async(Handler handler, std::tuple<Kinds...> kinds, std::string_view name, App app,
                                Call call) {
  using Values = std::tuple<typename Kinds::type...>;
  using Out = decltype(std::apply(handler, std::declval<Values>()));
  auto values = std::make_shared<std::optional<Values>>();
  if (!guarded(*call.reply, name, [&] { *values = read_for_task(kinds, name, app, call); }) || !*values) co_return;
  if constexpr (is_awaitable<Out>::value) {
    auto result = std::make_shared<std::optional<typename Out::value_type>>();
    auto make = [&handler, values]() -> Out { return std::apply(handler, std::move(**values)); };
    co_await await_guarded(*call.reply, name, std::move(make), result);
    if (*result) answer(*call.reply, std::move(**result));
  } else {
    // A plain handler may block (network, files, processes): it runs on the blocking pool.
    auto result = std::make_shared<std::optional<Out>>();
    auto job = [&call, name, &handler, values, result] {
      guarded(*call.reply, name, [&] { result->emplace(std::apply(handler, std::move(**values))); });
    };
    co_await run_blocking(app.runtime(), std::move(job));
    if (*result) answer(*call.reply, std::move(**result));
  }
}

}  // namespace detail

// A synchronous command: `handler(values...)` returns Result<T> (or Status for null) and
// runs on the calling thread; the call is answered before dispatch returns.
template <class Handler, class... Kinds>
CommandSpec sync_command(std::string_view name, Handler handler, Kinds... kinds) {
  std::tuple<Kinds...> ks{kinds...};
  return CommandSpec{
      name,
      CommandMode::sync,
      [handler, ks, name](const App& app, Call& call) { detail::run_sync(handler, ks, name, app, call); },
      nullptr,
      {arg::describe(kinds)...}};
}

// An asynchronous command: the call moves unread into a task; the task reads the arguments,
// then awaits `handler(values...)` when it returns asio::awaitable<Result<T>>, or runs a
// plain handler on the blocking pool, and answers.
template <class Handler, class... Kinds>
CommandSpec async_command(std::string_view name, Handler handler, Kinds... kinds) {
  std::tuple<Kinds...> ks{kinds...};
  return CommandSpec{name,
                     CommandMode::async,
                     nullptr,
                     [handler, ks, name](App app, Call call) {
                       return detail::run_async(handler, ks, name, std::move(app), std::move(call));
                     },
                     {arg::describe(kinds)...}};
}

// A finished table has each name once: fails with "command NAME is in the table twice"
// for the first name that comes again. The program's table is refused at start-up when
// this fails.
Status check_command_table(std::span<const CommandSpec> table);

// The table as the test host's --list-commands prints it, in table order:
//   [{"name":"remove_account","mode":"sync","args":[{"key":"index","kind":"index"},{"kind":"state"}]}, ...]
nlohmann::ordered_json describe_commands(std::span<const CommandSpec> table);

// Handles one call with `table` (the program's is app/command_table.hpp). Returns false,
// after reject_unknown_command released the call unanswered, when no command has that name.
bool dispatch_command(std::span<const CommandSpec> table, const App& app, Call call);
void reject_unknown_command(Call call);

// What a shell does with every call: dispatch it, and fail it with "Command NAME not found"
// when it was not handled.
void handle_call(std::span<const CommandSpec> table, const App& app, Call call);

}  // namespace kivo
