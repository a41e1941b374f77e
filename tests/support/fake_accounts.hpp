#pragma once
// Fakes of the sign-in services, each on a FakeServer and each checking what its real
// counterpart checks (the exact members, the client id, the PKCE verifier, the tokens it
// handed out), so that a request we send wrongly fails here as it would there.
//
//   FakeMicrosoft  - the Microsoft authorisation page and token endpoint (authorization
//                    code with PKCE, refresh), Xbox Live user authentication, XSTS, and
//                    the game services' login_with_xbox and profile.
//   FakeElyby      - ely.by's Yggdrasil authenticate endpoint.
// The maker's /api/login and /api/register are FakeKivoService's
// (support/fake_kivo_service.hpp).
//
// Paths are the real ones ("/oauth20_authorize.srf", "/oauth20_token.srf",
// "/user/authenticate", "/xsts/authorize", "/authentication/login_with_xbox",
// "/minecraft/profile", "/auth/authenticate", "/api/login", "/api/register"), so all
// three can share one server. Every token, code and password they know is a "secret":
// `secrets()` lists them for tests that look for leaks.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_kivo_service.hpp"
#include "support/fake_server.hpp"

namespace kivo::test {

// The player behind a Microsoft account.
struct FakeGamer {
  std::string name = "Steve";
  std::string id = "0123456789abcdef0123456789abcdef";
  std::string user_hash = "1583764231927341";
  std::string xuid = "2535428510983743";
};

class FakeMicrosoft {
 public:
  static constexpr const char* CLIENT_ID = "6a3728d6-27a3-4180-99bb-479895b8f88e";

  // Serves on `server`; the application is registered for "http://localhost:{redirect_port}".
  FakeMicrosoft(FakeServer& server, int redirect_port, FakeGamer gamer = {});

  // Service-table entries that point the sign-in at this fake (addresses, client id,
  // redirect address); the identifiers (site name, relying parties) keep their real values.
  nlohmann::json services() const;
  std::string redirect_uri() const;

  // Microsoft tokens as a finished browser sign-in leaves them, without the browser:
  // {access token, refresh token}.
  std::pair<std::string, std::string> grant_tokens();

  // Token replies without "refresh_token".
  void omit_refresh_token(bool omit = true);
  // XSTS refuses the user as it does an account without the game (401 with XErr).
  void refuse_xsts(bool refuse = true);

  // The Microsoft tokens of the last token reply (empty before any).
  std::string last_access_token() const;
  std::string last_refresh_token() const;
  // The game services' token of the last login_with_xbox reply.
  std::string last_game_token() const;
  // Every code and token it handed out.
  std::vector<std::string> secrets() const;
  // The RpsTicket texts that reached the Xbox Live step, as sent.
  std::vector<std::string> rps_tickets() const;

 private:
  struct Grant {
    std::string redirect_uri;
    std::string challenge;  // empty: the request carried none
    std::string method;
    bool used = false;
  };
  Reply authorize(const RecordedRequest& r);
  Reply token(const RecordedRequest& r);
  Reply xbox_user(const RecordedRequest& r);
  Reply xsts(const RecordedRequest& r);
  Reply login_with_xbox(const RecordedRequest& r);
  Reply profile(const RecordedRequest& r);
  Reply issue_tokens();
  std::string mint(const std::string& kind);

  FakeServer& server_;
  int redirect_port_;
  FakeGamer gamer_;
  mutable std::mutex mutex_;
  std::size_t minted_ = 0;
  bool omit_refresh_ = false;
  bool refuse_xsts_ = false;
  std::map<std::string, Grant> codes_;
  std::set<std::string> access_tokens_, refresh_tokens_, user_tokens_, xsts_tokens_, game_tokens_;
  std::string last_access_, last_refresh_, last_game_;
  std::vector<std::string> secrets_;
  std::vector<std::string> rps_tickets_;
};

class FakeElyby {
 public:
  FakeElyby(FakeServer& server, std::vector<FakeUser> users);
  // ELYBY_AUTH_URL pointing at the fake.
  nlohmann::json services() const;
  // The access tokens handed out, and the passwords it knows.
  std::vector<std::string> secrets() const;

 private:
  Reply authenticate(const RecordedRequest& r);
  FakeServer& server_;
  std::vector<FakeUser> users_;
  mutable std::mutex mutex_;
  std::vector<std::string> tokens_;
};

// The decoded fields of an application/x-www-form-urlencoded body, in order.
std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body);

}  // namespace kivo::test
