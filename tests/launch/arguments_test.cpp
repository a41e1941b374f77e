/*
 * Checks how launch arguments are made from text: placeholders are filled in, rules decide whether
 * an entry applies, a version's argument list is expanded with both, and typed text is split into
 * arguments. Most checks are tables whose rows print their input on failure. steve() supplies the
 * values for the placeholder and expansion tests. The system is passed in as windows_facts() or
 * linux_facts(), so both outcomes are checked on whichever machine runs the tests.
 */
#include <gtest/gtest.h>

#include "launch/launch_arguments.hpp"

namespace kivo {
namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

// auth_xuid is present but empty and clientid is absent on purpose: the table below needs a known
// name with no value next to an unknown one.
PlaceholderMap steve() {
  return {{"auth_player_name", "Steve"}, {"version_name", "1.20.1"},  {"auth_xuid", ""},
          {"user_properties", "{}"},     {"auth_uuid", "u-1"},        {"version_type", "release"},
          {"resolution_width", "925"},   {"resolution_height", "350"}};
}

TEST(Placeholders, ModernAndLegacyFilling) {
  struct Case {
    const char* text;
    const char* modern;
    const char* legacy;
  };
  // The two forms differ on unknown names: modern replaces them with nothing, legacy leaves the
  // text as written. A known empty value gives "" in both. "${}", a missing "}" and a "$" without
  // a brace are kept by both. In "${a${auth_player_name}}" the unknown name is
  // "a${auth_player_name", so modern drops everything up to the first "}" and the second one
  // remains.
  const Case cases[] = {
      {"${auth_player_name}", "Steve", "Steve"},
      {"x${version_name}y", "x1.20.1y", "x1.20.1y"},
      {"${clientid}", "", "${clientid}"},
      {"${auth_xuid}", "", ""},
      {"$auth_player_name", "$auth_player_name", "$auth_player_name"},
      {"${}", "${}", "${}"},
      {"${}${auth_player_name}", "${}Steve", "${}Steve"},
      {"${user_properties}", "{}", "{}"},
      {"${auth_uuid}${version_type}", "u-1release", "u-1release"},
      {"${auth_player_name", "${auth_player_name", "${auth_player_name"},
      // The name runs to the first "}", so "${a${b}" names "a${b".
      {"${a${auth_player_name}}", "}", "${a${auth_player_name}}"},
      {"--name=${auth_player_name}!", "--name=Steve!", "--name=Steve!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substitute_placeholders(c.text, steve()), c.modern) << c.text;
    EXPECT_EQ(substitute_legacy_placeholders(c.text, steve()), c.legacy) << c.text;
  }
  // Inserted values are not scanned again.
  PlaceholderMap nested{{"a", "${b}"}, {"b", "no"}};
  EXPECT_EQ(substitute_placeholders("${a}", nested), "${b}");
}

TEST(ArgumentRules, TableForBothSystems) {
  struct Case {
    const char* rules;
    bool windows;
    bool linux;
  };
  // One rule must match in all its conditions, and a later disallow takes back an earlier allow: a
  // plain allow followed by a disallow for windows leaves linux. has_custom_resolution counts as
  // on, so asking for false fails. is_demo_user fails whichever value is asked, and it also fails
  // a rule that names has_custom_resolution beside it. The action is compared with its case, so
  // "Allow" does not allow.
  const Case cases[] = {
      {R"([{"action":"allow","os":{"name":"osx"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"windows"}}])", true, false},
      {R"([{"action":"allow","os":{"name":"linux"}}])", false, true},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", true, true},
      {R"([{"action":"allow","os":{"name":"windows","arch":"x86"}}])", false, false},
      {R"([{"action":"allow","os":{"name":"windows","version":"^10\\."}}])", true, false},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":false}}])", false, false},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", false, false},
      {R"([{"action":"allow","features":{"is_demo_user":false}}])", false, false},
      {R"([{"action":"allow","features":{"has_custom_resolution":true,"is_quick_play_multiplayer":true}}])", false,
       false},
      {R"([{"action":"allow","features":{}}])", true, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}])", false, true},
      {R"([{"action":"disallow"}])", false, false},
      // Not an object, or empty: allows; no action: "allow".
      {R"(["x"])", true, true},
      {R"([{}])", true, true},
      {R"([{"os":{"name":"linux"}}])", false, true},
      {R"([{"action":"Allow"}])", false, false},
  };
  for (const auto& c : cases) {
    json rules = json::parse(c.rules);
    EXPECT_EQ(argument_rules_allow(rules, windows_facts()), c.windows) << "windows: " << c.rules;
    EXPECT_EQ(argument_rules_allow(rules, linux_facts()), c.linux) << "linux: " << c.rules;
  }
}

