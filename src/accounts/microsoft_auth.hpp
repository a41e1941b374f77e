#pragma once
// Microsoft sign-in: the browser's authorization-code flow with PKCE and a state value
// over a loopback redirect, the code exchange at the token endpoint, then the chain to
// the game: Xbox Live user token, XSTS token, the game services' own token and the
// player's profile. The same chain renews a stored account before a launch.
//
// Each is an ordered list of named steps over a WorkContext (core/work.hpp); every hop
// is a step of its own, testable alone against its fake. The addresses and the client
// id come from the context's service table. No token, code or verifier ever enters an
// error text or a trace line: the texts name the step's URL and the client's failure.
#include <memory>
#include <string>
#include <string_view>

#include "accounts/loopback_redirect.hpp"
#include "core/config.hpp"
#include "core/config_store.hpp"
#include "core/result.hpp"
#include "core/work.hpp"

namespace kivo {

// Decodes one component of a URL query: "+" is a space, "%" and two hex digits is
// that byte, any other "%" stays as written; the bytes are then read as UTF-8 with
// invalid sequences replaced by U+FFFD. Never fails. The caller splits the query on
// "&" and "=" first.
std::string percent_decode(std::string_view text);

// Whole-request time-outs, in seconds.
inline constexpr std::uint64_t MS_EXCHANGE_TIMEOUT = 60;  // the code exchange and each hop to the game
inline constexpr std::uint64_t MS_REFRESH_TIMEOUT = 120;  // the refresh grant at launch

inline constexpr std::string_view MS_NO_ACCESS_TOKEN_TEXT = "OAuth не вернул access_token";
inline constexpr std::string_view MS_REFRESH_NO_ACCESS_TOKEN_TEXT = "refresh не вернул access_token";
inline constexpr std::string_view XBL_NO_TOKEN_TEXT = "Xbox Live не вернул токен";
inline constexpr std::string_view XSTS_NO_TOKEN_TEXT = "XSTS не вернул токен (нет подписки Java Edition?)";
inline constexpr std::string_view MC_NO_TOKEN_TEXT = "Minecraft не вернул токен";
inline constexpr std::string_view SIGN_IN_STATE_TEXT = "ошибка проверки state — вход отменён";

// The Microsoft tokens of a token reply.
struct MicrosoftTokens {
  std::string access_token;
  std::string refresh_token;  // empty when the reply had none
};

// What the chain to the game yields.
struct MinecraftSession {
  std::string username;       // the profile's name; empty when it has none
  std::string uuid;           // the profile's id as the service writes it; empty when absent
  std::string token;          // the game services' access token
  std::string refresh_token;  // the Microsoft refresh token, carried through unchanged
  bool operator==(const MinecraftSession&) const = default;
};

struct XstsToken {
  std::string token;
  std::string uhs;  // the user hash; empty when the reply has none
};

// ---- The chain to the game ------------------------------------------------------

struct MsExchange {
  std::string ms_access_token;  // in
  std::string refresh_token;    // in, carried into the session
  std::string user_token;       // after xbox-user
  XstsToken xsts;               // after xsts
  std::string game_token;       // after game-token
  MinecraftSession session;     // after profile
};

namespace ms_exchange {
Status xbox_user(const WorkContext& ctx, MsExchange& ex);
Status xsts(const WorkContext& ctx, MsExchange& ex);
Status game_token(const WorkContext& ctx, MsExchange& ex);
Status profile(const WorkContext& ctx, MsExchange& ex);
}  // namespace ms_exchange

// "xbox-user", "xsts", "game-token", "profile"; every failure ends the chain.
const Steps<MsExchange>& ms_exchange_steps();

// Runs the chain from a Microsoft access token; the refresh token is only carried into
// the result. Failures: each step's text (its URL and the client's failure, or its
// missing-token message).
Result<MinecraftSession> exchange_ms_token(const WorkContext& ctx, std::string access_token, std::string refresh_token);

// ---- The sign-in ----------------------------------------------------------------

struct MsSignIn {
  std::string verifier;       // PKCE code verifier, sent with the code
  std::string state;          // compared with the redirect's state
  std::string authorize_url;  // opened in the browser
  std::unique_ptr<RedirectListener> listener;
  std::string first_line;  // of the redirect request
  std::string code;
  MicrosoftTokens tokens;
  MinecraftSession session;
  Account account;   // the session as a stored account
  AppConfig stored;  // the settings after the store step
};

// The authorize URL for the service table's client, redirect address and scope, with
// the state and the S256 challenge of the verifier.
std::string ms_authorize_url(const constants::ServiceTable& services, std::string_view state,
                             std::string_view verifier);

namespace ms_sign_in {
Status check_configured(const WorkContext& ctx, MsSignIn& s);
Status prepare(const WorkContext& ctx, MsSignIn& s);
Status listen(const WorkContext& ctx, MsSignIn& s);
Status open_browser(const WorkContext& ctx, MsSignIn& s);
Status wait_for_redirect(const WorkContext& ctx, MsSignIn& s);
Status read_redirect(const WorkContext& ctx, MsSignIn& s);
Status trade_code(const WorkContext& ctx, MsSignIn& s);
Status reach_game(const WorkContext& ctx, MsSignIn& s);
Status store(const WorkContext& ctx, MsSignIn& s);
}  // namespace ms_sign_in

// "configured", "prepare", "listen", "browser", "redirect", "query", "code-exchange",
// "game-services": the sign-in up to its session, storing nothing.
const Steps<MsSignIn>& microsoft_sign_in_steps();

// The sign-in's result, or the first failing step's text. Blocks (up to the service
// table's MS_SIGN_IN_WAIT for the browser).
Result<MinecraftSession> microsoft_sign_in(const WorkContext& ctx);

// The stored form of a session: type "microsoft", is_admin false.
Account microsoft_account(const MinecraftSession& session);

// Command login_microsoft: signs in, then stores the account with upsert_account (the
// settings are read only then). Result: the new settings.
Result<AppConfig> login_microsoft(ConfigState& state);

// ---- The refresh before a launch ------------------------------------------------

struct MsRefresh {
  Account account;  // the working account
  MicrosoftTokens tokens;
  MinecraftSession session;
};

namespace ms_refresh {
Status refresh_grant(const WorkContext& ctx, MsRefresh& r);
Status reach_game(const WorkContext& ctx, MsRefresh& r);
Status store(const WorkContext& ctx, MsRefresh& r);
}  // namespace ms_refresh

// "token-refresh", "game-services", then "store", whose failure is ignored.
const Steps<MsRefresh>& ms_refresh_steps();

// Renews a Microsoft account in place: a refresh grant for its refresh token, then the
// chain to the game; on success the account takes the new username, uuid, token and
// refresh token and is stored in ctx.state (when set) with upsert_account, a failed
// store being ignored. Nothing happens for another type or an empty refresh token.
// Failure (the account unchanged, nothing stored): the failing step's text, which the
// launch turns into its warning line.
Status refresh_ms_account(const WorkContext& ctx, Account& account);

}  // namespace kivo
