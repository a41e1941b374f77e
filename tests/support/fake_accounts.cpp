/*
 * Plays the servers of a Microsoft and an ely.by sign-in with handlers registered on a FakeServer.
 * The Microsoft steps form a chain: authorize hands out a code, token trades it for an access
 * token, xbox_user trades that for a user token, xsts for an XSTS token, login_with_xbox for a
 * game token, and profile accepts the game token. Each step looks its input up in the collection
 * that the step before it filled, so a client that skips a step or sends the wrong token is
 * refused. A code works once, while tokens stay valid for the fake's lifetime. A mutex in each
 * class guards what the handlers and the test's accessors share.
 */
#include "support/fake_accounts.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <httplib.h>
#include <algorithm>

namespace kivo::test {

namespace {

using Json = nlohmann::json;

// The false argument turns parse exceptions off, so malformed text comes back as a discarded value
// and then as nullopt, which the handlers answer with status 400.
std::optional<Json> json_body(const RecordedRequest& r) {
  Json value = Json::parse(r.body, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// A missing member and one of another type both give an empty string, so callers can compare with
// the expected text without a throw from at().
std::string text_at(const Json& value, const Json::json_pointer& at) {
  if (!value.contains(at) || !value.at(at).is_string()) return {};
  return value.at(at).get<std::string>();
}

// URL-safe Base64 without padding.
std::string base64url(const unsigned char* bytes, std::size_t size) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. A 32-byte digest needs 4 * 11 + 1 = 45; the call returns 44, and
  // dropping the single "=" leaves 43.
  std::string b64(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), bytes, static_cast<int>(size));
  b64.resize(static_cast<std::size_t>(n));
  std::replace(b64.begin(), b64.end(), '+', '-');
  std::replace(b64.begin(), b64.end(), '/', '_');
  b64.erase(b64.find_last_not_of('=') + 1);
  return b64;
}

// What the PKCE "S256" method makes of a verifier (RFC 7636, appendix B).
std::string s256_challenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(digest, sizeof digest);
}

// A repeated key keeps its last value. Callers read the map with operator[], which adds an empty
// entry for a missing key, so a contains() check has to come before the first such read of that
// key.
std::map<std::string, std::string> query_map(const std::string& query) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : form_fields(query)) out[k] = v;
  return out;
}

// Microsoft's token endpoint answers its errors this way (RFC 6749, 5.2).
Reply oauth_error(const std::string& error, const std::string& description) {
  return Reply::json({{"error", error}, {"error_description", description}}, 400);
}

// The game services' error shape.
Reply services_error(int status, const std::string& path, const std::string& type) {
  return Reply::json({{"path", path}, {"errorType", type}, {"error", type}, {"errorMessage", type}}, status);
}

// Yggdrasil's error shape.
Reply yggdrasil_error(int status, const std::string& error, const std::string& message) {
  return Reply::json({{"error", error}, {"errorMessage", message}}, status);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  // With "a=1&b" the pieces are "a=1" and "b", the latter with an empty value; then at becomes 6,
  // past the size of 5, and the loop ends. An empty body yields one empty piece, which is skipped.
  while (at <= body.size()) {
    std::size_t amp = body.find('&', at);
    if (amp == std::string::npos) amp = body.size();
    std::string piece = body.substr(at, amp - at);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      std::string key = piece.substr(0, eq);
      std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
      // Decoding comes after the split, so an escaped "&" or "=" stays part of its value. The true
      // argument turns "+" into a space, as form encoding requires.
      out.emplace_back(httplib::detail::decode_url(key, true), httplib::detail::decode_url(value, true));
    }
    at = amp + 1;
  }
  return out;
}

// ---- Microsoft ------------------------------------------------------------------

FakeMicrosoft::FakeMicrosoft(FakeServer& server, int redirect_port, FakeGamer gamer)
    : server_(server), redirect_port_(redirect_port), gamer_(std::move(gamer)) {
  // The handlers capture this, so the fake has to stay at the same address for as long as the
  // server may call them.
  server_.on("GET", "/oauth20_authorize.srf", [this](const RecordedRequest& r) { return authorize(r); });
  server_.on("POST", "/oauth20_token.srf", [this](const RecordedRequest& r) { return token(r); });
  server_.on("POST", "/user/authenticate", [this](const RecordedRequest& r) { return xbox_user(r); });
  server_.on("POST", "/xsts/authorize", [this](const RecordedRequest& r) { return xsts(r); });
  server_.on("POST", "/authentication/login_with_xbox",
             [this](const RecordedRequest& r) { return login_with_xbox(r); });
  server_.on("GET", "/minecraft/profile", [this](const RecordedRequest& r) { return profile(r); });
}

