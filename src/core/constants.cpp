#include "core/constants.hpp"

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <variant>

// Build-time configuration of the maker's own service and of the Microsoft
// application: the CMake cache variables of the same names (CMakeLists.txt) give them.
#if !defined(KIVO_SERVICE_BASE_URL) || !defined(KIVO_SECOND_UPDATE_BASE) || !defined(KIVO_MS_CLIENT_ID)
#error "KIVO_SERVICE_BASE_URL, KIVO_SECOND_UPDATE_BASE and KIVO_MS_CLIENT_ID come from the build (CMakeLists.txt)"
#endif

namespace kivo::constants {
namespace {

using Text = std::string ServiceTable::*;
using List = std::vector<std::string> ServiceTable::*;
using Wait = std::chrono::milliseconds ServiceTable::*;

struct Entry {
  std::string_view name;
  std::variant<Text, List, Wait> field;
};

const Entry kEntries[] = {
    {"VERSION_MANIFEST_URL", &ServiceTable::version_manifest_url},
    {"VENDOR_META_BASE", &ServiceTable::vendor_meta_base},
    {"VENDOR_ASSETS_URL", &ServiceTable::vendor_assets_url},
    {"VENDOR_LIBRARIES_URL", &ServiceTable::vendor_libraries_url},
    {"MAVEN_CENTRAL_URL", &ServiceTable::maven_central_url},
    {"FABRIC_MAVEN_URL", &ServiceTable::fabric_maven_url},
    {"FORGE_MAVEN_URL", &ServiceTable::forge_maven_url},
    {"NEOFORGE_MAVEN_URL", &ServiceTable::neoforge_maven_url},
    {"MIRROR_BASE", &ServiceTable::mirror_base},
    {"FABRIC_META_URL", &ServiceTable::fabric_meta_url},
    {"SERVICE_BASE_URL", &ServiceTable::service_base_url},
    {"UPDATE_BASES", &ServiceTable::update_bases},
    {"MODRINTH_API", &ServiceTable::modrinth_api},
    {"MS_CLIENT_ID", &ServiceTable::ms_client_id},
    {"MS_REDIRECT_URI", &ServiceTable::ms_redirect_uri},
    {"MS_SCOPE", &ServiceTable::ms_scope},
    {"MS_AUTHORIZE_URL", &ServiceTable::ms_authorize_url},
    {"MS_TOKEN_URL", &ServiceTable::ms_token_url},
    {"XBL_USER_AUTH_URL", &ServiceTable::xbl_user_auth_url},
    {"XBL_SITE_NAME", &ServiceTable::xbl_site_name},
    {"XBL_RELYING_PARTY", &ServiceTable::xbl_relying_party},
    {"XSTS_AUTHORIZE_URL", &ServiceTable::xsts_authorize_url},
    {"MC_RELYING_PARTY", &ServiceTable::mc_relying_party},
    {"MC_LOGIN_WITH_XBOX_URL", &ServiceTable::mc_login_with_xbox_url},
    {"MC_PROFILE_URL", &ServiceTable::mc_profile_url},
    {"ELYBY_AUTH_URL", &ServiceTable::elyby_auth_url},
    {"ELYBY_AGENT_SERVER", &ServiceTable::elyby_agent_server},
    {"AUTHLIB_INJECTOR_LATEST_URL", &ServiceTable::authlib_injector_latest_url},
    {"ADOPTIUM_LATEST_URL", &ServiceTable::adoptium_latest_url},
    {"EARLY_EXIT_WINDOW", &ServiceTable::early_exit_window},
    {"MS_SIGN_IN_WAIT", &ServiceTable::ms_sign_in_wait},
    {"HTTP_TIMEOUT_LIMIT", &ServiceTable::http_timeout_limit},
    {"HTTP_CA_BUNDLE", &ServiceTable::http_ca_bundle},
};

ServiceTable make_defaults() {
  ServiceTable t;
  t.version_manifest_url = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
  t.vendor_meta_base = "https://piston-meta.mojang.com";
  t.vendor_assets_url = "https://resources.download.minecraft.net";
  t.vendor_libraries_url = "https://libraries.minecraft.net/";
  t.maven_central_url = "https://repo1.maven.org/maven2/";
  t.fabric_maven_url = "https://maven.fabricmc.net/";
  t.forge_maven_url = "https://maven.minecraftforge.net/";
  t.neoforge_maven_url = "https://maven.neoforged.net/releases/";
  t.mirror_base = "https://bmclapi2.bangbang93.com";
  t.fabric_meta_url = "https://meta.fabricmc.net/v2";
  t.service_base_url = KIVO_SERVICE_BASE_URL;
  t.update_bases = {KIVO_SERVICE_BASE_URL, KIVO_SECOND_UPDATE_BASE};
  t.modrinth_api = "https://api.modrinth.com";
  t.ms_client_id = KIVO_MS_CLIENT_ID;
  t.ms_redirect_uri = "http://localhost:25585";
  t.ms_scope = "XboxLive.signin offline_access";
  t.ms_authorize_url = "https://login.live.com/oauth20_authorize.srf";
  t.ms_token_url = "https://login.live.com/oauth20_token.srf";
  t.xbl_user_auth_url = "https://user.auth.xboxlive.com/user/authenticate";
  t.xbl_site_name = "user.auth.xboxlive.com";
  t.xbl_relying_party = "http://auth.xboxlive.com";
  t.xsts_authorize_url = "https://xsts.auth.xboxlive.com/xsts/authorize";
  t.mc_relying_party = "rp://api.minecraftservices.com/";
  t.mc_login_with_xbox_url = "https://api.minecraftservices.com/authentication/login_with_xbox";
  t.mc_profile_url = "https://api.minecraftservices.com/minecraft/profile";
  t.elyby_auth_url = "https://authserver.ely.by/auth/authenticate";
  t.elyby_agent_server = "ely.by";
  t.authlib_injector_latest_url = "https://authlib-injector.yushi.moe/artifact/latest.json";
  t.adoptium_latest_url = "https://api.adoptium.net/v3/assets/latest";
  return t;
}

std::mutex& table_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const ServiceTable>& table_slot() {
  static std::shared_ptr<const ServiceTable> slot = std::make_shared<const ServiceTable>(defaults());
  return slot;
}

const Entry* find_entry(std::string_view name) {
  for (const Entry& e : kEntries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Writes one JSON value into the table; false when the type does not fit.
bool assign(ServiceTable& t, const Entry& e, const nlohmann::json& value) {
  struct Visitor {
    ServiceTable& t;
    const nlohmann::json& v;
    bool operator()(Text f) const {
      if (!v.is_string()) return false;
      t.*f = v.get<std::string>();
      return true;
    }
    bool operator()(List f) const {
      if (!v.is_array()) return false;
      std::vector<std::string> out;
      for (const auto& item : v) {
        if (!item.is_string()) return false;
        out.push_back(item.get<std::string>());
      }
      t.*f = std::move(out);
      return true;
    }
    bool operator()(Wait f) const {
      if (!v.is_number()) return false;
      double seconds = v.get<double>();
      if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9) return false;
      t.*f = std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000.0)));
      return true;
    }
  };
  return std::visit(Visitor{t, value}, e.field);
}

