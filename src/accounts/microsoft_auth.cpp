/*
 * Signs in to the game with a Microsoft account and renews such a sign-in before a launch. Both
 * are lists of named steps given to run_steps; each step reads what earlier ones left in a shared
 * record, so the order matters. The sign-in gets a code through the browser and a loopback
 * listener and trades it for tokens, while the refresh gets tokens from the stored refresh token.
 * Both then go through exchange_ms_token, whose own steps lead from the Microsoft token to the
 * game's token and profile.
 */
#include "accounts/microsoft_auth.hpp"

#include <utility>

#include "accounts/pkce.hpp"
#include "accounts/sign_in_store.hpp"
#include "core/json_value.hpp"
#include "core/net.hpp"
#include "core/text.hpp"
#include "platform/opener.hpp"

namespace kivo {

// Turns "+" into a space and "%41" into "A" (4 * 16 + 1 = 65); an escape that is cut short or not
// hexadecimal, such as "%4" or "%zz", stays as it is. The escapes are gathered as bytes and UTF-8
// is repaired only at the end, because one character may take several escapes: "%D0%B4" is a
// single letter.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && text::hex_digit_value(text[i + 1]) >= 0 &&
               text::hex_digit_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(text::hex_digit_value(text[i + 1]) * 16 + text::hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return text::utf8_lossy(bytes);
}

namespace {

// The verifier and the state: 32 random bytes each (43 characters).
constexpr std::size_t SIGN_IN_RANDOM_BYTES = 32;

// The reply's access token, else `missing`; the refresh token when the reply has one.
Result<MicrosoftTokens> read_token_reply(const Json& reply, std::string_view missing) {
  auto access = json_text(reply, "access_token");
  if (!access) return fail(std::string(missing));
  // Empty text stands for a reply without a refresh token; refresh_grant relies on this to keep
  // the old one.
  return MicrosoftTokens{std::move(*access), json_text(reply, "refresh_token").value_or("")};
}

// The top-level "Token" of an Xbox Live reply, else `missing`.
Result<std::string> xbox_token(const Json& reply, std::string_view missing) {
  auto token = json_text(reply, "Token");
  if (!token) return fail(std::string(missing));
  return std::move(*token);
}

// DisplayClaims.xui[0].uhs, when every part of the way is what it should be.
std::string user_hash(const Json& reply) {
  const Json* claims = json_member(reply, "DisplayClaims");
  const Json* xui = claims != nullptr ? json_member(*claims, "xui") : nullptr;
  // Each level is checked before the next is read, and front() needs an array that is not empty. A
  // break on the way gives an empty hash, which the xsts step takes without failing.
  if (xui == nullptr || !xui->is_array() || xui->empty()) return {};
  return json_text(xui->front(), "uhs").value_or("");
}

const net::Pairs& xbox_contract_header() {
  static const net::Pairs headers = {{"x-xbl-contract-version", "1"}};
  return headers;
}

}  // namespace

// ---- The chain to the game ------------------------------------------------------

namespace ms_exchange {

// Trades the Microsoft access token for the user token that xsts sends next. The record is changed
// only once a token has been read.
Status xbox_user(const WorkContext& ctx, MsExchange& ex) {
  const auto& sv = *ctx.services;
  Json body = {
      {"Properties", {{"AuthMethod", "RPS"}, {"RpsTicket", ex.ms_access_token}, {"SiteName", sv.xbl_site_name}}},
      {"RelyingParty", sv.xbl_relying_party},
      {"TokenType", "JWT"}};
  auto reply = net::post_json(sv.xbl_user_auth_url, std::move(body), xbox_contract_header(), MS_EXCHANGE_TIMEOUT);
  if (!reply) return fail(reply.error());
  auto token = xbox_token(*reply, XBL_NO_TOKEN_TEXT);
  if (!token) return fail(token.error());
  ex.user_token = std::move(*token);
  return {};
}

// Takes two things from one reply, the token and the user hash, since game_token has to send them
// together.
Status xsts(const WorkContext& ctx, MsExchange& ex) {
  const auto& sv = *ctx.services;
  Json body = {{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", Json::array({ex.user_token})}}},
               {"RelyingParty", sv.mc_relying_party},
               {"TokenType", "JWT"}};
  auto reply = net::post_json(sv.xsts_authorize_url, std::move(body), xbox_contract_header(), MS_EXCHANGE_TIMEOUT);
  if (!reply) return fail(reply.error());
  auto token = xbox_token(*reply, XSTS_NO_TOKEN_TEXT);
  if (!token) return fail(token.error());
  ex.xsts = XstsToken{std::move(*token), user_hash(*reply)};
  return {};
}

Status game_token(const WorkContext& ctx, MsExchange& ex) {
  // With the hash "123" and the token "abc" this sends "XBL3.0 x=123;abc".
  Json body = {{"identityToken", "XBL3.0 x=" + ex.xsts.uhs + ";" + ex.xsts.token}};
  auto reply = net::post_json(ctx.services->mc_login_with_xbox_url, std::move(body), {}, MS_EXCHANGE_TIMEOUT);
  if (!reply) return fail(reply.error());
  auto token = json_text(*reply, "access_token");
  if (!token) return fail(std::string(MC_NO_TOKEN_TEXT));
  ex.game_token = std::move(*token);
  return {};
}

// Asks for the profile with the game token and puts the session together. A missing name or id
// becomes empty text, not a failure, and the refresh token is passed on as it came.
Status profile(const WorkContext& ctx, MsExchange& ex) {
  auto reply = net::get_json_with_bearer(ctx.services->mc_profile_url, ex.game_token, MS_EXCHANGE_TIMEOUT);
  if (!reply) return fail(reply.error());
  ex.session = MinecraftSession{json_text(*reply, "name").value_or(""), json_text(*reply, "id").value_or(""),
                                ex.game_token, ex.refresh_token};
  return {};
}

}  // namespace ms_exchange

// Each step needs the token the one before it wrote, so the order is fixed.
const Steps<MsExchange>& ms_exchange_steps() {
  static const Steps<MsExchange> steps = {
      {"xbox-user", ms_exchange::xbox_user},
      {"xsts", ms_exchange::xsts},
      {"game-token", ms_exchange::game_token},
      {"profile", ms_exchange::profile},
  };
  return steps;
}

// The refresh token is not sent anywhere in this chain; it only travels along so that the session
// comes back complete.
Result<MinecraftSession> exchange_ms_token(const WorkContext& ctx, std::string access_token,
                                           std::string refresh_token) {
  MsExchange ex{.ms_access_token = std::move(access_token), .refresh_token = std::move(refresh_token)};
  if (auto done = run_steps(ctx, "microsoft exchange", ms_exchange_steps(), ex); !done) return fail(done.error());
  return std::move(ex.session);
}

// ---- The sign-in ----------------------------------------------------------------

std::string ms_authorize_url(const constants::ServiceTable& services, std::string_view state,
                             std::string_view verifier) {
  // Only the S256 challenge of the verifier goes into the address. The verifier itself is sent
  // later by trade_code, which lets the service match the two.
  return services.ms_authorize_url + "?" +
         net::form_urlencode({
             {"client_id", services.ms_client_id},
             {"response_type", "code"},
             {"redirect_uri", services.ms_redirect_uri},
             {"scope", services.ms_scope},
             {"state", std::string(state)},
             {"code_challenge", pkce_s256_challenge(verifier)},
             {"code_challenge_method", "S256"},
             {"prompt", "select_account"},
         });
}

namespace ms_sign_in {

// Comes first in the list, so an unset client id fails before a port is taken or a browser opened.
Status check_configured(const WorkContext& ctx, MsSignIn&) {
  if (ctx.services->ms_client_id != constants::MS_CLIENT_ID_PLACEHOLDER) return {};
  return fail("MS_CLIENT_ID не настроен. Зарегистрируйте приложение в Azure (Entra) с redirect " +
              ctx.services->ms_redirect_uri + " и впишите ID в constants");
}

// Makes the two random values this sign-in is known by: the state, which read_redirect compares,
// and the verifier, which trade_code sends. A new pair is made for each sign-in, and the address
// is built only when both exist.
Status prepare(const WorkContext& ctx, MsSignIn& s) {
  auto verifier = random_url_token(SIGN_IN_RANDOM_BYTES);
  if (!verifier) return fail(verifier.error());
  auto state = random_url_token(SIGN_IN_RANDOM_BYTES);
  if (!state) return fail(state.error());
  s.verifier = std::move(*verifier);
  s.state = std::move(*state);
  s.authorize_url = ms_authorize_url(*ctx.services, s.state, s.verifier);
  return {};
}

// Has to come before the browser is opened, or a quick redirect could find nobody listening. The
// port comes from the same address that is sent to the service, so the two agree.
Status listen(const WorkContext& ctx, MsSignIn& s) {
  auto listener = RedirectListener::open(redirect_port(ctx.services->ms_redirect_uri));
  if (!listener) return fail(listener.error());
  s.listener = std::move(*listener);
  return {};
}

Status open_browser(const WorkContext&, MsSignIn& s) {
  if (auto opened = open_with_shell(s.authorize_url); !opened) {
    // No redirect will come now, so the port is given up at once.
    s.listener.reset();
    return opened;
  }
  return {};
}

Status wait_for_redirect(const WorkContext& ctx, MsSignIn& s) {
  auto line = s.listener->serve_one(ctx.services->ms_sign_in_wait, ctx.stop, WORK_STOPPED_TEXT);
  // Dropped before the result is looked at, so the port is freed after a timeout or a stop as well
  // as after a served request.
  s.listener.reset();
  if (!line) return fail(line.error());
  s.first_line = std::move(*line);
  return {};
}

// The code is looked at before the state: a redirect with neither gets the code's message.
Status read_redirect(const WorkContext&, MsSignIn& s) {
  RedirectParams params = redirect_params(request_target(s.first_line));
  auto code = params.find("code");
  if (code == params.end() || code->second.empty()) {
    auto description = params.find("error_description");
    // When the user refuses, for example, the redirect carries no code, and the service's own
    // description is shown if it sent one.
    return fail("вход не удался: " + (description != params.end() ? description->second : std::string("нет кода")));
  }
  auto state = params.find("state");
  // The state must equal the one made in prepare; otherwise the redirect belongs to some other
  // sign-in and its code is not used.
  if (state == params.end() || state->second != s.state) return fail(std::string(SIGN_IN_STATE_TEXT));
  s.code = std::move(code->second);
  return {};
}

// Trades the code for tokens. The service expects the redirect address and client id that the
// authorize address had, and the verifier whose challenge was sent there, so these must come from
// the same sign-in.
Status trade_code(const WorkContext& ctx, MsSignIn& s) {
  const auto& sv = *ctx.services;
  auto reply = net::post_form(sv.ms_token_url,
                              {
                                  {"grant_type", "authorization_code"},
                                  {"client_id", sv.ms_client_id},
                                  {"code", s.code},
                                  {"redirect_uri", sv.ms_redirect_uri},
                                  {"code_verifier", s.verifier},
                                  {"scope", sv.ms_scope},
                              },
                              MS_EXCHANGE_TIMEOUT);
  if (!reply) return fail(reply.error());
  auto tokens = read_token_reply(*reply, MS_NO_ACCESS_TOKEN_TEXT);
  if (!tokens) return fail(tokens.error());
  s.tokens = std::move(*tokens);
  return {};
}

Status reach_game(const WorkContext& ctx, MsSignIn& s) {
  auto session = exchange_ms_token(ctx, s.tokens.access_token, s.tokens.refresh_token);
  if (!session) return fail(session.error());
  s.session = std::move(*session);
  return {};
}

// Turns the session into an account and keeps the settings that storing returns, which
// login_microsoft hands to its caller.
Status store(const WorkContext& ctx, MsSignIn& s) {
  s.account = microsoft_account(s.session);
  auto stored = store_signed_in_account(ctx, s.account);
  if (!stored) return fail(stored.error());
  s.stored = std::move(*stored);
  return {};
}

}  // namespace ms_sign_in

const Steps<MsSignIn>& microsoft_sign_in_steps() {
  static const Steps<MsSignIn> steps = {
      {"configured", ms_sign_in::check_configured},
      {"prepare", ms_sign_in::prepare},
      {"listen", ms_sign_in::listen},
      {"browser", ms_sign_in::open_browser},
      {"redirect", ms_sign_in::wait_for_redirect},
      {"query", ms_sign_in::read_redirect},
      {"code-exchange", ms_sign_in::trade_code},
      {"game-services", ms_sign_in::reach_game},
  };
  return steps;
}

// Runs the steps without the storing one: the session is returned and no account is saved here.
Result<MinecraftSession> microsoft_sign_in(const WorkContext& ctx) {
  MsSignIn s;
  if (auto done = run_steps(ctx, "microsoft sign-in", microsoft_sign_in_steps(), s); !done) return fail(done.error());
  return std::move(s.session);
}

Account microsoft_account(const MinecraftSession& session) {
  return Account{"microsoft", session.username, session.uuid, session.token, session.refresh_token, false};
}

Result<AppConfig> login_microsoft(ConfigState& state) {
  // Built once, from a copy of the shared list with the storing step added at its end, so a change
  // to the shared steps reaches both sign-ins.
  static const Steps<MsSignIn> steps = [] {
    Steps<MsSignIn> all = microsoft_sign_in_steps();
    all.push_back({"store", ms_sign_in::store});
    return all;
  }();
  MsSignIn s;
  const WorkContext ctx{.state = &state};
  if (auto done = run_steps(ctx, "microsoft sign-in", steps, s); !done) return fail(done.error());
  return std::move(s.stored);
}

// ---- The refresh before a launch ------------------------------------------------

namespace ms_refresh {

Status refresh_grant(const WorkContext& ctx, MsRefresh& r) {
  const auto& sv = *ctx.services;
  auto reply = net::post_form(sv.ms_token_url,
                              {
                                  {"grant_type", "refresh_token"},
                                  {"client_id", sv.ms_client_id},
                                  {"refresh_token", r.account.refresh_token},
                                  {"scope", sv.ms_scope},
                              },
                              MS_REFRESH_TIMEOUT);
  if (!reply) return fail(reply.error());
  auto tokens = read_token_reply(*reply, MS_REFRESH_NO_ACCESS_TOKEN_TEXT);
  if (!tokens) return fail(tokens.error());
  // The service may send no new refresh token. Without the old one the account would be left with
  // none, and refresh_ms_account would skip it from then on.
  if (tokens->refresh_token.empty()) tokens->refresh_token = r.account.refresh_token;
  r.tokens = std::move(*tokens);
  return {};
}

// Writes the new name, id and tokens to the record's own copy of the account, which store saves
// next; the caller's account is not touched yet.
Status reach_game(const WorkContext& ctx, MsRefresh& r) {
  auto session = exchange_ms_token(ctx, r.tokens.access_token, r.tokens.refresh_token);
  if (!session) return fail(session.error());
  r.session = std::move(*session);
  r.account.username = r.session.username;
  r.account.uuid = r.session.uuid;
  r.account.token = r.session.token;
  r.account.refresh_token = r.session.refresh_token;
  return {};
}

Status store(const WorkContext& ctx, MsRefresh& r) {
  // Without a settings state there is nowhere to save, and the refreshed account still reaches the
  // caller.
  if (ctx.state == nullptr) return {};
  auto stored = store_signed_in_account(ctx, r.account);
  if (!stored) return fail(stored.error());
  return {};
}

}  // namespace ms_refresh

// Storing is marked goes_on because the new tokens are good for this launch even when they could
// not be saved.
const Steps<MsRefresh>& ms_refresh_steps() {
  static const Steps<MsRefresh> steps = {
      {"token-refresh", ms_refresh::refresh_grant},
      {"game-services", ms_refresh::reach_game},
      {"store", ms_refresh::store, OnFailure::goes_on},
  };
  return steps;
}

Status refresh_ms_account(const WorkContext& ctx, Account& account) {
  // Accounts of another type, and those without a refresh token, count as done and stay as they
  // are.
  if (account.type != "microsoft" || account.refresh_token.empty()) return {};
  MsRefresh r{.account = account};
  if (auto done = run_steps(ctx, "microsoft refresh", ms_refresh_steps(), r); !done) return done;
  // Reached only when the steps succeeded, so after a failure the caller still holds the account
  // it passed in.
  account = std::move(r.account);
  return {};
}

}  // namespace kivo