std::string FakeMicrosoft::redirect_uri() const {
  return "http://localhost:" + std::to_string(redirect_port_);
}

Json FakeMicrosoft::services() const {
  return {
      {"MS_CLIENT_ID", CLIENT_ID},
      {"MS_REDIRECT_URI", redirect_uri()},
      {"MS_AUTHORIZE_URL", server_.url("/oauth20_authorize.srf")},
      {"MS_TOKEN_URL", server_.url("/oauth20_token.srf")},
      {"XBL_USER_AUTH_URL", server_.url("/user/authenticate")},
      {"XSTS_AUTHORIZE_URL", server_.url("/xsts/authorize")},
      {"MC_LOGIN_WITH_XBOX_URL", server_.url("/authentication/login_with_xbox")},
      {"MC_PROFILE_URL", server_.url("/minecraft/profile")},
  };
}

void FakeMicrosoft::omit_refresh_token(bool omit) {
  std::lock_guard lock(mutex_);
  omit_refresh_ = omit;
}

void FakeMicrosoft::refuse_xsts(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_xsts_ = refuse;
}

// Calls issue_tokens for what it records and drops the reply. The pair is read under the same
// lock, so a token request cannot replace the values in between. The access token is accepted by
// xbox_user like one from a browser sign-in.
std::pair<std::string, std::string> FakeMicrosoft::grant_tokens() {
  std::lock_guard lock(mutex_);
  issue_tokens();
  return {last_access_, last_refresh_};
}

std::string FakeMicrosoft::last_access_token() const {
  std::lock_guard lock(mutex_);
  return last_access_;
}

std::string FakeMicrosoft::last_refresh_token() const {
  std::lock_guard lock(mutex_);
  return last_refresh_;
}

std::string FakeMicrosoft::last_game_token() const {
  std::lock_guard lock(mutex_);
  return last_game_;
}

std::vector<std::string> FakeMicrosoft::secrets() const {
  std::lock_guard lock(mutex_);
  return secrets_;
}

std::vector<std::string> FakeMicrosoft::rps_tickets() const {
  std::lock_guard lock(mutex_);
  return rps_tickets_;
}

// Long, unique and easy to find in any text: a counter and a fixed tail of letters that
// no ordinary word holds.
std::string FakeMicrosoft::mint(const std::string& kind) {
  // The caller must hold mutex_, which is not recursive, so this does not lock. One counter serves
  // all kinds: the second value minted ends in "-2-qzxkvjw15838pfh", from 2 * 7919. Adding it to
  // secrets_ here is what makes secrets() complete without help from the handlers.
  const std::size_t n = ++minted_;
  std::string value = kind + "-" + std::to_string(n) + "-qzxkvjw" + std::to_string(n * 7919) + "pfh";
  secrets_.push_back(value);
  return value;
}

// The sign-in page: a user who signs in is sent back to the registered redirect address
// with a code and the request's state.
Reply FakeMicrosoft::authorize(const RecordedRequest& r) {
  auto q = query_map(r.query);
  if (q["client_id"] != CLIENT_ID) return Reply::text("unauthorized_client", "text/html", 400);
  if (q["redirect_uri"] != redirect_uri()) return Reply::text("invalid redirect_uri", "text/html", 400);
  if (q["response_type"] != "code") return Reply::text("unsupported_response_type", "text/html", 400);
  if (q["scope"].find("XboxLive.signin") == std::string::npos) return Reply::text("invalid_scope", "text/html", 400);
  // A challenge sent without a method counts as "plain", the default in RFC 7636.
  std::string method = q.contains("code_challenge_method") ? q["code_challenge_method"] : "plain";
  if (q.contains("code_challenge") && method != "S256" && method != "plain") {
    return Reply::text("invalid code_challenge_method", "text/html", 400);
  }
  std::lock_guard lock(mutex_);
  std::string code = mint("M.C507_BAY.2.U$");
  // Remembers what the later token request has to match. Without a code_challenge the stored
  // challenge is empty, and token then asks for no verifier.
  codes_[code] = Grant{q["redirect_uri"], q["code_challenge"], method};
  std::string location = q["redirect_uri"] + "/?code=" + httplib::detail::encode_query_param(code);
  // The state is returned only if it was sent; both values are encoded because they may hold
  // characters with a meaning in a query.
  if (q.contains("state")) location += "&state=" + httplib::detail::encode_query_param(q["state"]);
  return Reply::redirect(location);
}

