#pragma once
// The sign-ins with a name and a password: ely.by (its Yggdrasil authenticate endpoint)
// and the maker's own account service (log in, or register and be logged in). Each is a
// short list of named steps over a WorkContext: the request, the reading of the reply,
// and, for the commands, the store with upsert_account into ctx.state.
//
// The password goes into the one request body and nowhere else: not into the account,
// the settings, an error text or a trace line (the request helpers' errors name only
// the URL and the client's failure, never the body).
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/config.hpp"
#include "core/config_store.hpp"
#include "core/result.hpp"
#include "core/work.hpp"

namespace kivo {

inline constexpr std::uint64_t PASSWORD_SIGN_IN_TIMEOUT = 40;  // seconds, the whole request
inline constexpr std::string_view ELYBY_NO_PROFILE_TEXT = "сервер ely.by не вернул профиль";
inline constexpr std::string_view SERVICE_FAILURE_TEXT = "ошибка";
inline constexpr std::string_view SERVICE_LOGIN_PATH = "/api/login";
inline constexpr std::string_view SERVICE_REGISTER_PATH = "/api/register";

struct PasswordSignIn {
  std::string path;      // the maker's service: "/api/login" or "/api/register"
  std::string username;  // as the user typed it (neither trimmed nor checked)
  std::string password;  // cleared once the request is sent
  nlohmann::json reply;
  Account account;
  AppConfig stored;  // the settings after the store step
};

namespace password_sign_in {
Status elyby_request(const WorkContext& ctx, PasswordSignIn& s);
Status elyby_account(const WorkContext& ctx, PasswordSignIn& s);
Status service_request(const WorkContext& ctx, PasswordSignIn& s);
Status service_account(const WorkContext& ctx, PasswordSignIn& s);
Status store(const WorkContext& ctx, PasswordSignIn& s);
}  // namespace password_sign_in

// "authenticate", "profile".
const Steps<PasswordSignIn>& elyby_sign_in_steps();
// "request", "reply".
const Steps<PasswordSignIn>& service_sign_in_steps();

// The maker's service: one request to SERVICE_BASE_URL followed by `path`. Result: the
// account of a reply whose "ok" is true; else the reply's "error" (or "ошибка")
// followed directly by its "detail"; or the request's error text.
Result<Account> kivoaccount_request(const WorkContext& ctx, std::string path, std::string username,
                                    std::string password);

// The commands: sign in, store the account, answer with the new settings.
Result<AppConfig> login_elyby(std::string username, std::string password, ConfigState& state);
Result<AppConfig> login_kivoaccount(std::string username, std::string password, ConfigState& state);
Result<AppConfig> register_kivoaccount(std::string username, std::string password, ConfigState& state);

}  // namespace kivo
