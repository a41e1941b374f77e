// Reading installer jars zipped from the real installer data: the profile, the version
// JSON it carries, and the errors of jars that lack them.
#include <string>

#include <gtest/gtest.h>

#include "install/installer_profile.hpp"
#include "install_fixture.hpp"
#include "support/fake_loaders.hpp"
#include "support/temp_dir.hpp"

namespace kivo {
namespace {

using nlohmann::json;
using test::FakeLoaders;
using test::NeoForgeShape;

// Writes installer archives to a temporary folder, opens them with open_installer_jar and checks
// the parsed profile, the version document that neoforge_version_json finds through it, and the
// error texts. The jar helper turns bytes into a numbered file, because the reader takes a path
// and a second jar in one test must not overwrite the first. Opening and finding the document are
// separate steps that can fail separately, so most tests assert the first before they try the
// second.
class InstallerJars : public ::testing::Test {
 protected:
  std::filesystem::path jar(const std::string& bytes) {
    auto path = dir / ("installer" + std::to_string(++count) + ".jar");
    test::write_bytes(path, bytes);
    return path;
  }

  test::TempDir dir;
  int count = 0;
  test::FakeWorld world{"http://w", {.asset_objects = 10}};
  // Built from world, so it must stay declared after it: members are constructed in the order of
  // their declaration.
  FakeLoaders loaders{world};
};

TEST_F(InstallerJars, LegacyForgeCarriesItsVersionDocument) {
  auto installer = open_installer_jar(jar(loaders.legacy_forge_installer()));
  ASSERT_TRUE(installer) << installer.error();
  const json* info = json_member(installer->profile, "versionInfo");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ((*info)["id"], "1.7.10-Forge10.13.4.1614-1.7.10");
  EXPECT_EQ((*info)["inheritsFrom"], "1.7.10");
  EXPECT_EQ((*info)["mainClass"], "net.minecraft.launchwrapper.Launch");
  EXPECT_EQ((*info)["libraries"][0]["url"], "http://w/forge/") << "the fixture's addresses point at the world";
}

TEST_F(InstallerJars, ModernForgeNamesItsDocumentOnlyByPath) {
  auto installer = open_installer_jar(jar(loaders.modern_forge_installer()));
  ASSERT_TRUE(installer) << installer.error();
  // The profile holds only a path under "json", so there is no embedded document to return.
  EXPECT_EQ(json_member(installer->profile, "versionInfo"), nullptr);
  EXPECT_EQ(installer->profile["json"], "/version.json");
  EXPECT_EQ(installer->profile["minecraft"], "1.20.1");
  // The document sits in the jar, but neither loader reads it under that name.
  EXPECT_FALSE(neoforge_version_json(*installer));
  // This is the general error and not the one about a missing entry, which shows that the "json"
  // path was not followed.
  EXPECT_EQ(neoforge_version_json(*installer).error(), "не удалось найти versionInfo/install_profile.json NeoForge");
}

TEST_F(InstallerJars, NeoForgeVersionDocumentByShape) {
  struct Case {
    NeoForgeShape shape;
    std::string error;  // empty: the document is found
  };
  // The last two shapes fail differently. One names an entry that the archive does not hold, so
  // the text gives the entry and the reader's reason; the other offers neither member to follow.
  const Case cases[] = {
      {NeoForgeShape::version_info, ""},
      {NeoForgeShape::version_json_entry, ""},
      {NeoForgeShape::version_json_gone, "нет файла version.json в установщике: specified file not found in archive"},
      {NeoForgeShape::published, "не удалось найти versionInfo/install_profile.json NeoForge"},
  };
  for (const Case& c : cases) {
    auto installer = open_installer_jar(jar(loaders.neoforge_installer_for("20.4.237", "1.20.1", c.shape)));
    // The jar opens for each shape, even those that fail below, so the error belongs to the search
    // for the document.
    ASSERT_TRUE(installer) << installer.error();
    auto doc = neoforge_version_json(*installer);
    if (c.error.empty()) {
      ASSERT_TRUE(doc) << doc.error();
      EXPECT_EQ((*doc)["id"], "neoforge-20.4.237");
      EXPECT_EQ((*doc)["inheritsFrom"], "1.20.1");
      EXPECT_EQ((*doc)["mainClass"], "cpw.mods.bootstraplauncher.BootstrapLauncher");
    } else {
      ASSERT_FALSE(doc);
      EXPECT_EQ(doc.error(), c.error);
    }
  }
}

TEST_F(InstallerJars, NeoForgeMembersOfOtherTypes) {
  auto with_profile = [&](const json& profile, const test::ZipEntries& extra = {}) {
    auto installer = open_installer_jar(jar(test::installer_jar(profile, extra)));
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // lambda that returns a result.
    EXPECT_TRUE(installer) << installer.error();
    return neoforge_version_json(*installer);
  };
  // A versionInfo that is no object gives way to versionJson, whose value of any other
  // type is the document itself.
  EXPECT_EQ(with_profile(json{{"versionInfo", "x"}, {"versionJson", {{"id", "inline"}}}}), (json{{"id", "inline"}}));
  EXPECT_EQ(with_profile(json{{"versionJson", json::array({1})}}), json::array({1}));
  EXPECT_EQ(with_profile(json{{"versionInfo", 5}}).error(),
            "не удалось найти versionInfo/install_profile.json NeoForge");
  // A profile that is an array has no members at all and ends in the same error as one without the
  // two keys.
  EXPECT_EQ(with_profile(json::array({1})).error(), "не удалось найти versionInfo/install_profile.json NeoForge");
  // The named entry is read under exactly that name and must hold JSON.
  EXPECT_EQ(with_profile(json{{"versionJson", "v/doc.json"}}, {{"v/doc.json", "{\"id\": \"v\"}"}}),
            (json{{"id", "v"}}));
  // The text stops after the colon, so the entry is found but its JSON ends early. The parser's
  // own message comes through, and only its start is compared.
  auto broken = with_profile(json{{"versionJson", "doc.json"}}, {{"doc.json", "{\"id\": "}});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("EOF while parsing")) << broken.error();
}

TEST_F(InstallerJars, GameVersionCheck) {
  // A profile is refused only if "minecraft" is a text that differs from the wanted version. The
  // comparison is exact, so the trailing space in "1.20.1 " is enough to refuse it.
  EXPECT_TRUE(neoforge_profile_accepts(json{{"minecraft", "1.20.1"}}, "1.20.1"));
  EXPECT_FALSE(neoforge_profile_accepts(json{{"minecraft", "1.20.2"}}, "1.20.1"));
  EXPECT_FALSE(neoforge_profile_accepts(json{{"minecraft", "1.20.1 "}}, "1.20.1"));
  EXPECT_TRUE(neoforge_profile_accepts(json{{"minecraft", 1}}, "1.20.1")) << "no text: accepted";
  EXPECT_TRUE(neoforge_profile_accepts(json::object(), "1.20.1"));
  EXPECT_TRUE(neoforge_profile_accepts(json::array(), "1.20.1"));
}

TEST_F(InstallerJars, BrokenInstallersFailWithTheReadersTexts) {
  struct Case {
    std::string bytes;
    std::string error_start;
  };
  // Each case gets one stage further than a plain non-archive: a zip without the profile, a
  // profile with a trailing comma, and one with the byte FF, which UTF-8 never uses.
  const Case cases[] = {
      {"not a zip archive at all", "invalid Zip archive"},
      {test::zip_bytes({{"other.json", "{}"}}),
       "нет файла install_profile.json в установщике: specified file not found in archive"},
      {test::zip_bytes({{"install_profile.json", "{\"spec\": 1,}"}}), "syntax error while parsing object key"},
      {test::zip_bytes({{"install_profile.json", "{\"a\": \"\xff\"}"}}), "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    auto installer = open_installer_jar(jar(c.bytes));
    ASSERT_FALSE(installer) << c.error_start;
    EXPECT_TRUE(installer.error().starts_with(c.error_start)) << installer.error();
  }
  // No file was written under this name, so the system's text for error 2 comes back, compared
  // here in full.
  auto missing = open_installer_jar(dir / "gone.jar");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kivo