// The caller must hold mutex_. Serves the code grant, the refresh grant and grant_tokens, so a
// token from any of them is known to the later steps.
Reply FakeMicrosoft::issue_tokens() {
  std::string access = mint("EwAIA+pvBAAUKods63Ys1fGlwiccIFJ");
  access_tokens_.insert(access);
  last_access_ = access;
  Json reply = {{"token_type", "bearer"},
                {"expires_in", 3600},
                {"scope", "XboxLive.signin offline_access"},
                {"access_token", access},
                {"user_id", "AAAAAAAAAAAAAAAAAAAAAPMu"}};
  // When refresh tokens are turned off the member is absent from the reply, not present and empty.
  if (!omit_refresh_) {
    std::string refresh = mint("M.C507_BL2.0.U.-CgYqRXx");
    refresh_tokens_.insert(refresh);
    last_refresh_ = refresh;
    reply["refresh_token"] = refresh;
  }
  return Reply::json(reply);
}

Reply FakeMicrosoft::token(const RecordedRequest& r) {
  // Compares only the start, so a type followed by "; charset=utf-8" is accepted as well.
  auto type = r.header("Content-Type").value_or("");
  if (type.rfind("application/x-www-form-urlencoded", 0) != 0) {
    return oauth_error("invalid_request", "The request must be a form post.");
  }
  auto f = query_map(r.body);
  std::lock_guard lock(mutex_);
  if (f["client_id"] != CLIENT_ID) return oauth_error("unauthorized_client", "The client does not exist.");
  // The scope may be left out here, unlike in authorize, but one that is sent has to name the
  // sign-in scope.
  if (f.contains("scope") && f["scope"].find("XboxLive.signin") == std::string::npos) {
    return oauth_error("invalid_scope", "The provided value for the input parameter 'scope' is not valid.");
  }
  if (f["grant_type"] == "authorization_code") {
    auto it = codes_.find(f["code"]);
    // A used code stays in the map, and its second use gets the same answer as a code that was
    // never issued.
    if (it == codes_.end() || it->second.used) {
      return oauth_error("invalid_grant", "The provided value for the 'code' parameter is not valid.");
    }
    Grant& grant = it->second;
    if (f["redirect_uri"] != grant.redirect_uri) {
      return oauth_error("invalid_grant", "The provided value for the input parameter 'redirect_uri' is not valid.");
    }
    // For S256 the verifier is hashed and compared with the stored challenge; for "plain" the two
    // must be equal. A missing verifier reads as an empty string and is refused.
    if (!grant.challenge.empty()) {
      const std::string& verifier = f["code_verifier"];
      std::string expected = grant.method == "S256" ? s256_challenge(verifier) : verifier;
      if (verifier.empty() || expected != grant.challenge) {
        return oauth_error("invalid_grant", "The code_verifier does not match the code_challenge.");
      }
    }
    // Set only after all checks have passed, so a request with a wrong redirect address or
    // verifier does not use the code up.
    grant.used = true;
    return issue_tokens();
  }
  if (f["grant_type"] == "refresh_token") {
    // The refresh token is not removed, so it can be sent again even after a new one has been
    // issued.
    if (!refresh_tokens_.contains(f["refresh_token"])) {
      return oauth_error("invalid_grant", "The provided value for the 'refresh_token' parameter is not valid.");
    }
    return issue_tokens();
  }
  return oauth_error("unsupported_grant_type", "The provided value for the input parameter 'grant_type' is not valid.");
}

