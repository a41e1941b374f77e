// Which loader version an install takes: the Maven metadata scan, the Forge and NeoForge
// orders and candidates, the OptiFine build order, the Fabric lists, and the addresses.
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/fabric_meta.hpp"
#include "install/loader_versions.hpp"
#include "install/maven_versions.hpp"
#include "install/optifine_builds.hpp"
#include "support/fake_loaders.hpp"

namespace kivo {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

int sign(std::strong_ordering order) {
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The service table pointing at a world served at "http://w", for the address builders.
class WorldAddresses {
 public:
  WorldAddresses() {
    // Needs a name of its own: items() refers to the object it is called on, and a temporary in
    // the loop header could be gone before the first step.
    const nlohmann::json services = test::FakeWorld::services_for("http://w");
    for (const auto& [name, value] : services.items()) scope_.set(name, value);
  }

 private:
  // A member and not a local of the constructor, so that it lives as long as the object the test
  // holds.
  constants::ScopedServices scope_;
};

TEST(MavenMetadata, ScansEveryVersionElementInDocumentOrder) {
  struct Case {
    std::string xml;
    Strings versions;
  };
  // The opening and closing tags must match exactly, with at least one character and no "<"
  // between them. Duplicates and surrounding spaces are kept. In "<version><version>x</version>"
  // the first tag has no text before the next "<", so the scan goes on and finds x at the second.
  const Case cases[] = {
      {test::maven_metadata("net.minecraftforge", "forge", {"1.20.1-47.1.0", "1.20.1-47.2.0", "1.20.1-47.1.0"}),
       {"1.20.1-47.1.0", "1.20.1-47.2.0", "1.20.1-47.1.0"}},
      {"<version></version><version>a</version>", {"a"}},
      {"<version>a<b</version><version>c</version>", {"c"}},
      {"<version><version>x</version>", {"x"}},
      {"<versions><version> 1 </version></versions>", {" 1 "}},
      {"<version>1</Version><version>2</version >", {}},
      {"<version>unclosed", {}},
      {"<latest>9</latest><release>9</release><version>8</version", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_maven_metadata_versions(c.xml), c.versions) << c.xml;
}

TEST(MavenMetadata, AgreesWithTheRegularExpressionOnRandomDocuments) {
  // The expression the scan stands for, applied here to inputs the test makes.
  const std::regex element("<version>([^<]+)</version>");
  // Whole tags, pieces of tags and plain texts, so that joining them at random gives many near
  // misses as well as real elements.
  const Strings pieces = {"<version>", "</version>", "<", ">", "a", "1.2", "</versio", "version", "\n", "<versions>"};
  // The fixed seed gives the same documents on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string doc;
    // The count is drawn once, from 0 to 15 pieces, so empty documents occur too.
    for (int k = rng() % 16; k > 0; --k) doc += pieces[rng() % pieces.size()];
    Strings expected;
    // The iterator finds matches from left to right without overlap, the order and the resuming
    // point that the scan must share.
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), element); it != std::sregex_iterator(); ++it) {
      expected.push_back((*it)[1].str());
    }
    // Stops at the first document that differs and prints it, instead of reporting up to 2000
    // failures.
    ASSERT_EQ(scan_maven_metadata_versions(doc), expected) << doc;
  }
}

TEST(MavenMetadata, LongHostileInputIsScannedInOnePass) {
  std::string doc;
  // Each round opens an element that is broken off by "<", 2.2 million characters in all. A scan
  // that looked for the closing tag from each opening to the end of the text would take quadratic
  // time.
  for (int i = 0; i < 200000; ++i) doc += "<version>x<";
  EXPECT_TRUE(scan_maven_metadata_versions(doc).empty());
  doc.clear();
  // The opposite case: with each element complete, none may be lost over a long text.
  for (int i = 0; i < 100000; ++i) doc += "<version>1</version>";
  EXPECT_EQ(scan_maven_metadata_versions(doc).size(), 100000u);
}

