#include "launch/game_exit.hpp"

#include "core/runtime.hpp"
#include "instances/instance_manager.hpp"
#include "launch/early_exit.hpp"
#include "launch/instance_command.hpp"

namespace kivo {

namespace {

asio::awaitable<void> account_for_end(const GameExitWork& work) {
  const std::int64_t seconds = played_seconds(work.started, std::chrono::steady_clock::now());
  std::string id = work.instance_id;
  auto add_playtime = [id, seconds] { add_instance_playtime(id, seconds); };
  co_await run_blocking(std::move(add_playtime));
  co_await run_instance_command(work.post_exit_command, work.game_dir, "post-exit", work.log, *work.facts);
}

}  // namespace

std::int64_t played_seconds(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now) {
  if (now <= started) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(now - started).count();
}

asio::awaitable<void> wait_for_game_exit(platform::ChildProcess child, GameExitWork work) {
  Result<std::int32_t> waited = co_await child.async_wait();
  const std::int32_t code = waited.value_or(-1);
  co_await account_for_end(work);
  (void)emit_progress(work.app, ProgressPayload{0, 0, game_exit_status(code)});
}

asio::awaitable<std::string> report_early_exit(std::int32_t code, GameExitWork work) {
  co_await account_for_end(work);
  (void)emit_progress(work.app, ProgressPayload{-1, -1, early_exit_status(code)});
  std::filesystem::path dir = work.game_dir;
  auto read_report = [dir] { return early_exit_report(dir); };
  std::string report = co_await run_blocking(std::move(read_report));
  if (!report.empty()) (*work.log)("хвост лога игры:\n" + report);
  co_return exited_reply(code);
}

}  // namespace kivo