Reply FakeMicrosoft::xbox_user(const RecordedRequest& r) {
  auto body = json_body(r);
  if (!body) return Reply::status_only(400);
  std::string ticket = text_at(*body, "/Properties/RpsTicket"_json_pointer);
  std::lock_guard lock(mutex_);
  // Recorded before any check, so rps_tickets() also shows tickets from requests that are refused
  // below. A body without the member adds an empty string.
  rps_tickets_.push_back(ticket);
  // Xbox Live takes the ticket bare or with the "d=" (or "t=") form prefix.
  std::string bare = ticket.rfind("d=", 0) == 0 || ticket.rfind("t=", 0) == 0 ? ticket.substr(2) : ticket;
  if (text_at(*body, "/Properties/AuthMethod"_json_pointer) != "RPS" ||
      text_at(*body, "/Properties/SiteName"_json_pointer) != "user.auth.xboxlive.com" ||
      text_at(*body, "/RelyingParty"_json_pointer) != "http://auth.xboxlive.com" ||
      text_at(*body, "/TokenType"_json_pointer) != "JWT") {
    return Reply::status_only(400);
  }
  // The fixed members are checked first: a wrong request gets 400, and a well-formed one with an
  // unknown ticket gets 401.
  if (!access_tokens_.contains(bare)) return Reply::status_only(401);
  std::string user_token = mint("eyJlbmMiOiJBMTI4Q0JDK0hTMjU2IiwiYWxnIjoiUlNBLU9BRVAiLCJ4ZWxlbiI6IjEifQ");
  user_tokens_.insert(user_token);
  return Reply::json({{"IssueInstant", "2024-05-01T10:00:00.0000000Z"},
                      {"NotAfter", "2024-05-15T10:00:00.0000000Z"},
                      {"Token", user_token},
                      {"DisplayClaims", {{"xui", Json::array({{{"uhs", gamer_.user_hash}}})}}}});
}

Reply FakeMicrosoft::xsts(const RecordedRequest& r) {
  auto body = json_body(r);
  if (!body) return Reply::status_only(400);
  std::lock_guard lock(mutex_);
  const Json* tokens = body->contains("/Properties/UserTokens"_json_pointer)
                           ? &body->at("/Properties/UserTokens"_json_pointer)
                           : nullptr;
  // Exactly one user token is expected. The size and type tests come before the element is read as
  // a string further down.
  if (tokens == nullptr || !tokens->is_array() || tokens->size() != 1 || !(*tokens)[0].is_string() ||
      text_at(*body, "/Properties/SandboxId"_json_pointer) != "RETAIL" ||
      text_at(*body, "/TokenType"_json_pointer) != "JWT") {
    return Reply::status_only(400);
  }
  // An unknown user token is reported before a wrong relying party, so a request with both faults
  // gets 401, not 400.
  if (!user_tokens_.contains((*tokens)[0].get<std::string>())) return Reply::status_only(401);
  if (text_at(*body, "/RelyingParty"_json_pointer) != "rp://api.minecraftservices.com/") {
    return Reply::status_only(400);
  }
  // Comes after the checks, so a badly formed request still gets its own error while refusal is
  // on. The XErr number is above 2147483647 and does not fit a signed 32-bit integer.
  if (refuse_xsts_) {
    return Reply::json({{"Identity", "0"},
                        {"XErr", 2148916233LL},
                        {"Message", ""},
                        {"Redirect", "https://start.ui.xboxlive.com/CreateAccount"}},
                       401);
  }
  std::string xsts_token = mint("eyJlbmMiOiJBMTI4Q0JDK0hTMjU2IiwiYWxnIjoiUlNBLU9BRVAiLCJ6aXAiOiJERUYifQ");
  xsts_tokens_.insert(xsts_token);
  return Reply::json({{"IssueInstant", "2024-05-01T10:00:01.0000000Z"},
                      {"NotAfter", "2024-05-02T02:00:01.0000000Z"},
                      {"Token", xsts_token},
                      {"DisplayClaims", {{"xui", Json::array({{{"uhs", gamer_.user_hash}}})}}}});
}

Reply FakeMicrosoft::login_with_xbox(const RecordedRequest& r) {
  const std::string path = "/authentication/login_with_xbox";
  auto body = json_body(r);
  if (!body) return services_error(400, path, "BAD_REQUEST");
  std::string identity = text_at(*body, "/identityToken"_json_pointer);
  std::lock_guard lock(mutex_);
  // The identity is this prefix followed directly by the XSTS token, for the default player
  // "XBL3.0 x=1583764231927341;" and then the token. A wrong user hash therefore fails even with a
  // valid token.
  std::string prefix = "XBL3.0 x=" + gamer_.user_hash + ";";
  if (identity.rfind(prefix, 0) != 0 || !xsts_tokens_.contains(identity.substr(prefix.size()))) {
    return services_error(401, path, "UNAUTHORIZED");
  }
  // A JWT as the real one is (clients read the xuid from its payload); the minted tail
  // is its signature.
  const std::string claims = Json{
      {"xuid", gamer_.xuid},    {"agg", "Adult"},  {"sub", "6f1d7c22-3e0e-4b7e-9b4f-8d6f7a1b2c3d"},
      {"auth", "XBOX"},         {"ns", "default"}, {"roles", Json::array()},
      {"iss", "authentication"}}.dump();
  // The URL-safe alphabet has no dot, so the token splits into exactly three parts at its dots,
  // with the claims in the middle. mint records the whole text as the secret, not just its tail.
  std::string game = mint("eyJraWQiOiJhYzg0YSIsImFsZyI6IkhTMjU2In0." +
                          base64url(reinterpret_cast<const unsigned char*>(claims.data()), claims.size()) + ".");
  game_tokens_.insert(game);
  last_game_ = game;
  return Reply::json({{"username", "6f1d7c22-3e0e-4b7e-9b4f-8d6f7a1b2c3d"},
                      {"roles", Json::array()},
                      {"access_token", game},
                      {"token_type", "Bearer"},
                      {"expires_in", 86400}});
}

