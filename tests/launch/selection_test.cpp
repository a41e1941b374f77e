/*
 * Checks the small decisions that turn settings and an instance into launch values: which account
 * plays, its id and user type, which settings the instance overrides, and whether quick play can
 * be passed on. The functions are called directly on values built in memory, with no home folder
 * or process. Most tests are tables, where a new rule or edge case is one more row.
 */
#include <gtest/gtest.h>

#include "core/config_store.hpp"
#include "launch/launch_selection.hpp"

namespace kivo {
namespace {

// The token is derived from the name, so it is never empty; the id stays unset unless a test fills
// it in.
Account account(std::string type, std::string name) {
  Account a;
  a.type = std::move(type);
  a.username = std::move(name);
  a.token = "t-" + a.username;
  return a;
}

// A name on the instance is trimmed, compared without regard to ASCII case, and wins over the
// selected index; the first match is taken. A name without a match, such as "stev", leaves the
// choice to the index: -3 gives the first account, while 5, past the three in the list, gives the
// offline Player.
TEST(LaunchAccount, SelectionFallbackAndInstanceName) {
  AppConfig settings = default_config();
  settings.accounts = {account("offline", "steve"), account("elyby", "Steve"), account("offline", "Вася")};
  Instance inst;
  struct Case {
    std::int64_t selected;
    const char* instance_name;
    const char* type;
    const char* username;
  };
  const Case cases[] = {
      {1, "", "elyby", "Steve"},
      {-3, "", "offline", "steve"},
      {5, "", "offline", "Player"},
      {1, "STEVE", "offline", "steve"},  // the first of steve and Steve
      {1, "  steve  ", "offline", "steve"},
      {0, "ВАСЯ", "offline", "steve"},  // Cyrillic letters keep their case: no match
      {0, "Вася", "offline", "Вася"},
      {5, "nobody", "offline", "Player"},
      {0, "stev", "offline", "steve"},
  };
  for (const auto& c : cases) {
    settings.selected_account = c.selected;
    inst.account_username = c.instance_name;
    Account got = choose_launch_account(settings, inst);
    EXPECT_EQ(got.type, c.type) << c.selected << " " << c.instance_name;
    EXPECT_EQ(got.username, c.username) << c.selected << " " << c.instance_name;
  }
  settings.selected_account = 9;
  inst.account_username = "";
  // Compares the whole account, so the fallback must equal offline_account's result in each field,
  // not just in type and name.
  EXPECT_EQ(choose_launch_account(settings, inst), offline_account("Player"));
  EXPECT_EQ(choose_launch_account(settings, inst).token, "0");
}

// The game gets the id it gives an offline player itself (Java's
// UUID.nameUUIDFromBytes of "OfflinePlayer:<name>"): an empty one stops 1.20.2 and later.
TEST(LaunchAccount, AnAccountWithoutIdGetsTheGamesOfflineId) {
  struct Case {
    const char* uuid;
    const char* name;
    const char* game_uuid;
  };
  const Case cases[] = {
      {"", "Player", "a01e3843e5213998958af459800e4d11"},
      {"", "Стив", "1c8f4bf866c6386291d793a4a63cc243"},
      {"0123456789abcdef0123456789abcdef", "Player", "0123456789abcdef0123456789abcdef"},
  };
  for (const auto& c : cases) {
    Account a = account("offline", c.name);
    a.uuid = c.uuid;
    EXPECT_EQ(launch_player_uuid(a), c.game_uuid) << c.name;
  }
}

// The type is matched exactly: "Microsoft" with a capital letter and an empty type both count as
// legacy.
TEST(LaunchAccount, SignedInAccountsAreMsaUsers) {
  for (const char* type : {"offline", "Microsoft", ""})
    EXPECT_EQ(launch_user_type(account(type, "s")), "legacy") << type;
  for (const char* type : {"microsoft", "elyby", "kivoaccount"})
    EXPECT_EQ(launch_user_type(account(type, "s")), "msa") << type;
}

TEST(LaunchOverrides, EachAppliesOnlyWhenSet) {
  AppConfig base = default_config();
  base.ram = 4096;
  base.java_path = "/usr/bin/java";
  base.java_auto = true;
  base.java_args = "-Dfoo=1";

  Instance none;
  // A copy is changed and compared as a whole with the base, so a stray change to any other
  // compared setting would show up too.
  AppConfig same = base;
  apply_instance_overrides(same, none);
  EXPECT_EQ(same, base);

  Instance all;
  all.ram_mb = 6144;
  all.java_path = " /opt/jre/bin/java ";
  all.java_args = "  -Dbar=2  ";
  all.resolution_w = 1280;
  all.resolution_h = 720;
  AppConfig over = base;
  apply_instance_overrides(over, all);
  EXPECT_EQ(over.ram, 6144);
  EXPECT_EQ(over.java_path, " /opt/jre/bin/java ");  // as stored
  // A Java path of the instance's own also turns off the automatic choice, which was on in the
  // base.
  EXPECT_FALSE(over.java_auto);
  EXPECT_EQ(over.java_args, "-Dfoo=1 -Dbar=2");
  EXPECT_EQ(over.resolution_w, 1280);
  EXPECT_EQ(over.resolution_h, 720);

  // A negative or zero number and a path of spaces count as not set, so the settings come out
  // unchanged.
  Instance negative;
  negative.ram_mb = -1;
  negative.resolution_w = 0;
  negative.java_path = "   ";
  AppConfig kept = base;
  apply_instance_overrides(kept, negative);
  EXPECT_EQ(kept, base);

  // The instance's arguments are added after the global ones. The two spaces already there remain
  // and no third is put in; after an empty text no space is added at all.
  AppConfig blank_args = base;
  blank_args.java_args = "  ";
  Instance xss;
  xss.java_args = "-Xss2M";
  apply_instance_overrides(blank_args, xss);
  EXPECT_EQ(blank_args.java_args, "  -Xss2M");
  blank_args.java_args = "";
  apply_instance_overrides(blank_args, xss);
  EXPECT_EQ(blank_args.java_args, "-Xss2M");
}

// Only the exact kind "world" is tied to the version; "server", "World" and "other" pass with any.
// A prefix does not matter, so "fabric-1.20" qualifies, while the snapshot 24w14a and a bare "1"
// do not.
TEST(QuickPlay, WorldNeedsAtLeast1_20) {
  struct Case {
    const char* kind;
    const char* version;
    const char* passed;
  };
  const Case cases[] = {
      {"world", "1.20.1", "world"},
      {"world", "1.21", "world"},
      {"world", "1.20.4", "world"},
      {"world", "1.19.4", ""},
      {"world", "24w14a", ""},
      {"world", "1", ""},
      {"world", "", ""},
      {"world", "fabric-1.20", "world"},
      {"world", "1.99999999999999999999.2", ""},
      {"server", "1.7.10", "server"},
      {"World", "1.7.10", "World"},
      {"", "1.20.1", ""},
      {"other", "b1.7", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(quick_play_kind_for(c.kind, c.version), c.passed) << c.kind << " " << c.version;
  EXPECT_EQ(version_numbers("fabric-loader-0.14.21-1.20.1"), (std::vector<std::int64_t>{0, 14, 21, 1, 20, 1}));
  // The part too large for 64 bits is left out, so the version reads as 1.2, which is below 1.20;
  // that is why its world row above expects an empty kind.
  EXPECT_EQ(version_numbers("1.99999999999999999999.2"), (std::vector<std::int64_t>{1, 2}));
}

}  // namespace
}  // namespace kivo