nlohmann::json read_entry(const ServiceTable& t, const Entry& e) {
  struct Visitor {
    const ServiceTable& t;
    nlohmann::json operator()(Text f) const { return t.*f; }
    nlohmann::json operator()(List f) const { return t.*f; }
    nlohmann::json operator()(Wait f) const { return static_cast<double>((t.*f).count()) / 1000.0; }
  };
  return std::visit(Visitor{t}, e.field);
}

}  // namespace

const ServiceTable& defaults() {
  static const ServiceTable d = make_defaults();
  return d;
}

std::shared_ptr<const ServiceTable> current() {
  std::lock_guard lock(table_mutex());
  return table_slot();
}

void replace(ServiceTable table) {
  auto next = std::make_shared<const ServiceTable>(std::move(table));
  std::lock_guard lock(table_mutex());
  table_slot() = std::move(next);
}

void reset() {
  replace(defaults());
}

bool set_service_constant(std::string_view name, const nlohmann::json& value) {
  const Entry* e = find_entry(name);
  if (e == nullptr) return false;
  std::lock_guard lock(table_mutex());
  ServiceTable copy = *table_slot();
  if (!assign(copy, *e, value)) return false;
  table_slot() = std::make_shared<const ServiceTable>(std::move(copy));
  return true;
}