Reply FakeMicrosoft::profile(const RecordedRequest& r) {
  const std::string path = "/minecraft/profile";
  std::string auth = r.header("Authorization").value_or("");
  std::lock_guard lock(mutex_);
  // The prefix test runs first, so substr(7) is reached only when the header has at least the
  // seven characters of "Bearer ".
  if (auth.rfind("Bearer ", 0) != 0 || !game_tokens_.contains(auth.substr(7))) {
    return services_error(401, path, "UNAUTHORIZED");
  }
  return Reply::json({{"id", gamer_.id}, {"name", gamer_.name}, {"skins", Json::array()}, {"capes", Json::array()}});
}

// ---- ely.by -----------------------------------------------------------------------

FakeElyby::FakeElyby(FakeServer& server, std::vector<FakeUser> users) : server_(server), users_(std::move(users)) {
  server_.on("POST", "/auth/authenticate", [this](const RecordedRequest& r) { return authenticate(r); });
}

Json FakeElyby::services() const {
  return {{"ELYBY_AUTH_URL", server_.url("/auth/authenticate")}};
}

std::vector<std::string> FakeElyby::secrets() const {
  std::lock_guard lock(mutex_);
  // Passwords are included although the fake never sends them, because the client under test
  // handles them and could leak them.
  std::vector<std::string> out = tokens_;
  for (const FakeUser& u : users_) out.push_back(u.password);
  return out;
}

Reply FakeElyby::authenticate(const RecordedRequest& r) {
  auto body = json_body(r);
  // The object check must come first, since operator[] with a text key throws on an array. On an
  // object it adds null for a missing key, which then fails is_string().
  if (!body || !body->is_object() || !(*body)["username"].is_string() || !(*body)["password"].is_string()) {
    return yggdrasil_error(400, "IllegalArgumentException", "credentials can not be null.");
  }
  if (text_at(*body, "/agent/name"_json_pointer) != "Minecraft") {
    return yggdrasil_error(400, "IllegalArgumentException", "Unknown agent.");
  }
  const std::string username = (*body)["username"].get<std::string>();
  const std::string password = (*body)["password"].get<std::string>();
  // Needs no lock, because users_ is not changed after construction; the lock below is for
  // tokens_. An unknown name and a wrong password get the same answer.
  auto user = std::find_if(users_.begin(), users_.end(), [&](const FakeUser& u) { return u.username == username; });
  if (user == users_.end() || user->password != password) {
    return yggdrasil_error(401, "ForbiddenOperationException", "Invalid credentials. Invalid username or password.");
  }
  std::lock_guard lock(mutex_);
  // The number comes from the tokens issued so far, so the first is "ely-1" and the next "ely-2".
  // That keeps them distinct as long as tokens_ only grows.
  std::string token = "eyJhbGciOiJIUzI1NiJ9.ely-" + std::to_string(tokens_.size() + 1) + "-wqzvkxj";
  tokens_.push_back(token);
  // The client's own token is sent back as received; a fixed one stands in when it is missing or
  // not a string.
  std::string client = (*body)["clientToken"].is_string() ? (*body)["clientToken"].get<std::string>()
                                                          : "b7a6e5d4-c3b2-4a19-8f7e-6d5c4b3a2910";
  Json profile = {{"id", user->uuid}, {"name", user->username}};
  Json reply = {{"accessToken", token},
                {"clientToken", client},
                {"availableProfiles", Json::array({profile})},
                {"selectedProfile", profile}};
  // Only the JSON value true adds the user member; a missing key reads as null, and the text
  // "true" does not match either.
  if ((*body)["requestUser"] == true) {
    reply["user"] = {{"id", user->uuid}, {"username", user->username}, {"properties", Json::array()}};
  }
  return Reply::json(reply);
}

}  // namespace kivo::test
