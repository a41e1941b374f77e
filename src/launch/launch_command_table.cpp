#include "launch/launch_command_table.hpp"

#include "launch/launch_core.hpp"
#include "launch/launch_game.hpp"

namespace kivo {

namespace {

// The page's "Play". Blocks (installs, Java, the early-exit wait): it runs on the
// blocking pool as a plain asynchronous handler.
Result<std::string> launch_game(LaunchRequest request, const App& app) {
  auto cx = prepare_launch(request, app);
  if (!cx) return fail(cx.error());
  return run_launch(std::move(*cx));
}

}  // namespace

void add_launch_commands(std::vector<CommandSpec>& t) {
  t.push_back(async_command("launch_game", launch_game,
                            arg::record<LaunchRequest>{"request", &launch_request_from_value}, arg::app{}));
}

}  // namespace kivo