std::optional<nlohmann::json> get_service_constant(std::string_view name) {
  const Entry* e = find_entry(name);
  if (e == nullptr) return std::nullopt;
  return read_entry(*current(), *e);
}

std::vector<std::string_view> service_constant_names() {
  std::vector<std::string_view> names;
  for (const Entry& e : kEntries) names.push_back(e.name);
  return names;
}

Status apply_service_overrides(const nlohmann::json& object) {
  if (!object.is_object()) return fail("service overrides: expected a JSON object");
  std::lock_guard lock(table_mutex());
  ServiceTable copy = *table_slot();
  for (const auto& [key, value] : object.items()) {
    const Entry* e = find_entry(key);
    if (e == nullptr) return fail("service overrides: unknown name " + key);
    if (!assign(copy, *e, value)) return fail("service overrides: bad value for " + key);
  }
  table_slot() = std::make_shared<const ServiceTable>(std::move(copy));
  return {};
}

#define KIVO_TEXT_READER(fn) \
  std::string fn() {         \
    return current()->fn;    \
  }
KIVO_TEXT_READER(version_manifest_url)
KIVO_TEXT_READER(vendor_meta_base)
KIVO_TEXT_READER(vendor_assets_url)
KIVO_TEXT_READER(vendor_libraries_url)
KIVO_TEXT_READER(maven_central_url)
KIVO_TEXT_READER(fabric_maven_url)
KIVO_TEXT_READER(forge_maven_url)
KIVO_TEXT_READER(neoforge_maven_url)
KIVO_TEXT_READER(mirror_base)
KIVO_TEXT_READER(fabric_meta_url)
KIVO_TEXT_READER(service_base_url)
KIVO_TEXT_READER(modrinth_api)
KIVO_TEXT_READER(ms_client_id)
KIVO_TEXT_READER(ms_redirect_uri)
KIVO_TEXT_READER(ms_scope)
KIVO_TEXT_READER(ms_authorize_url)
KIVO_TEXT_READER(ms_token_url)
KIVO_TEXT_READER(xbl_user_auth_url)
KIVO_TEXT_READER(xbl_site_name)
KIVO_TEXT_READER(xbl_relying_party)
KIVO_TEXT_READER(xsts_authorize_url)
KIVO_TEXT_READER(mc_relying_party)
KIVO_TEXT_READER(mc_login_with_xbox_url)
KIVO_TEXT_READER(mc_profile_url)
KIVO_TEXT_READER(elyby_auth_url)
KIVO_TEXT_READER(elyby_agent_server)
KIVO_TEXT_READER(authlib_injector_latest_url)
KIVO_TEXT_READER(adoptium_latest_url)
KIVO_TEXT_READER(http_ca_bundle)
#undef KIVO_TEXT_READER

std::vector<std::string> update_bases() {
  return current()->update_bases;
}
std::chrono::milliseconds early_exit_window() {
  return current()->early_exit_window;
}
std::chrono::milliseconds ms_sign_in_wait() {
  return current()->ms_sign_in_wait;
}
std::chrono::milliseconds http_timeout_limit() {
  return current()->http_timeout_limit;
}

ScopedServices::ScopedServices() : saved_(current()) {}

ScopedServices::~ScopedServices() {
  replace(*saved_);
}

ScopedServices& ScopedServices::set(std::string_view name, const nlohmann::json& value) {
  if (!set_service_constant(name, value)) {
    throw std::invalid_argument("bad service constant " + std::string(name));
  }
  return *this;
}

}  // namespace kivo::constants
