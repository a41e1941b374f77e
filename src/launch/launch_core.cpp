#include "launch/launch_core.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <future>

#include <fmt/format.h>

#include "accounts/microsoft_auth.hpp"
#include "core/config_store.hpp"
#include "core/keyed_lock.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "install/installers.hpp"
#include "install/library_downloads.hpp"
#include "install/natives.hpp"
#include "instances/instance_manager.hpp"
#include "launch/auth_agent.hpp"
#include "launch/game_exit.hpp"
#include "launch/game_output.hpp"
#include "launch/instance_command.hpp"
#include "launch/java_runtime.hpp"
#include "launch/jvm_options.hpp"
#include "launch/launch_command.hpp"
#include "launch/launch_selection.hpp"
#include "launch/log_config.hpp"

namespace kivo {

namespace fs = std::filesystem;
using asio::experimental::awaitable_operators::operator||;

namespace {

// Runs a task on the runtime's workers and blocks this (blocking-pool) thread until it ends.
template <class T>
T block_on(Runtime& rt, asio::awaitable<T> task) {
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  asio::co_spawn(rt.executor(), std::move(task), [done](std::exception_ptr e, T value) {
    if (e) {
      done->set_exception(e);
    } else {
      done->set_value(std::move(value));
    }
  });
  return result.get();
}

asio::awaitable<int> finish(asio::awaitable<void> task) {
  co_await std::move(task);
  co_return 0;
}

void block_on(Runtime& rt, asio::awaitable<void> task) {
  (void)block_on<int>(rt, finish(std::move(task)));
}

Status make_folders(const WorkContext& ctx, LaunchState&) {
  for (const fs::path& dir :
       {versions_dir(ctx.root), libraries_dir(ctx.root), assets_dir(ctx.root), ctx.root / "instances"}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
  }
  return {};
}

Status make_game_folder(const WorkContext& ctx, LaunchState& s) {
  auto dir = ensure_instance_layout(s.cx.instance.id);
  if (!dir) return fail(dir.error());
  s.game_dir = *dir;
  ctx.status(fmt::format("инстанс: {} ({})", s.cx.instance.name, path_text(s.game_dir)));
  return {};
}

// The installers of a launch report through lines only: the page's progress bar shows
// the launch's own two states.
WorkContext lines_only(const WorkContext& ctx) {
  WorkContext install_ctx = ctx;
  install_ctx.progress = {};
  return install_ctx;
}

Status install(const WorkContext& ctx, LaunchState& s) {
  auto id = install_version(lines_only(ctx), s.cx.version, s.cx.loader);
  if (!id) return fail(id.error());
  s.version_id = *id;
  ctx.status("проверяю библиотеки и natives...");
  return {};
}

Status read_chain(const WorkContext& ctx, LaunchState& s) {
  auto chain = load_version_chain(s.version_id, versions_dir(ctx.root));
  if (!chain) return fail(chain.error());
  s.chain = std::move(*chain);
  return {};
}

// A loader version whose game version is not on disk (the Forge and NeoForge installs lay
// down the loader's own document only, and a version may come from elsewhere) has no
// game classes to start with: the game version it inherits from is installed first, and
// the chain read again. When that install fails, the launch goes on with the chain it has.
Status install_game_version(const WorkContext& ctx, LaunchState& s) {
  auto parent = json_text(s.chain.back(), "inheritsFrom");
  if (!parent || !is_plain_name(*parent) || version_installed(ctx.root, *parent)) return {};
  ctx.status(fmt::format("предустанавливаю Minecraft {} для {}...", *parent, s.version_id));
  if (auto st = install_vanilla(lines_only(ctx), *parent); !st) {
    ctx.status(fmt::format("не удалось установить Minecraft {}: {}", *parent, st.error()));
    return {};
  }
  return read_chain(ctx, s);
}

Status fetch_libraries(const WorkContext& ctx, LaunchState& s) {
  for (const VersionJson& doc : s.chain) (void)download_libraries(ctx, doc);
  return {};
}

// The vendor's logging configuration for the game's log4j (launch/log_config.hpp). A
// launch goes on without it when it cannot be fetched, as before there was one.
Status fetch_log_config(const WorkContext& ctx, LaunchState& s) {
  auto file = log_config_of(s.chain);
  if (!file) return {};
  return ensure_log_config(ctx, *file);
}

// A version's natives folder is filled by one launch at a time: a second launch of the
// same version waits, and never starts its game on a folder another one is rewriting.
Status unpack_natives(const WorkContext& ctx, LaunchState& s) {
  static KeyedLocks natives_locks;
  Status done;
  natives_locks.run(path_text(natives_dir(ctx.root, s.version_id)),
                    [&] { done = extract_natives(ctx, s.chain.front(), s.version_id); });
  return done;
}

// A Microsoft account's tokens are renewed before the game gets them (and stored in the
// settings); the new ones join the secrets this launch's lines are masked for. A failure
// leaves the stored tokens, and the step's warning line names it.
Status refresh_account(const WorkContext& ctx, LaunchState& s) {
  Status done = refresh_ms_account(ctx, s.account);
  if (done) s.censor->add(s.account);
  return done;
}

Status choose_java(const WorkContext& ctx, LaunchState& s) {
  s.java = ensure_java(ctx, s.cx.config, s.version_id);
  return {};
}

Status assemble_jvm_options(const WorkContext& ctx, LaunchState& s) {
  std::optional<std::string> agent;
  if (s.account.type == "elyby" || s.account.type == "kivoaccount")
    agent = auth_agent_argument(s.account.type, *ctx.services);
  s.jvm_options = launch_jvm_options(s.cx.config, agent);
  return {};
}

Status build_line(const WorkContext& ctx, LaunchState& s) {
  CommandLineInputs in;
  in.data_root = ctx.root;
  in.version_id = s.version_id;
  in.jvm_args = s.jvm_options;
  in.player_name = s.account.username;
  in.player_uuid = launch_player_uuid(s.account);
  in.access_token = s.account.token;
  in.user_type = launch_user_type(s.account);
  in.game_dir = s.game_dir;
  in.server_address = s.cx.instance.server_address;
  in.quick_play_kind = s.cx.quick_play_kind;
  in.quick_play_value = s.cx.quick_play_value;
  in.java_program = s.java;
  in.resolution_width = s.cx.config.resolution_w;
  in.resolution_height = s.cx.config.resolution_h;
  in.wrapper = s.cx.config.wrapper;
  auto argv = build_command_line(in, *ctx.facts);
  if (!argv) return fail(argv.error());
  s.argv = std::move(*argv);
  return {};
}

Status pre_launch(const WorkContext& ctx, LaunchState& s) {
  block_on(ctx.runtime(),
           run_instance_command(s.cx.instance.pre_launch_command, s.game_dir, "pre-launch", s.log, *ctx.facts));
  return {};
}

Status start_game(const WorkContext& ctx, LaunchState& s) {
  ctx.status("запускаю игру...");
  ctx.report(-1, -1, "запуск...");
  auto child = platform::start_process(
      {.argv = s.argv,
       .working_dir = s.game_dir,
       .output = s.cx.config.console ? platform::ChildOutput::inherited : platform::ChildOutput::piped,
       .input = platform::ChildInput::inherited});
  if (!child) return fail("не удалось запустить процесс игры: " + child.error());
  s.child = std::move(*child);
  return {};
}

Status mark_last_played(const WorkContext&, LaunchState& s) {
  const std::string id = s.cx.instance.id;
  with_instance_lock(id, [&] {
    auto inst = read_instance(id);
    if (!inst) return;
    inst->last_played_at = std::max<std::int64_t>(unix_now(), 0);
    (void)write_instance(*inst);
  });
  return {};
}

Status forward_output(const WorkContext& ctx, LaunchState& s) {
  s.started = std::chrono::steady_clock::now();
  platform::PipeReader out = s.child->take_stdout();
  platform::PipeReader err = s.child->take_stderr();
  if (out.is_open()) forward_game_output(std::move(out), s.log, ctx.runtime());
  if (err.is_open()) forward_game_output(std::move(err), s.log, ctx.runtime());
  return {};
}

// The game's end within the window, or none when the window ended first (or the wait failed).
asio::awaitable<std::optional<std::int32_t>> early_end(platform::ChildProcess& child,
                                                       std::chrono::milliseconds window) {
  auto first = co_await (child.async_wait() || sleep_for(window));
  if (first.index() == 0) {
    auto& code = std::get<0>(first);
    if (code) co_return *code;
  }
  co_return std::nullopt;
}

Status watch(const WorkContext& ctx, LaunchState& s) {
  GameExitWork work{.instance_id = s.cx.instance.id,
                    .post_exit_command = s.cx.instance.post_exit_command,
                    .game_dir = s.game_dir,
                    .log = s.log,
                    .app = s.cx.app.events,
                    .started = s.started,
                    .facts = ctx.facts};
  const auto window = ctx.services->early_exit_window;
  std::optional<std::int32_t> code = block_on(ctx.runtime(), early_end(*s.child, window));
  if (code) {
    s.reply = block_on(ctx.runtime(), report_early_exit(*code, std::move(work)));
    return {};
  }
  ctx.report(-1, -1, "игра запущена");
  ctx.runtime().spawn(wait_for_game_exit(std::move(*s.child), std::move(work)));
  s.child.reset();
  s.reply = "running";
  return {};
}

}  // namespace

const Steps<LaunchState>& launch_steps() {
  static const Steps<LaunchState> steps = {
      {"folders", make_folders},
      {"game-folder", make_game_folder},
      {"install", install},
      {"version-chain", read_chain},
      {"game-version", install_game_version},
      {"libraries", fetch_libraries},
      {"natives", unpack_natives},
      {"log-config", fetch_log_config, OnFailure::goes_on, "не удалось скачать настройки журнала игры: "},
      {"microsoft-refresh", refresh_account, OnFailure::goes_on,
       "не удалось обновить токен Microsoft (может работать старый): "},
      {"java", choose_java},
      {"jvm-options", assemble_jvm_options},
      {"command-line", build_line},
      {"pre-launch", pre_launch},
      {"start", start_game},
      {"last-played", mark_last_played, OnFailure::goes_on},
      {"output", forward_output},
      {"early-exit", watch},
  };
  return steps;
}

WorkContext launch_work_context(const LaunchState& s) {
  AppHandle events = s.cx.app.events;
  std::shared_ptr<const SecretCensor> censor = s.censor;
  return WorkContext{
      .mirror = s.cx.config.mirror,
      .log = [log = s.log](std::string line) { (*log)(std::move(line)); },
      .progress = [events](const ProgressPayload& p) { (void)emit_progress(events, p); },
      .trace = censoring_log_sink(trace_to_stderr, censor),
      .rt = s.cx.app.rt,
      .state = s.cx.app.config.get(),
  };
}

Result<std::string> run_launch(LaunchContext cx) {
  LaunchState s{.cx = std::move(cx)};
  s.account = s.cx.account;
  s.censor->add(s.account);
  s.log = std::make_shared<const LogSink>(censoring_log_sink(*log_sink(s.cx.app.events), s.censor));
  const WorkContext ctx = launch_work_context(s);
  Status done = run_steps(ctx, fmt::format("launch {}", s.cx.instance.id), launch_steps(), s);
  if (!done) return fail(s.censor->apply(done.error()));
  return s.reply;
}

}  // namespace kivo
