#pragma once
// What a launch decides before it touches anything: the account the game starts with,
// the instance's own settings laid over the launcher's, and whether a quick-play
// request can be honoured by the chosen game version. Pure.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "instances/instance.hpp"

namespace kivo {

// The oldest minor version of 1.x whose game can open a world straight from the
// command line.
inline constexpr std::int64_t WORLD_QUICK_PLAY_MIN_MINOR = 20;

// The selected account (a negative index counts as 0), or the offline "Player" when
// the index is past the list; then the first account whose username equals the
// instance's account_username (trimmed; ASCII letters compared without case), if any.
Account choose_launch_account(const AppConfig& settings, const Instance& instance);

// The player id the game gets for an account without one (an offline account): the id
// the game itself gives an offline player of that name (the name-based UUID of
// "OfflinePlayer:" and the name), undashed. An account's own id goes through as it is.
// The game refuses to start on an empty id from 1.20.2 on.
std::string launch_player_uuid(const Account& account);

// The account kind the game is told: "msa" for a signed-in account (the game fetches
// the player's chat-signing keys only for that kind, from the game's services or, for
// ely.by and the service's accounts, through the authentication agent; without them a
// server that asks for a secure profile turns the player's chat off), "legacy" for an
// offline one and any other.
std::string launch_user_type(const Account& account);

// Lays the instance's overrides over the launcher's settings: memory and resolution
// when 1 or more, the Java program (automatic Java off) when not blank, and the Java
// arguments appended to the launcher's own.
void apply_instance_overrides(AppConfig& settings, const Instance& instance);

// The runs of ASCII digits in a version text as numbers ("1.20.1" -> 1, 20, 1); a run
// too long for a signed 64-bit number is left out.
std::vector<std::int64_t> version_numbers(std::string_view version);

// The quick-play kind passed on: a "world" request for a game version older than
// 1.20 becomes empty; every other kind goes through unchanged.
std::string quick_play_kind_for(std::string kind, std::string_view version);

}  // namespace kivo
