#pragma once
// The page's "Play": `launch_game` decides what is launched and with which account,
// saves the selection, and hands the launch to the launch sequence.
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/result.hpp"
#include "instances/instance.hpp"
#include "launch/launch_request.hpp"

namespace kivo {

inline constexpr std::string_view NO_INSTANCE = "сначала создай инстанс";
inline constexpr std::string_view NO_GAME_VERSION = "у инстанса не выбрана версия Minecraft";

// Everything one launch starts from.
struct LaunchContext {
  App app;                       // events, runtime and the settings state
  AppConfig config;              // the settings with the selection and the instance's overrides; never written
  Account account;               // the account the game starts with
  std::string version;           // the version text chosen, as stored
  std::string loader;            // the loader text chosen, as stored
  Instance instance;             // as read from its instance.json
  std::string quick_play_kind;   // "world", "server", another text or empty
  std::string quick_play_value;  // a world's folder name or a server address, or empty
};

// Picks the instance (the request's, else the selected one, else the first listed), the
// version and loader (the instance's, else the request's) and the account, saves the
// selection in the settings (kept in memory even when the file cannot be written), and
// lays the instance's overrides over a working copy. Blocks (instance and settings files).
Result<LaunchContext> prepare_launch(const LaunchRequest& request, const App& app);

}  // namespace kivo
