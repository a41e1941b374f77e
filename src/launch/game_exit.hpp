#pragma once
// A game's end: the play time it adds to its instance, the instance's post-exit command
// and the page's notice. The exit waiter does this for a game still running when the
// launch answered; the launch does it itself for a game that ended within the early-exit
// window, and then also shows why it ended.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "core/events.hpp"
#include "platform/os_facts.hpp"
#include "platform/process.hpp"

namespace kivo {

// What the end of one game needs to know.
struct GameExitWork {
  std::string instance_id;
  std::string post_exit_command;
  std::filesystem::path game_dir;
  LogSinkPtr log;
  AppHandle app;
  std::chrono::steady_clock::time_point started;
  const PlatformFacts* facts = &host_facts();
};

// Whole seconds from `started` to `now`; 0 when the clock reads earlier.
std::int64_t played_seconds(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now);

// Waits for the game without a time limit (a failed wait counts as code -1), adds the
// play time, runs the post-exit command and sends {0, 0, "игра завершилась (код {})"}.
asio::awaitable<void> wait_for_game_exit(platform::ChildProcess child, GameExitWork work);

// The early-exit branch for a game that ended with `code`: play time, the post-exit
// command, {-1, -1, "игра завершилась вскоре после запуска (код {})"}, then the crash
// report or the log's tail as one line "хвост лога игры:\n...". Gives "exited:{code}".
asio::awaitable<std::string> report_early_exit(std::int32_t code, GameExitWork work);

}  // namespace kivo