TEST(LoaderVersionOrder, ComparesTheNumbersAfterTheFirstHyphen) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of a <=> b
  };
  // The text after the first hyphen is split at the dots, and each part is read as a signed number
  // or counts as 0. So 47.10.0 beats 47.2.0 because 10 is above 2, and a missing part equals 0. In
  // "10.13.4.1614-1.7.10" the fourth part is "1614-1", which is no number, so the parts are 10,
  // 13, 4, 0, 7, 10. In "x--1" the second hyphen is a minus sign.
  const Case cases[] = {
      {"1.20.1-47.10.0", "1.20.1-47.2.0", 1},
      {"1.20.1-47.2", "1.20.1-47.2.0", 0},
      {"1.20.1-47.1.0", "1.20.1-47.2.0", -1},
      {"47.2.0", "1.20.1-47.2.0", 0},                         // no hyphen: the whole text
      {"1.7.10-10.13.4.1614-1.7.10", "x-10.13.4.0.7.10", 0},  // "1614-1" counts as 0
      {"x-0-beta", "x-0", 0},
      {"x-+5", "x-5", 0},
      {"x--1", "x-0", -1},
      {"x-+-5", "x-0", 0},
      {"x-99999999999999999999", "x-0", 0},  // too large: 0
      {"x-47..1", "x-47.0.1", 0},
      {"x-", "x-0.0", 0},
      {"x-1.a", "x-1", 0},
      {"x-2", "x-10", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compare_loader_versions(c.a, c.b)), c.order) << c.a << " vs " << c.b;
  }
}

