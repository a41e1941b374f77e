/*
 * Signs in with a user name and password, either at Ely.by or at the service's own address, and
 * stores the resulting account. Each sign-in is a list of steps sharing one PasswordSignIn: the
 * first posts the credentials and leaves the JSON in s.reply, the second builds s.account from it.
 * The login and registration commands append a store step, which fills s.stored with the settings
 * they return. The order is fixed, as each step reads what the one before it wrote.
 */
#include "accounts/password_sign_in.hpp"

#include <utility>

#include "accounts/sign_in_store.hpp"
#include "core/json_value.hpp"
#include "core/net.hpp"

namespace kivo {

namespace {

// Only a JSON boolean counts: the text "true", the number 1 and an absent member all give false.
bool is_true(const Json* value) {
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Posts the body once and forgets the password.
Status send_credentials(PasswordSignIn& s, const std::string& url, Json body) {
  // Cleared before the post, so the state no longer holds it even when the request fails. Running
  // the request step again on the same state would send an empty password.
  s.password.clear();
  auto reply = net::post_json(url, std::move(body), {}, PASSWORD_SIGN_IN_TIMEOUT);
  if (!reply) return fail(reply.error());
  s.reply = std::move(*reply);
  return {};
}

Result<AppConfig> sign_in_and_store(const Steps<PasswordSignIn>& sign_in, std::string_view work, PasswordSignIn s,
                                    ConfigState& state) {
  // A copy, because the list passed in is a static shared by later calls and must stay without the
  // store step.
  Steps<PasswordSignIn> steps = sign_in;
  steps.push_back({"store", password_sign_in::store});
  const WorkContext ctx{.state = &state};
  if (auto done = run_steps(ctx, work, steps, s); !done) return fail(done.error());
  return std::move(s.stored);
}

Result<AppConfig> service_command(std::string_view path, std::string_view work, std::string username,
                                  std::string password, ConfigState& state) {
  return sign_in_and_store(
      service_sign_in_steps(), work,
      PasswordSignIn{.path = std::string(path), .username = std::move(username), .password = std::move(password)},
      state);
}

}  // namespace

namespace password_sign_in {

Status elyby_request(const WorkContext& ctx, PasswordSignIn& s) {
  // The body must be complete before send_credentials is called, as that empties s.password.
  Json body = {{"agent", {{"name", "Minecraft"}, {"version", 1}}},
               {"password", s.password},
               {"requestUser", true},
               {"username", s.username}};
  return send_credentials(s, ctx.services->elyby_auth_url, std::move(body));
}

Status elyby_account(const WorkContext&, PasswordSignIn& s) {
  const Json* profile = json_member(s.reply, "selectedProfile");
  // Only a missing profile is a failure. A profile without a name takes the typed user name, and a
  // missing id or token becomes an empty text.
  if (profile == nullptr) return fail(std::string(ELYBY_NO_PROFILE_TEXT));
  s.account = Account{"elyby",
                      json_text(*profile, "name").value_or(s.username),
                      json_text(*profile, "id").value_or(""),
                      json_text(s.reply, "accessToken").value_or(""),
                      "",
                      false};
  return {};
}

Status service_request(const WorkContext& ctx, PasswordSignIn& s) {
  Json body = {{"password", s.password}, {"username", s.username}};
  // Nothing is put between base address and path, so the slash has to come from one of them.
  return send_credentials(s, ctx.services->service_base_url + s.path, std::move(body));
}

Status service_account(const WorkContext&, PasswordSignIn& s) {
  const Json& r = s.reply;
  if (!is_true(json_member(r, "ok"))) {
    // The two texts are joined without a separator: "Denied" and ": bad name" give "Denied: bad
    // name". A detail without an error follows the general failure text.
    return fail(json_text(r, "error").value_or(std::string(SERVICE_FAILURE_TEXT)) +
                json_text(r, "detail").value_or(""));
  }
  // The values are positional and must keep the order Account expects; the administrator flag
  // comes from the reply here, while Ely.by accounts get a fixed false.
  s.account = Account{"kivoaccount",
                      json_text(r, "username").value_or(s.username),
                      json_text(r, "uuid").value_or(""),
                      json_text(r, "token").value_or(""),
                      "",
                      is_true(json_member(r, "is_admin"))};
  return {};
}

Status store(const WorkContext& ctx, PasswordSignIn& s) {
  auto stored = store_signed_in_account(ctx, s.account);
  if (!stored) return fail(stored.error());
  s.stored = std::move(*stored);
  return {};
}

}  // namespace password_sign_in

const Steps<PasswordSignIn>& elyby_sign_in_steps() {
  static const Steps<PasswordSignIn> steps = {
      {"authenticate", password_sign_in::elyby_request},
      {"profile", password_sign_in::elyby_account},
  };
  return steps;
}

const Steps<PasswordSignIn>& service_sign_in_steps() {
  static const Steps<PasswordSignIn> steps = {
      {"request", password_sign_in::service_request},
      {"reply", password_sign_in::service_account},
  };
  return steps;
}

Result<Account> kivoaccount_request(const WorkContext& ctx, std::string path, std::string username,
                                    std::string password) {
  PasswordSignIn s{.path = std::move(path), .username = std::move(username), .password = std::move(password)};
  // Runs the bare list without a store step, so the account goes to the caller and the settings
  // are not written here.
  if (auto done = run_steps(ctx, "service sign-in", service_sign_in_steps(), s); !done) return fail(done.error());
  return std::move(s.account);
}

Result<AppConfig> login_elyby(std::string username, std::string password, ConfigState& state) {
  // The path stays empty because the Ely.by steps do not read it.
  return sign_in_and_store(elyby_sign_in_steps(), "ely.by sign-in",
                           PasswordSignIn{.username = std::move(username), .password = std::move(password)}, state);
}

Result<AppConfig> login_kivoaccount(std::string username, std::string password, ConfigState& state) {
  return service_command(SERVICE_LOGIN_PATH, "service sign-in", std::move(username), std::move(password), state);
}

Result<AppConfig> register_kivoaccount(std::string username, std::string password, ConfigState& state) {
  return service_command(SERVICE_REGISTER_PATH, "service registration", std::move(username), std::move(password),
                         state);
}

}  // namespace kivo
