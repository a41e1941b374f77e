#pragma once
// The service table: every remote address the launcher talks to, the few
// build-time service values, and the waits that tests need to shorten.
//
// The table is process-wide and can be replaced at run time (tests point it at
// their fakes on 127.0.0.1; the test host loads a JSON file of overrides). Readers
// take a snapshot: a table replaced while a request runs does not change that
// request halfway.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace kivo::constants {

// The client id that means "no Microsoft application configured".
inline constexpr std::string_view MS_CLIENT_ID_PLACEHOLDER = "00000000-0000-0000-0000-000000000000";

struct ServiceTable {
  // Game installation.
  std::string version_manifest_url;  // VERSION_MANIFEST_URL
  std::string vendor_meta_base;      // VENDOR_META_BASE
  std::string vendor_assets_url;     // VENDOR_ASSETS_URL
  std::string vendor_libraries_url;  // VENDOR_LIBRARIES_URL
  std::string maven_central_url;     // MAVEN_CENTRAL_URL
  std::string fabric_maven_url;      // FABRIC_MAVEN_URL
  std::string forge_maven_url;       // FORGE_MAVEN_URL
  std::string neoforge_maven_url;    // NEOFORGE_MAVEN_URL
  std::string mirror_base;           // MIRROR_BASE
  std::string fabric_meta_url;       // FABRIC_META_URL

  // Sign-ins and online services.
  std::string service_base_url;             // SERVICE_BASE_URL
  std::vector<std::string> update_bases;    // UPDATE_BASES
  std::string modrinth_api;                 // MODRINTH_API
  std::string ms_client_id;                 // MS_CLIENT_ID
  std::string ms_redirect_uri;              // MS_REDIRECT_URI
  std::string ms_scope;                     // MS_SCOPE
  std::string ms_authorize_url;             // MS_AUTHORIZE_URL
  std::string ms_token_url;                 // MS_TOKEN_URL
  std::string xbl_user_auth_url;            // XBL_USER_AUTH_URL
  std::string xbl_site_name;                // XBL_SITE_NAME
  std::string xbl_relying_party;            // XBL_RELYING_PARTY
  std::string xsts_authorize_url;           // XSTS_AUTHORIZE_URL
  std::string mc_relying_party;             // MC_RELYING_PARTY
  std::string mc_login_with_xbox_url;       // MC_LOGIN_WITH_XBOX_URL
  std::string mc_profile_url;               // MC_PROFILE_URL
  std::string elyby_auth_url;               // ELYBY_AUTH_URL
  std::string elyby_agent_server;           // ELYBY_AGENT_SERVER
  std::string authlib_injector_latest_url;  // AUTHLIB_INJECTOR_LATEST_URL
  std::string adoptium_latest_url;          // ADOPTIUM_LATEST_URL

  // Waits (JSON: a number of seconds, fractions allowed).
  std::chrono::milliseconds early_exit_window{5000};  // EARLY_EXIT_WINDOW
  std::chrono::milliseconds ms_sign_in_wait{300000};  // MS_SIGN_IN_WAIT: the loopback redirect deadline
  std::chrono::milliseconds http_timeout_limit{0};    // HTTP_TIMEOUT_LIMIT: caps every request's time-out; 0 = none

  // Transport: a PEM file of trusted roots used instead of the system store (empty = system store).
  std::string http_ca_bundle;  // HTTP_CA_BUNDLE
};

// The built-in values.
const ServiceTable& defaults();
// The table in force now (never null).
std::shared_ptr<const ServiceTable> current();
// Puts a whole table in place.
void replace(ServiceTable table);
// Back to the built-in values.
void reset();

// By name, exactly as the constants are called (e.g. "VERSION_MANIFEST_URL").
// Text entries take a JSON string, UPDATE_BASES an array of strings, waits a
// non-negative number of seconds. False for an unknown name or a value of the
// wrong type; the table is then unchanged.
bool set_service_constant(std::string_view name, const nlohmann::json& value);
std::optional<nlohmann::json> get_service_constant(std::string_view name);
std::vector<std::string_view> service_constant_names();
// Applies every member of a JSON object with set_service_constant; the first bad
// member fails the whole call and nothing is changed.
Status apply_service_overrides(const nlohmann::json& object);

// Typed readers of the current table.
std::string version_manifest_url();
std::string vendor_meta_base();
std::string vendor_assets_url();
std::string vendor_libraries_url();
std::string maven_central_url();
std::string fabric_maven_url();
std::string forge_maven_url();
std::string neoforge_maven_url();
std::string mirror_base();
std::string fabric_meta_url();
std::string service_base_url();
std::vector<std::string> update_bases();
std::string modrinth_api();
std::string ms_client_id();
std::string ms_redirect_uri();
std::string ms_scope();
std::string ms_authorize_url();
std::string ms_token_url();
std::string xbl_user_auth_url();
std::string xbl_site_name();
std::string xbl_relying_party();
std::string xsts_authorize_url();
std::string mc_relying_party();
std::string mc_login_with_xbox_url();
std::string mc_profile_url();
std::string elyby_auth_url();
std::string elyby_agent_server();
std::string authlib_injector_latest_url();
std::string adoptium_latest_url();
std::chrono::milliseconds early_exit_window();
std::chrono::milliseconds ms_sign_in_wait();
std::chrono::milliseconds http_timeout_limit();
std::string http_ca_bundle();

// Replaces entries for the life of a scope and puts the previous table back at
// its end (tests).
class ScopedServices {
 public:
  ScopedServices();
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;
  // Sets one entry; a bad name or value is a programming error in the test and throws.
  ScopedServices& set(std::string_view name, const nlohmann::json& value);

 private:
  std::shared_ptr<const ServiceTable> saved_;
};

}  // namespace kivo::constants
