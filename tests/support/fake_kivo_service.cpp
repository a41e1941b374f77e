/*
 * Fills a small catalogue, a gallery and two profiles, then registers handlers that answer from
 * them. Refusals carry "ok": false, mostly with HTTP status 200, so a client has to read the body.
 * The mutex covers what changes while serving: users, admins, tokens and download counts. Mods and
 * profiles are read without it, so a test that edits mods has to do so before requests arrive.
 * Logging in and viewing profiles are separate: login hands out new tokens, while the profile
 * handler knows only STEVE_TOKEN.
 */
#include "support/fake_kivo_service.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "support/fake_modrinth.hpp"

namespace kivo::test {

namespace {

using nlohmann::json;

Reply refusal(const std::string& error, int status = 200) {
  return Reply::json(json{{"ok", false}, {"error", error}}, status);
}

}  // namespace

FakeKivoService::FakeKivoService(FakeServer& server, std::vector<FakeUser> users)
    : base_(server.base()), users_(std::move(users)) {
  // The file addresses are built from base_, so each record leads back to this server's /files/
  // handler.
  auto mod = [&](std::int64_t id, std::string name, std::string owner, std::string mc, std::string loader,
                 std::int64_t downloads, std::string filename) {
    mods_[id] = json{
        {"id", id},         {"name", name},           {"owner", owner},       {"mc_version", mc},
        {"loader", loader}, {"downloads", downloads}, {"filename", filename}, {"url", base_ + "/files/" + filename}};
  };
  mod(1, "Кивоскин", "steve", "1.20.1", "fabric", 1520, "kivoskin-1.2.0.jar");
  mod(2, "Ночное зрение", "alex", "1.20.1", "forge", 310, "night-vision-0.4.jar");
  mod(3, "Minimap Plus", "steve", "1.19.4", "fabric", 77, "minimap-plus-2.1.jar");
  skins_ =
      json::array({json{{"id", 11}, {"name", "Лис"}, {"owner", "alex"}, {"url", base_ + "/gallery/fox.png"}},
                   json{{"id", 12}, {"name", "Knight"}, {"owner", "steve"}, {"url", base_ + "/gallery/knight.png"}}});
  capes_ = json::array(
      {json{{"id", 21}, {"name", "Плащ основателя"}, {"owner", "steve"}, {"url", base_ + "/gallery/cape.png"}}});
  profiles_ = json{
      {"steve",
       {{"username", "steve"},
        {"is_admin", true},
        {"bio", "делаю моды"},
        {"avatar", base_ + "/avatars/steve.png"},
        {"friends", json::array({json{{"username", "alex"}}})}}},
      {"alex",
       {{"username", "alex"},
        {"is_admin", false},
        {"bio", ""},
        {"avatar", nullptr},
        {"friends", json::array({json{{"username", "steve"}}})}}},
  };
  // Comes last because serve copies the skins and capes into ready replies; anything filled in
  // afterwards would be missing from them.
  serve(server);
}

std::string FakeKivoService::file_bytes(const std::string& filename) {
  // The content depends on the name alone, so a test can work out the expected bytes without a
  // download. For "a.jar" the line has 15 bytes and is repeated 200 times, which is exactly 3000;
  // other names may end a little above that.
  std::string out;
  while (out.size() < 3000) out += "mod file " + filename + "\n";
  return out;
}

// Gives only the downloads counted here, without the catalogue's starting number. The lookup does
// not add an entry for an id that was never counted.
std::int64_t FakeKivoService::download_count(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = counted_.find(id);
  return it == counted_.end() ? 0 : it->second;
}

void FakeKivoService::serve(FakeServer& server) {
  server.on("POST", "/api/login", [this](const RecordedRequest& r) { return login(r, false); });
  server.on("POST", "/api/register", [this](const RecordedRequest& r) { return login(r, true); });
  server.on("GET", "/api/mods", [this](const RecordedRequest& r) {
    const auto params = parse_query(r.query);
    // Without a `q` the search text is "", which is found in every name, so the whole catalogue is
    // listed.
    const std::string q = text::to_lower(params.count("q") ? params.find("q")->second : "");
    json found = json::array();
    for (const auto& [id, mod] : mods_) {
      if (text::to_lower(mod["name"].get<std::string>()).find(q) != std::string::npos) found.push_back(mod);
    }
    return Reply::json(json{{"ok", true}, {"mods", found}});
  });
  server.on_prefix("GET", "/api/mods/", [this](const RecordedRequest& r) {
    // One handler serves both addresses: "2" asks for the record, "2/download" has its ending cut
    // off and counts a download of mod 2.
    std::string rest = r.path.substr(std::string_view("/api/mods/").size());
    const bool counting = rest.ends_with("/download");
    if (counting) rest.resize(rest.size() - std::string_view("/download").size());
    std::int64_t id = 0;
    try {
      std::size_t used = 0;
      id = std::stoll(rest, &used);
      // stoll stops at the first character that is no digit, so "1abc" would pass as 1; comparing
      // the used length refuses it. Text without a number, or one too large, throws and ends in
      // the same 404.
      if (used != rest.size()) return refusal("мод не найден", 404);
    } catch (...) {
      return refusal("мод не найден", 404);
    }
    auto mod = mods_.find(id);
    if (mod == mods_.end()) return refusal("мод не найден", 404);
    if (!counting) {
      json reply = mod->second;
      reply["ok"] = true;
      return Reply::json(reply);
    }
    std::lock_guard lock(mutex_);
    // The counter starts at 0 and is raised before the sum: the first download of mod 2 answers
    // 310 + 1 = 311. The record itself keeps 310, so the mod list does not change.
    return Reply::json(json{{"ok", true}, {"downloads", mod->second.value("downloads", 0) + ++counted_[id]}});
  });
  server.on_prefix("GET", "/files/", [](const RecordedRequest& r) {
    return Reply::bytes(file_bytes(r.path.substr(std::string_view("/files/").size())), "application/java-archive");
  });
  // These two replies are fixed at registration, while the mods are read anew for each request.
  server.on("GET", "/api/skins", Reply::json(json{{"ok", true}, {"skins", skins_}}));
  server.on("GET", "/api/capes", Reply::json(json{{"ok", true}, {"capes", capes_}}));
  server.on("GET", "/api/profile", [this](const RecordedRequest& r) {
    const auto params = parse_query(r.query);
    const auto token = r.header("X-Token");
    std::string self;
    if (token) {
      // A wrong token is refused even when the query names a user. Having no token is different:
      // it leaves `self` empty and allows a named profile to be viewed.
      if (*token != STEVE_TOKEN) return refusal("сессия истекла");
      self = "steve";
    }
    const std::string user = params.count("user") ? params.find("user")->second : self;
    if (user.empty()) return refusal("нужно войти");
    // Checked first because operator[] on a missing name would add an empty profile.
    if (!profiles_.contains(user)) return refusal("пользователь не найден");
    json p = profiles_[user];
    p["is_self"] = user == self;
    // The viewed profile's own friend list decides: with Steve's token, alex counts as a friend
    // because that list names steve.
    const bool friends = !self.empty() && user != self &&
                         std::any_of(p["friends"].begin(), p["friends"].end(),
                                     [&](const json& f) { return f.value("username", "") == self; });
    p["friend_status"] = user == self ? "none" : friends ? "friends" : "none";
    return Reply::json(json{{"ok", true}, {"profile", p}});
  });
}

json FakeKivoService::services() const {
  return {{"SERVICE_BASE_URL", base_}};
}

std::vector<std::string> FakeKivoService::secrets() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out = tokens_;
  for (const FakeUser& u : users_) out.push_back(u.password);
  return out;
}