TEST(VersionArguments, EntriesAndValues) {
  // An empty rules array drops its entry, while rules that are not an array are ignored and the
  // value is kept. Inside a value array the 5 is skipped and its neighbours stay; a value of 7
  // adds nothing, nor do the bare 12, null and nested array.
  json list = json::parse(R"([
    "--username", "${auth_player_name}",
    {"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],
     "value":["--width","${resolution_width}","--height","${resolution_height}"]},
    {"rules":[{"action":"allow","features":{"is_demo_user":true}}], "value":"--demo"},
    {"rules":[], "value":"--empty-rules"},
    {"rules":{"action":"disallow"}, "value":"--rules-object"},
    {"value":["a", 5, "b"]},
    {"value": 7},
    {"rules":[{"action":"allow","os":{"name":"windows"}}], "value":"-Dwin"},
    {"rules":[{"action":"allow","os":{"name":"linux"}}], "value":"-Dlinux"},
    12, null, ["nested"]
  ])");
  EXPECT_EQ(expand_version_arguments(list, steve(), windows_facts()),
            (Args{"--username", "Steve", "--width", "925", "--height", "350", "--rules-object", "a", "b", "-Dwin"}));
  EXPECT_EQ(expand_version_arguments(list, steve(), linux_facts()),
            (Args{"--username", "Steve", "--width", "925", "--height", "350", "--rules-object", "a", "b", "-Dlinux"}));
  // Anything but an array at the top gives no arguments, even a plain string.
  EXPECT_TRUE(expand_version_arguments(json::object({{"a", "b"}}), steve()).empty());
  EXPECT_TRUE(expand_version_arguments(json("--x"), steve()).empty());
}

TEST(SplitArguments, QuotesEscapesAndWhiteSpace) {
  struct Case {
    std::string text;
    Args args;
  };
  // Outside quotes a backslash takes the next character literally, so D:\Games\java.exe loses its
  // backslashes. Single quotes keep them. In double quotes a backslash acts before a quote or
  // another backslash, so \n there stays two characters. A doubled quote inside quotes is one
  // quote character. An unclosed quote runs to the end of the text, and a lone quote or a lone
  // backslash after a space still makes an empty argument.
  const Case cases[] = {
      {"-Xmx4G   -XX:+UseG1GC", {"-Xmx4G", "-XX:+UseG1GC"}},
      {"a\u00A0b", {"a", "b"}},
      {"a\u3000b\u2028c\td", {"a", "b", "c", "d"}},
      {R"(-Dpath="D:\My Games\x")", {R"(-Dpath=D:\My Games\x)"}},
      {R"(D:\Games\java.exe)", {"D:Gamesjava.exe"}},
      {R"('D:\Games\java.exe')", {R"(D:\Games\java.exe)"}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"(")", {""}},
      {R"(a \)", {"a", ""}},
      {R"(abc\)", {"abc"}},
      {R"("say ""hi""")", {R"(say "hi")"}},
      {R"('it''s')", {"it's"}},
      {R"(it\'s)", {"it's"}},
      {R"("a\"b")", {R"(a"b)"}},
      {R"("a\\b")", {R"(a\b)"}},
      {R"("a\nb")", {R"(a\nb)"}},
      {R"("a\)", {R"(a\)"}},
      {R"(a"b c)", {"ab c"}},
      {R"(x"y z"w)", {"xy zw"}},
      {R"('a"b' "c'd")", {R"(a"b)", "c'd"}},
      {R"(\ lead)", {" lead"}},
      {"   ", {}},
      {"", {}},
      {"Привет  мир", {"Привет", "мир"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_arguments(c.text), c.args) << c.text;
}

}  // namespace
}  // namespace kivo