TEST(ForgeChoice, TakesTheHighestVersionOfTheGameVersion) {
  struct Case {
    Strings listed;
    std::optional<std::string> picked;
  };
  // Only entries that begin with the game version and a hyphen take part, so "1.20.10-1.0" is not
  // taken for 1.20.1, nor is a bare "1.20.1". Since 47.2 and 47.2.0 compare as equal, the position
  // in the list decides between them.
  const Case cases[] = {
      {{"1.20.1-47.1.0", "1.20.1-47.2.0", "1.20.1-47.10.0", "1.20.10-1.0"}, "1.20.1-47.10.0"},
      {{"1.20.1-47.2.0", "1.20.1-47.2"}, "1.20.1-47.2"},  // equal: the later one
      {{"1.20.1-47.2", "1.20.1-47.2.0"}, "1.20.1-47.2.0"},
      {{"1.20.1", "1.20.10-1.0", "1.20-1.0"}, std::nullopt},
      {{"1.20.1-47.1.0", "1.20.1-99/../x", "1.20.1-99:x"}, "1.20.1-47.1.0"},  // not plain ids: absent
      {{}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pick_forge_version(c.listed, "1.20.1"), c.picked) << ::testing::PrintToString(c.listed);
  // The listed version already carries the game version, so the id only puts "forge-" before it.
  EXPECT_EQ(forge_version_id("1.20.1-47.10.0"), "forge-1.20.1-47.10.0");
}

TEST(NeoForgeChoice, TriesTheLastFifteenNewestFirst) {
  Strings listed;
  for (int i = 1; i <= 20; ++i) listed.push_back("20.4." + std::to_string(i));
  Strings expected;
  // Twenty are listed and fifteen kept: 20.4.20 down to 20.4.6. The five oldest are dropped.
  for (int i = 20; i > 5; --i) expected.push_back("20.4." + std::to_string(i));
  EXPECT_EQ(neoforge_candidates(listed), expected);
  // A list shorter than fifteen is returned whole, from its end to its start.
  EXPECT_EQ(neoforge_candidates({"a", "b"}), (Strings{"b", "a"}));
  EXPECT_TRUE(neoforge_candidates({}).empty());
}

TEST(OptiFineOrder, PatchKeys) {
  struct Case {
    const char* patch;
    OptiFineBuildKey key;
  };
  // The key is the leading run of letters, the digits right after it, and whether the patch is a
  // release. "J1_pre10" gives J and 1, and the 10 is ignored; "pre" in either case clears the
  // flag. With no digits, or too many for the number type, the number is 0. In "Lpre" the letters
  // belong to the run and still mark a pre-release.
  const Case cases[] = {
      {"J1_pre10", {"J", 1, false}},
      {"J1_PRE10", {"J", 1, false}},
      {"I6", {"I", 6, true}},
      {"_x", {"", 0, true}},
      {"HD", {"HD", 0, true}},
      {"aB12c3", {"aB", 12, true}},
      {"L99999999999999999999", {"L", 0, true}},
      {"Lpre", {"Lpre", 0, false}},
      {"", {"", 0, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(optifine_patch_key(c.patch), c.key) << c.patch;
}

TEST(OptiFineOrder, BestBuildOfAList) {
  // A null argument leaves the member out, so a case can tell a missing type or patch from one of
  // the wrong JSON type.
  auto build = [](json type, json patch, int tag) {
    json b{{"tag", tag}};
    if (!type.is_null()) b["type"] = type;
    if (!patch.is_null()) b["patch"] = patch;
    return b;
  };
  struct Case {
    const char* why;
    json list;
    int best;  // the tag of the chosen build
  };
  // HD_U ranks above HD, and HD above other types or none. Within one type a release beats a
  // pre-release, then the letters compare as text and last the numbers. So IA1 beats I9 on its
  // letters although 1 is below 9, and H10 beats H9 because 10 is above 9.
  const Case cases[] = {
      {"a pre-release ranks below the releases",
       json::array({build("HD_U", "I5", 1), build("HD_U", "I6", 2), build("HD_U", "J1_pre3", 3)}), 2},
      {"the type rank decides first", json::array({build("HD", "L9", 1), build("HD_U", "A1", 2)}), 2},
      {"HD above any other type", json::array({build("HD", "A1", 1), build("Ultra", "Z9", 2)}), 1},
      {"equal builds: the later one", json::array({build("HD_U", "I6", 1), build("HD_U", "I6", 2)}), 2},
      {"no type ranks 1", json::array({build(nullptr, "Z9", 1), build("HD", "A1", 2)}), 2},
      {"a shorter letter run that is a prefix ranks below",
       json::array({build("HD_U", "IA1", 1), build("HD_U", "I9", 2)}), 1},
      {"numbers compare as numbers", json::array({build("HD_U", "H10", 1), build("HD_U", "H9", 2)}), 1},
      {"a patch that is no text ranks as the empty text", json::array({build("HD_U", 7, 1), build("HD_U", "A0", 2)}),
       2},
      {"pre-releases last, whatever their letters", json::array({build("HD_U", "M1_pre1", 1), build("HD_U", "A1", 2)}),
       2},
      {"one build", json::array({build(1, nullptr, 1)}), 1},
  };
  for (const Case& c : cases) {
    const json* best = best_optifine_build(c.list);
    // The result is a pointer that can be null, so it is checked before the tag is read.
    ASSERT_NE(best, nullptr) << c.why;
    EXPECT_EQ((*best)["tag"], c.best) << c.why;
  }
  const json empty_list = json::array();
  const json not_a_list = json::object();
  // An empty list and a value that is no list both give null, so a caller must test the pointer.
  EXPECT_EQ(best_optifine_build(empty_list), nullptr);
  EXPECT_EQ(best_optifine_build(not_a_list), nullptr);
}

TEST(OptiFineOrder, ChoiceOfOneBuild) {
  // The id joins the game version, the type and the patch: 1.20.1, HD_U and I6 give
  // "1.20.1-OptiFine_HD_U_I6".
  auto choice = optifine_choice(json{{"type", "HD_U"}, {"patch", "I6"}}, "1.20.1");
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->id, "1.20.1-OptiFine_HD_U_I6");
  // This builder takes its service table as an argument, so the test needs no WorldAddresses and
  // sets just the one address that is used.
  Services services;
  services.mirror_base = "http://m/mirror";
  EXPECT_EQ(optifine_jar_url("1.20.1", *choice, services), "http://m/mirror/optifine/1.20.1/HD_U/I6");
  // A type that is not text falls back to HD_U, in the id as well.
  auto untyped = optifine_choice(json{{"patch", "I6"}, {"type", 3}}, "1.20.1");
  ASSERT_TRUE(untyped);
  EXPECT_EQ(untyped->type, "HD_U");
  EXPECT_EQ(untyped->id, "1.20.1-OptiFine_HD_U_I6");
  // The patch has no such fallback: missing, empty or numeric, it leaves no choice. Nor does a
  // choice come from a part that would make the id unfit as a file name, such as "../x" or "HD:U".
  for (const json& bad :
       {json{{"type", "HD_U"}}, json{{"type", "HD_U"}, {"patch", ""}}, json{{"type", "HD_U"}, {"patch", 6}},
        json{{"type", "HD_U"}, {"patch", "../x"}}, json{{"type", "HD:U"}, {"patch", "I6"}}}) {
    EXPECT_FALSE(optifine_choice(bad, "1.20.1")) << bad.dump();
  }
}

TEST(OptiFineOrder, InstalledVersions) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // The patch is taken out of the id by passing over the game version and the type, then ordered
  // by its key. The J1_pre10 build is below A1 because a pre-release loses before the letters are
  // compared. A bare "I6" is read as a patch by itself.
  const Case cases[] = {
      {"1.20.1-OptiFine_HD_U_I5", "1.20.1-OptiFine_HD_U_I6", -1},
      {"1.20.1-OptiFine_HD_I6", "1.20.1-OptiFine_HD_U_I5", 1},  // the type does not count
      {"1.20.1-OptiFine_HD_U_J1_pre10", "1.20.1-OptiFine_HD_U_A1", -1},
      {"1.20.1-OptiFine_HD_U_I6", "1.20.1-OptiFine_HD_I6", 0},
      {"I6", "1.20.1-OptiFine_HD_U_I6", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(compare_optifine_versions(c.a, c.b)), c.order) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(newest_optifine_version({"1.20.1-OptiFine_HD_U_I6", "1.20.1-OptiFine_HD_U_I5"}), "1.20.1-OptiFine_HD_U_I6");
  // The two compare as equal, since the type is ignored, and the later one in the list is taken.
  EXPECT_EQ(newest_optifine_version({"1.20.1-OptiFine_HD_U_I6", "1.20.1-OptiFine_HD_I6"}), "1.20.1-OptiFine_HD_I6");
  EXPECT_FALSE(newest_optifine_version({}));
}

TEST(OptiFineVersionJson, InheritsAndTweaksTheParent) {
  // Must exist before the documents are made: the launchwrapper address in them is built from the
  // service table.
  WorldAddresses addresses;

  // A parent of the older form, with one argument text. The child repeats that text and adds the
  // tweak class at its end.
  json legacy{{"minecraftArguments", "--username ${auth_player_name}"}, {"javaVersion", {{"majorVersion", 8}}}};
  json doc = optifine_version_json("1.12.2-OptiFine_HD_U_G5", "1.12.2", legacy);
  const std::string golden = R"({
  "id": "1.12.2-OptiFine_HD_U_G5",
  "inheritsFrom": "1.12.2",
  "javaVersion": {
    "majorVersion": 8
  },
  "libraries": [
    {
      "downloads": {
        "artifact": {
          "path": "net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar",
          "url": "http://w/libraries/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar"
        }
      },
      "name": "net.minecraft:launchwrapper:1.12"
    }
  ],
  "mainClass": "net.minecraft.launchwrapper.Launch",
  "minecraftArguments": "--username ${auth_player_name} --tweakClass optifine.OptiFineTweaker",
  "type": "release"
})";
  // Compared as bytes, so the key order and the indentation are checked along with the values.
  EXPECT_EQ(serialize_version_json(doc), golden);

  // With both forms in the parent, "arguments" decides and the old text is not carried over.
  json modern{{"arguments", {{"game", json::array()}}}, {"minecraftArguments", "--old"}};
  doc = optifine_version_json("1.20.1-OptiFine_HD_U_I6", "1.20.1", modern);
  // The inner braces make an array of two texts, not an object with one key.
  EXPECT_EQ(doc["arguments"], (json{{"game", {"--tweakClass", "optifine.OptiFineTweaker"}}}));
  EXPECT_FALSE(doc.contains("minecraftArguments"));
  EXPECT_FALSE(doc.contains("javaVersion"));

  // Neither form in the parent (or a legacy text of another type): the "arguments" form.
  doc = optifine_version_json("x", "1.20.1", json{{"minecraftArguments", 5}, {"javaVersion", "17"}});
  EXPECT_TRUE(doc.contains("arguments"));
  EXPECT_EQ(doc["javaVersion"], "17") << "copied whatever its type";
}

TEST(FabricMeta, AddressesOfTheServiceAndItsMirrorCopy) {
  WorldAddresses addresses;

  // An empty first argument gives the service's own address, "RU" the copy below the mirror. The
  // two suffixes differ too: the one for the loader list ends in a slash.
  EXPECT_EQ(fabric_meta_url("", fabric_support_suffix("1.20.1")), "http://w/fabric-meta/v2/versions/loader/1.20.1");
  EXPECT_EQ(fabric_meta_url("RU", fabric_loader_list_suffix("1.20.1")),
            "http://w/mirror/fabric-meta/v2/versions/loader/1.20.1/");
  EXPECT_EQ(fabric_profile_url("1.20.1", "0.16.9"),
            "http://w/fabric-meta/v2/versions/loader/1.20.1/0.16.9/profile/json");
  // Texts from the page and the service are one path segment each.
  EXPECT_EQ(fabric_support_suffix("1.20 pre/../x"), "/versions/loader/1.20%20pre%2F..%2Fx");
  // The plus sign is encoded as %2B, while the dots in the version stay as they are.
  EXPECT_EQ(fabric_profile_url("1.20.1", "0.14.0+build.5"),
            "http://w/fabric-meta/v2/versions/loader/1.20.1/0.14.0%2Bbuild.5/profile/json");
}

TEST(FabricMeta, LoaderVersionOfAList) {
  // The service's answer for one game version, built around the real loader records.
  test::FakeWorld world("http://w", {.asset_objects = 10});
  test::FakeLoaders loaders(world);
  loaders.fabric("1.20.1", {"0.15.0", "0.14.25"});
  // The body is parsed from what the fake world would serve, so the test reads the same text as a
  // client.
  const json real = json::parse(*world.body(test::FakeLoaders::fabric_list_path("1.20.1", true)));
  EXPECT_EQ(fabric_loader_version(real), "0.15.0");
  EXPECT_TRUE(fabric_list_supports(real));

  struct Case {
    json list;
    std::optional<std::string> version;
  };
  // Only the first element is looked at, even if a later one has a version. It must hold an object
  // "loader" with a non-empty text "version", and the whole must be an array; otherwise there is
  // no version.
  const Case cases[] = {
      {json::array({{{"loader", {{"version", "0.16.9"}}}}}), "0.16.9"},
      {json::array({json::object(), {{"loader", {{"version", "0.16.9"}}}}}), std::nullopt},  // the first only
      {json::array({{{"loader", {{"version", ""}}}}}), std::nullopt},
      {json::array({{{"loader", {{"version", 16}}}}}), std::nullopt},
      {json::array({{{"loader", "0.16.9"}}}), std::nullopt},
      {json::array(), std::nullopt},
      {json{{"loader", {{"version", "0.16.9"}}}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fabric_loader_version(c.list), c.version) << c.list.dump();
  EXPECT_FALSE(fabric_list_supports(json::array()));
  EXPECT_FALSE(fabric_list_supports(json::object({{"a", 1}})));
  // Support asks only for a non-empty array and does not look at the elements, so even a null
  // counts.
  EXPECT_TRUE(fabric_list_supports(json::array({nullptr})));
  EXPECT_FALSE(fabric_version_id("0.16.9/../x", "1.20.1")) << "a loader version that is no plain name is absent";
}

TEST(MavenAddresses, VersionsInPathsAreEncoded) {
  WorldAddresses addresses;
  EXPECT_EQ(forge_metadata_url(), "http://w/forge/net/minecraftforge/forge/maven-metadata.xml");
  // The version appears twice, as the folder and inside the file name, and both must be the same.
  EXPECT_EQ(forge_installer_url("1.20.1-47.2.0"),
            "http://w/forge/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
  EXPECT_EQ(neoforge_metadata_url(), "http://w/neoforge/releases/net/neoforged/neoforge/maven-metadata.xml");
  EXPECT_EQ(neoforge_installer_url("20.4.237"),
            "http://w/neoforge/releases/net/neoforged/neoforge/20.4.237/neoforge-20.4.237-installer.jar");
  // Left as they are, "?" and "#" would start the query and the fragment and cut the path short.
  // They become %3F and %23 in both places, and the space becomes %20.
  EXPECT_EQ(neoforge_installer_url("1 ?#"),
            "http://w/neoforge/releases/net/neoforged/neoforge/1%20%3F%23/neoforge-1%20%3F%23-installer.jar");
  EXPECT_EQ(optifine_list_url("1.20.1"), "http://w/mirror/optifine/1.20.1");
}

}  // namespace
}  // namespace kivo
