#pragma once
// The launch sequence: from the chosen instance to a running game, as named steps over
// one work context. It installs what is missing, chooses Java, builds the command line,
// runs the pre-launch command, starts the game in the instance's game folder, forwards
// its output and waits EARLY_EXIT_WINDOW for an early end.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/work.hpp"
#include "install/version_meta.hpp"
#include "launch/launch_game.hpp"
#include "launch/log_censor.hpp"
#include "platform/process.hpp"

namespace kivo {

// What the steps of one launch hand on to each other.
struct LaunchState {
  LaunchContext cx;
  std::shared_ptr<SecretCensor> censor = std::make_shared<SecretCensor>();
  LogSinkPtr log;  // the launch's censored status lines, shared with the tasks it starts
  std::filesystem::path game_dir;
  std::string version_id;          // the installed version; names the version from then on
  std::vector<VersionJson> chain;  // the installed version first, then its parents
  Account account;                 // the working account (refreshed for Microsoft)
  std::optional<std::filesystem::path> java;
  std::vector<std::string> jvm_options;
  std::vector<std::string> argv;  // the program first
  std::optional<platform::ChildProcess> child;
  std::chrono::steady_clock::time_point started;
  std::string reply;  // "running" or "exited:{code}"
};

// The steps, in order.
const Steps<LaunchState>& launch_steps();

// The work context of a launch: the data folder, the service table and facts now in
// force, the working settings' download region, the censored log and the page's progress.
WorkContext launch_work_context(const LaunchState& state);

// Runs the launch. Result: "running", "exited:{code}", or the failing step's error text
// (with the account's tokens masked). Blocks; run it on the blocking pool.
Result<std::string> run_launch(LaunchContext cx);

}  // namespace kivo
