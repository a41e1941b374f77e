/*
 * Checks the table of service addresses and settings: the form of its defaults, access by name,
 * overrides and restoring. Getters such as modrinth_api() read shared current settings, which
 * set_service_constant, apply_service_overrides and reset change. The ScopedServices member of the
 * fixture puts them back after a test, so one test's writes do not reach the next. defaults()
 * supplies the values to compare with, and current() a snapshot that later writes leave alone.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/constants.hpp"

namespace kivo::constants {
namespace {

using nlohmann::json;

class ServiceTableTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so this scope opens before the test body
  // and closes after it, even when an ASSERT returns early.
  ScopedServices restore;
};

TEST_F(ServiceTableTest, DefaultsHaveTheDocumentedForms) {
  const ServiceTable& d = defaults();
  EXPECT_TRUE(d.version_manifest_url.starts_with(d.vendor_meta_base + "/"));
  EXPECT_TRUE(d.version_manifest_url.ends_with("/mc/game/version_manifest_v2.json"));
  EXPECT_TRUE(d.maven_central_url.ends_with("/maven2/"));
  EXPECT_TRUE(d.neoforge_maven_url.ends_with("/releases/"));
  EXPECT_TRUE(d.fabric_meta_url.ends_with("/v2"));
  // A path joined to one of these bases has to bring its own slash, while the library and Maven
  // bases below already end in one. Mixing up the two forms would give a missing or doubled slash
  // in a plain join.
  for (const std::string* base : {&d.vendor_meta_base, &d.vendor_assets_url, &d.mirror_base, &d.service_base_url}) {
    EXPECT_TRUE(base->starts_with("https://")) << *base;
    EXPECT_FALSE(base->ends_with("/")) << *base;
  }
  for (const std::string* base : {&d.vendor_libraries_url, &d.fabric_maven_url, &d.forge_maven_url}) {
    EXPECT_TRUE(base->ends_with("/")) << *base;
  }
  EXPECT_EQ(d.ms_scope, "XboxLive.signin offline_access");
  EXPECT_EQ(d.ms_redirect_uri, "http://localhost:25585");
  EXPECT_TRUE(d.ms_token_url.ends_with("/oauth20_token.srf"));
  EXPECT_TRUE(d.xbl_user_auth_url.ends_with("/user/authenticate"));
  // Ties the site name to the host in the sign-in address, so changing one without the other fails
  // here.
  EXPECT_EQ("https://" + d.xbl_site_name + "/user/authenticate", d.xbl_user_auth_url);
  EXPECT_TRUE(d.xsts_authorize_url.ends_with("/xsts/authorize"));
  EXPECT_TRUE(d.mc_login_with_xbox_url.ends_with("/authentication/login_with_xbox"));
  EXPECT_TRUE(d.mc_profile_url.ends_with("/minecraft/profile"));
  EXPECT_TRUE(d.mc_relying_party.starts_with("rp://") && d.mc_relying_party.ends_with("/"));
  EXPECT_TRUE(d.elyby_auth_url.ends_with("/auth/authenticate"));
  EXPECT_TRUE(d.authlib_injector_latest_url.ends_with("/artifact/latest.json"));
  EXPECT_TRUE(d.adoptium_latest_url.ends_with("/v3/assets/latest"));
  ASSERT_EQ(d.update_bases.size(), 2u);
  EXPECT_EQ(d.update_bases[0], d.service_base_url);
  EXPECT_TRUE(d.update_bases[1].starts_with("http://"));
  EXPECT_EQ(d.early_exit_window, std::chrono::seconds(5));
  EXPECT_EQ(d.http_timeout_limit.count(), 0);
  EXPECT_TRUE(d.http_ca_bundle.empty());
}

TEST_F(ServiceTableTest, EveryNameReadsAndWrites) {
  std::set<std::string_view> names;
  for (std::string_view name : service_constant_names()) {
    EXPECT_TRUE(names.insert(name).second) << name;
    auto value = get_service_constant(name);
    ASSERT_TRUE(value) << name;
    // Writing back the value just read leaves the setting as it was and shows that the JSON form a
    // getter returns is one the setter accepts.
    EXPECT_TRUE(set_service_constant(name, *value)) << name;
  }
  // These names must exist, but the table may hold more: adding a name needs no change here, while
  // renaming or removing one of these fails.
  for (const char* name : {"VERSION_MANIFEST_URL",
                           "MIRROR_BASE",
                           "MODRINTH_API",
                           "SERVICE_BASE_URL",
                           "MS_TOKEN_URL",
                           "MS_CLIENT_ID",
                           "MS_REDIRECT_URI",
                           "MS_SCOPE",
                           "FABRIC_META_URL",
                           "FORGE_MAVEN_URL",
                           "NEOFORGE_MAVEN_URL",
                           "FABRIC_MAVEN_URL",
                           "MAVEN_CENTRAL_URL",
                           "VENDOR_LIBRARIES_URL",
                           "VENDOR_ASSETS_URL",
                           "VENDOR_META_BASE",
                           "XBL_USER_AUTH_URL",
                           "XSTS_AUTHORIZE_URL",
                           "MC_LOGIN_WITH_XBOX_URL",
                           "MC_PROFILE_URL",
                           "ELYBY_AUTH_URL",
                           "ELYBY_AGENT_SERVER",
                           "AUTHLIB_INJECTOR_LATEST_URL",
                           "ADOPTIUM_LATEST_URL",
                           "UPDATE_BASES",
                           "XBL_SITE_NAME",
                           "XBL_RELYING_PARTY",
                           "MC_RELYING_PARTY",
                           "EARLY_EXIT_WINDOW"}) {
    EXPECT_TRUE(names.count(name)) << name;
  }
}

TEST_F(ServiceTableTest, SettingByNameChecksTheType) {
  EXPECT_TRUE(set_service_constant("MODRINTH_API", "http://127.0.0.1:1"));
  EXPECT_EQ(modrinth_api(), "http://127.0.0.1:1");
  EXPECT_TRUE(set_service_constant("UPDATE_BASES", json::array({"http://a", "http://b", "http://c"})));
  EXPECT_EQ(update_bases(), (std::vector<std::string>{"http://a", "http://b", "http://c"}));
  // The JSON form is a number of seconds, so 0.25 is stored as 250 ms. A quarter is exact in
  // binary, which lets the read-back below compare with equality.
  EXPECT_TRUE(set_service_constant("EARLY_EXIT_WINDOW", 0.25));
  EXPECT_EQ(early_exit_window(), std::chrono::milliseconds(250));
  EXPECT_EQ(*get_service_constant("EARLY_EXIT_WINDOW"), 0.25);

  struct Bad {
    const char* name;
    json value;
  };
  // Besides plain type errors, the rows cover a list with one bad element, a negative duration, an
  // unknown name and a known name in lower case, since names match exactly.
  for (const Bad& b : std::vector<Bad>{{"MODRINTH_API", 5},
                                       {"MODRINTH_API", nullptr},
                                       {"UPDATE_BASES", "http://a"},
                                       {"UPDATE_BASES", json::array({"http://a", 1})},
                                       {"EARLY_EXIT_WINDOW", "5"},
                                       {"EARLY_EXIT_WINDOW", -1},
                                       {"NO_SUCH_THING", "x"},
                                       {"modrinth_api", "x"}}) {
    EXPECT_FALSE(set_service_constant(b.name, b.value)) << b.name << " " << b.value;
  }
  EXPECT_EQ(modrinth_api(), "http://127.0.0.1:1");
  EXPECT_FALSE(get_service_constant("NO_SUCH_THING"));
}

TEST_F(ServiceTableTest, OverridesApplyWholeOrNotAtAll) {
  // A nlohmann object iterates in key order, so the valid MODRINTH_API comes before the unknown
  // ZZZ. Applying entries one by one would already have changed it when the error turns up; the
  // check against the defaults rules that out.
  auto bad = apply_service_overrides(json{{"MODRINTH_API", "http://x"}, {"ZZZ", "y"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "service overrides: unknown name ZZZ");
  EXPECT_EQ(modrinth_api(), defaults().modrinth_api);
  EXPECT_FALSE(apply_service_overrides(json::array()));
  ASSERT_TRUE(apply_service_overrides(json{{"MODRINTH_API", "http://x"}, {"MIRROR_BASE", "http://m"}}));
  EXPECT_EQ(modrinth_api(), "http://x");
  EXPECT_EQ(mirror_base(), "http://m");
  reset();
  EXPECT_EQ(modrinth_api(), defaults().modrinth_api);
}

TEST_F(ServiceTableTest, ScopedServicesRestoresAndSnapshotsStayStable) {
  auto before = current();
  {
    ScopedServices scope;
    scope.set("MIRROR_BASE", "http://127.0.0.1:9");
    EXPECT_EQ(mirror_base(), "http://127.0.0.1:9");
    EXPECT_EQ(before->mirror_base, defaults().mirror_base);  // a snapshot never changes
    // Unlike set_service_constant, which returns a false result, the scope's set throws on a
    // refused value. The exception is caught here, and the scope still restores the old address at
    // the end of the block.
    EXPECT_THROW(scope.set("MIRROR_BASE", 1), std::invalid_argument);
  }
  EXPECT_EQ(mirror_base(), defaults().mirror_base);
}

}  // namespace
}  // namespace kivo::constants