// Read at login, so it must be called before the login whose reply should show it. The profiles
// have an "is_admin" of their own, which this does not change.
void FakeKivoService::make_admin(const std::string& username) {
  std::lock_guard lock(mutex_);
  admins_.insert(username);
}

Reply FakeKivoService::login(const RecordedRequest& r, bool registering) {
  json body = json::parse(r.body, nullptr, false);
  // The object check must come before the lookups, since a text key on an array or number throws.
  // A missing field is added as null and then fails the is_string test.
  if (body.is_discarded() || !body.is_object() || !body["username"].is_string() || !body["password"].is_string()) {
    return Reply::json({{"ok", false}, {"error", "неверный запрос"}});
  }
  const std::string username = body["username"].get<std::string>();
  const std::string password = body["password"].get<std::string>();
  std::lock_guard lock(mutex_);
  auto user = std::find_if(users_.begin(), users_.end(), [&](const FakeUser& u) { return u.username == username; });
  if (registering) {
    if (user != users_.end()) return Reply::json({{"ok", false}, {"error", "имя занято"}, {"detail", ": " + username}});
    // The length is counted in bytes: "abcde" is refused, "abcdef" passes.
    if (password.size() < 6) return Reply::json({{"ok", false}, {"error", "слабый пароль"}});
    users_.push_back(FakeUser{username, password, "a04f2e8ea5390ee759f7c9f4836ff1" + std::to_string(users_.size())});
    // push_back may move the users to new storage, so the iterator found earlier can't be used.
    user = users_.end() - 1;
  } else if (user == users_.end() || user->password != password) {
    // An unknown name and a wrong password get the same answer.
    return Reply::json({{"ok", false}, {"error", "неверное имя или пароль"}});
  }
  // The running number makes every token different, also when one user logs in twice: the first
  // starts with "kv_1_", the second with "kv_2_".
  std::string token = "kv_" + std::to_string(tokens_.size() + 1) + "_tqzwxvjk" + std::to_string(r.body.size());
  tokens_.push_back(token);
  return Reply::json({{"ok", true},
                      {"username", user->username},
                      {"uuid", user->uuid},
                      {"token", token},
                      {"is_admin", admins_.contains(username)}});
}

}  // namespace kivo::test
