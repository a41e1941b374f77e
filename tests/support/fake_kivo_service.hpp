#pragma once
// A fake of the maker's own service on a FakeServer: the accounts, the mod catalogue with
// its files, the gallery and the profiles, in the shapes the launcher reads.
//
//   POST /api/login, /api/register  {"username","password"} -> {"ok":true,"username","uuid",
//       "token","is_admin"} or {"ok":false,"error"[,"detail"]}
//   GET /api/mods?q=TEXT       {"ok":true,"mods":[...]}: mods whose name holds TEXT (any case)
//   GET /api/mods/{id}         {"ok":true,"id",...,"filename","url"} or 404 {"ok":false,"error"}
//   GET /api/mods/{id}/download  counts a download: {"ok":true,"downloads":N}
//   GET /files/{name}          a mod's file
//   GET /api/skins, /api/capes {"ok":true,"skins"|"capes":[{"id","name","owner","url"}]}
//   GET /api/profile[?user=NAME]  with X-Token of a known user: {"ok":true,"profile":{...}},
//       "is_self" when NAME is that user or absent; a user NAME without a token is shown to
//       anyone; no token and no user, or an unknown token: {"ok":false,"error":...}
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_server.hpp"

namespace kivo::test {

// One user of a password service (the maker's accounts, ely.by).
struct FakeUser {
  std::string username;
  std::string password;
  std::string uuid = "d7a1b2c3e4f5a6b7c8d9e0f1a2b3c4d5";
};

class FakeKivoService {
 public:
  // Serves on `server`; `users` can log in, others can register.
  explicit FakeKivoService(FakeServer& server, std::vector<FakeUser> users = {});

  // SERVICE_BASE_URL for the fake, alone and as a service-table entry.
  const std::string& base() const { return base_; }
  nlohmann::json services() const;
  // The account tokens handed out, then the passwords it knows.
  std::vector<std::string> secrets() const;
  // Admins get "is_admin": true in their login replies.
  void make_admin(const std::string& username);
  // The catalogue's mod records, by id (the test may change them before serving).
  std::map<std::int64_t, nlohmann::json>& mods() { return mods_; }
  // The bytes of a mod's file.
  static std::string file_bytes(const std::string& filename);
  // The download count the service keeps for a mod.
  std::int64_t download_count(std::int64_t id) const;
  // The user a token belongs to ("steve-token" is Steve's).
  static constexpr const char* STEVE_TOKEN = "steve-token";

 private:
  void serve(FakeServer& server);
  Reply login(const RecordedRequest& r, bool registering);

  std::string base_;
  std::map<std::int64_t, nlohmann::json> mods_;
  nlohmann::json skins_, capes_, profiles_;
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::int64_t> counted_;
  std::vector<FakeUser> users_;
  std::set<std::string> admins_;
  std::vector<std::string> tokens_;
};

}  // namespace kivo::test
