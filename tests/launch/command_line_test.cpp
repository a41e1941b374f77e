/*
 * Checks how build_command_line turns installed versions and the user's inputs into the argument
 * list of a launch. The tests write version documents, libraries and jars into a test home, build
 * the line for an id and compare parts of it by position: the program, then the two memory options
 * from inputs(), then the version's own JVM arguments, the main class and the game arguments. A
 * wrapper shifts all of that to the right. Address splitting and library keys are checked
 * directly, without files.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "launch/launch_command.hpp"
#include "launch/launch_fixture.hpp"

namespace kivo {
namespace {

using nlohmann::json;
using test::put_jar;
using test::put_library;
using test::put_version;
using Args = std::vector<std::string>;

class CommandLine : public test::LaunchHomeTest {
 protected:
  // The two jvm_args put the version's first JVM argument at index 3, which classpath() and
  // several tests rely on. Adding or removing one here moves those positions.
  CommandLineInputs inputs(const std::string& id) {
    CommandLineInputs in;
    in.version_id = id;
    in.jvm_args = {"-Xmx2048M", "-Xms1024M"};
    in.player_name = "Steve";
    in.player_uuid = "uuid-1";
    in.access_token = "token-1";
    in.game_dir = "/games/My Instance/.minecraft";
    in.resolution_width = 925;
    in.resolution_height = 350;
    return in;
  }
  // A failed build is reported and gives an empty list, so the checks that follow should look at
  // the size before indexing, as classpath() does.
  Args line(const CommandLineInputs& in, const PlatformFacts& facts = linux_facts()) {
    auto r = build_command_line(in, facts);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or(Args{});
  }
  // The class path of a modern version whose only JVM argument is "${classpath}".
  std::string classpath(const std::string& id, const PlatformFacts& facts = linux_facts()) {
    Args a = line(inputs(id), facts);
    return a.size() > 3 ? a[3] : "";
  }
  // With "${classpath}" as the one JVM argument and no game arguments, the line is the program,
  // two options, the class path and the main class.
  static json modern(const std::string& id, json libraries, std::optional<std::string> parent = std::nullopt) {
    json doc = {{"id", id},
                {"mainClass", "net.minecraft.client.main.Main"},
                {"libraries", std::move(libraries)},
                {"arguments", {{"jvm", json::array({"${classpath}"})}, {"game", json::array()}}}};
    if (parent) doc["inheritsFrom"] = *parent;
    return doc;
  }
  static json lib(const std::string& name, const std::string& path) {
    return {{"name", name}, {"downloads", {{"artifact", {{"path", path}}}}}};
  }
  static std::string lib_file(const std::string& relative) { return path_text(libraries_dir() / relative); }
  static std::string jar(const std::string& id) { return path_text(version_jar_path(id)); }
  // Joins with ":", the Linux separator, so the result is to be compared with lines built from
  // linux_facts().
  static std::string join(const Args& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ":") + p;
    return out;
  }
};

TEST_F(CommandLine, LaterLibraryTakesTheEarlierPlaceAndLoaderRunsOnItsAncestorsJar) {
  // asm 9.3 and asm 9.6 share the key org.ow2.asm:asm. The parent's libraries come first, so asm
  // starts at place 0, the child's 9.6 replaces it there, b-1 stays second and loader.jar is added
  // at the end.
  put_version("1.20.1", modern("1.20.1", {lib("org.ow2.asm:asm:9.3", "asm-9.3.jar"), lib("a:b:1", "b-1.jar")}));
  put_version(
      "fabric-loader-1-1.20.1",
      modern("fabric-loader-1-1.20.1",
             {lib("org.ow2.asm:asm:9.6", "asm-9.6.jar"), lib("net.fabricmc:loader:1", "loader.jar")}, "1.20.1"));
  // The files must exist, because a library without its file is left out of the class path.
  for (auto p : {"asm-9.3.jar", "asm-9.6.jar", "b-1.jar", "loader.jar"}) put_library(p);
  put_jar("1.20.1");
  // The loader has no jar of its own: the game classes come from 1.20.1's, after the libraries.
  EXPECT_EQ(classpath("fabric-loader-1-1.20.1"),
            join({lib_file("asm-9.6.jar"), lib_file("b-1.jar"), lib_file("loader.jar"), jar("1.20.1")}));
  // A loader with a jar of its own uses that one alone.
  put_jar("fabric-loader-1-1.20.1");
  EXPECT_EQ(classpath("fabric-loader-1-1.20.1"), join({lib_file("asm-9.6.jar"), lib_file("b-1.jar"),
                                                       lib_file("loader.jar"), jar("fabric-loader-1-1.20.1")}));
}

TEST_F(CommandLine, ChainEndsAtMissingParentOrLoop) {
  // The parent 1.20.1 is not installed: the chain just ends there and is no error. No jar was put
  // either, so the library is the whole class path.
  put_version("child", modern("child", {lib("a:b:1", "b.jar")}, "1.20.1"));
  put_library("b.jar");
  EXPECT_EQ(classpath("child"), lib_file("b.jar"));

  // Each version of the loop is used once. Starting at ping the chain is ping, pong, and the
  // parent's libraries go first, so q.jar comes before p.jar, followed by ping's own jar.
  put_version("ping", modern("ping", {lib("p:p:1", "p.jar")}, "pong"));
  put_version("pong", modern("pong", {lib("q:q:1", "q.jar")}, "ping"));
  put_library("p.jar");
  put_library("q.jar");
  put_jar("ping");
  EXPECT_EQ(classpath("ping"), join({lib_file("q.jar"), lib_file("p.jar"), jar("ping")}));

  // Unlike a missing parent, a missing version that was asked for by name is an error.
  auto missing = build_command_line(inputs("nope"), linux_facts());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "версия nope не установлена");
  // The cut-off text is seven characters long, the final space included, which gives the column 7
  // in the message.
  test::write_bytes(version_json_path("broken"), "{\"id\": ");
  auto broken = build_command_line(inputs("broken"), linux_facts());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "EOF while parsing a value at line 1 column 7");
}

TEST_F(CommandLine, LibraryKeysFilesAndCase) {
  // Classifiers linux and win make two keys, so both jars stay, while other 1.0 and 2.0 share one
  // and the later wins. The two entries without a name also share a key, which leaves
  // noname-2.jar. x/Case.jar and x/case.jar differ in case alone, so the first is kept. Dropped as
  // well are the absent file, the natives-linux entry although its file exists, and the entry
  // whose rule asks for windows.
  put_version("v", modern("v", {
                                   lib("com.example:lib:1.0:linux", "lib-linux.jar"),
                                   lib("com.example:lib:1.0:win", "lib-win.jar"),
                                   lib("com.example:other:1.0", "other-1.jar"),
                                   lib("com.example:other:2.0", "other-2.jar"),
                                   {{"downloads", {{"artifact", {{"path", "noname-1.jar"}}}}}},
                                   {{"downloads", {{"artifact", {{"path", "noname-2.jar"}}}}}},
                                   lib("com.example:absent:1.0", "absent.jar"),
                                   lib("com.example:upper:1", "x/Case.jar"),
                                   lib("com.example:lower:1", "x/case.jar"),
                                   lib("org.lwjgl:lwjgl:3:natives-linux", "natives.jar"),
                                   {{"name", "rule:win:1"},
                                    {"rules", {{{"action", "allow"}, {"os", {{"name", "windows"}}}}}},
                                    {"downloads", {{"artifact", {{"path", "win-only.jar"}}}}}},
                               }));
  for (auto p : {"lib-linux.jar", "lib-win.jar", "other-1.jar", "other-2.jar", "noname-1.jar", "noname-2.jar",
                 "x/Case.jar", "x/case.jar", "natives.jar", "win-only.jar"})
    put_library(p);
  EXPECT_EQ(classpath("v"), join({lib_file("lib-linux.jar"), lib_file("lib-win.jar"), lib_file("other-2.jar"),
                                  lib_file("noname-2.jar"), lib_file("x/Case.jar")}));
  std::string windows = classpath("v", windows_facts());
  // Looking for ";" right before the path checks the separator and the rule together.
  EXPECT_NE(windows.find(";" + lib_file("win-only.jar")), std::string::npos) << windows;
  EXPECT_EQ(windows.find(':' + lib_file("lib-win.jar")), std::string::npos) << "Windows joins with ';'";
}

TEST_F(CommandLine, OptiFineTakesItsOwnJarThenItsAncestors) {
  put_version("1.20.1", modern("1.20.1", json::array()));
  put_version("1.20.1-OptiFine_HD_U_I6", modern("1.20.1-OptiFine_HD_U_I6", json::array(), "1.20.1"));
  put_jar("1.20.1");
  put_jar("1.20.1-OptiFine_HD_U_I6");
  // An OptiFine version gets its own jar and then its ancestor's, whereas the loader in the first
  // test runs on its own jar alone once it has one. The name is matched with its case, as the
  // lowercase form below shows.
  EXPECT_EQ(classpath("1.20.1-OptiFine_HD_U_I6"), join({jar("1.20.1-OptiFine_HD_U_I6"), jar("1.20.1")}));
  EXPECT_TRUE(is_optifine_version("1.20.1-OptiFine_HD_U_I6"));
  EXPECT_FALSE(is_optifine_version("1.20.1-optifine_HD"));
}

TEST_F(CommandLine, LibraryFolderAndSeparatorForModulePaths) {
  json doc = modern("forge", json::array());
  // One argument holds two paths with the separator between them, so filling must work several
  // times within a text.
  doc["arguments"]["jvm"] = {"-p", "${library_directory}/a.jar${classpath_separator}${library_directory}/b.jar",
                             "-DlibraryDirectory=${library_directory}"};
  put_version("forge", doc);
  const std::string libs = path_text(libraries_dir());
  Args linux_line = line(inputs("forge"), linux_facts());
  Args windows_line = line(inputs("forge"), windows_facts());
  // Skips the program and the two memory options; the three JVM arguments of the document follow
  // at 3 to 5.
  EXPECT_EQ(Args(linux_line.begin() + 3, linux_line.begin() + 6),
            (Args{"-p", libs + "/a.jar:" + libs + "/b.jar", "-DlibraryDirectory=" + libs}));
  // Windows changes the separator to ";" but not the slashes inside the paths.
  EXPECT_EQ(windows_line[4], libs + "/a.jar;" + libs + "/b.jar");
}

TEST_F(CommandLine, ModernAndLegacyForms) {
  // "arguments": null makes the chain modern: no library path or class path of the launcher's own.
  json nulls = {{"id", "n"}, {"arguments", nullptr}, {"mainClass", "M"}};
  put_version("n", nulls);
  EXPECT_EQ(line(inputs("n")), (Args{"java", "-Xmx2048M", "-Xms1024M", "M"}));

  // No mainClass is given, so DEFAULT_MAIN_CLASS is used, and ${clientid} stays as text because
  // the legacy form keeps unknown names.
  json legacy = {{"id", "old"},
                 {"minecraftArguments", "--username ${auth_player_name} --gameDir ${game_directory} --x ${clientid}"}};
  put_version("old", legacy);
  put_jar("old");
  CommandLineInputs in = inputs("old");
  // The folder has a space and backslashes and must still arrive as one unchanged argument. That
  // needs the legacy text to be split before the values go in; the other way round the space would
  // cut it and the backslashes would be lost.
  in.game_dir = R"(D:\Games\My Instance\.minecraft)";
  EXPECT_EQ(line(in), (Args{"java", "-Xmx2048M", "-Xms1024M", "-Djava.library.path=" + path_text(natives_dir("old")),
                            "-cp", jar("old"), std::string(DEFAULT_MAIN_CLASS), "--username", "Steve", "--gameDir",
                            R"(D:\Games\My Instance\.minecraft)", "--x", "${clientid}"}));
}

TEST_F(CommandLine, PlaceholderValues) {
  json doc = modern("p", json::array());
  json jvm = json::array();
  // Makes one argument of the form name=${name} for each known placeholder, so the expected list
  // has to follow the order of LAUNCH_PLACEHOLDERS. A name added there fails the size check until
  // it gets a line below.
  for (auto name : LAUNCH_PLACEHOLDERS) jvm.push_back(std::string(name) + "=${" + std::string(name) + "}");
  doc["arguments"]["jvm"] = jvm;
  doc["assetIndex"] = {{"id", "5"}};
  doc["type"] = "snapshot";
  put_version("p", doc);
  CommandLineInputs in = inputs("p");
  in.java_program = "/opt/jre/bin/java";
  // A negative width is passed through as -5, not clamped or left out.
  in.resolution_width = -5;
  Args a = line(in);
  const std::string assets = path_text(assets_dir());
  Args expected = {"auth_player_name=Steve",
                   "version_name=p",
                   "game_directory=/games/My Instance/.minecraft",
                   "assets_root=" + assets,
                   "assets_index_name=5",
                   "game_assets=" + assets,
                   "auth_uuid=uuid-1",
                   "auth_access_token=token-1",
                   "auth_session=token-1",
                   "auth_xuid=",
                   "user_type=legacy",
                   "user_properties={}",
                   "version_type=snapshot",
                   "client_id=token-1",
                   "clientversionid=p",
                   "natives_directory=" + path_text(natives_dir("p")),
                   "classpath=",
                   "classpath_separator=:",
                   "library_directory=" + path_text(libraries_dir()),
                   "launcher_name=kivo launcher",
                   "launcher_version=1.0.1",
                   "resolution_width=-5",
                   "resolution_height=350",
                   "java=/opt/jre/bin/java"};
  // Program and two options, the 24 placeholders, then the main class: 28 in all. Checked with
  // ASSERT because the ranges below depend on it. The classpath value is empty since no library or
  // jar was put.
  ASSERT_EQ(a.size(), 3 + expected.size() + 1);
  EXPECT_EQ(a[0], "/opt/jre/bin/java");
  EXPECT_EQ(Args(a.begin() + 3, a.end() - 1), expected);
  // Without an asset index or a type: "legacy" and "release".
  put_version("bare", {{"id", "bare"}, {"arguments", {{"jvm", {"${assets_index_name} ${version_type}"}}}}});
  // The filled text contains a space yet stays one argument: modern arguments are not split again.
  EXPECT_EQ(line(inputs("bare"))[3], "legacy release");
}

TEST(ServerAddress, Splitting) {
  struct Case {
    const char* address;
    const char* host;
    std::optional<std::string> port;
  };
  // Without brackets the last colon splits if only digits, or nothing, follow: "a:b:7" gives "a:b"
  // and "7", while "host:12a" stays whole. An empty host is not split off, so ":25565" stays whole
  // as well. "host:" has an empty port, which differs from no port. After a closing bracket the
  // port is taken unchecked, "ab" included, and a tail without a colon is dropped. An unclosed
  // bracket keeps the whole text as host.
  const Case cases[] = {
      {"lobby:25565", "lobby", "25565"},
      {"[::1]:25565", "::1", "25565"},
      {"[::1]", "::1", std::nullopt},
      {"[::1]x", "::1", std::nullopt},
      {"[::1]:ab", "::1", "ab"},
      {"[::1", "[::1", std::nullopt},
      {"host:", "host", ""},
      {":25565", ":25565", std::nullopt},
      {"a:b:7", "a:b", "7"},
      {"host:12a", "host:12a", std::nullopt},
      {"host", "host", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_server_address(c.address), (ServerAddress{c.host, c.port})) << c.address;
  }
}

TEST_F(CommandLine, QuickPlayWrapperAndJava) {
  put_version("q", modern("q", json::array()));
  // Returns what follows the main class, so it needs a version made by modern(), whose main class
  // it searches for.
  auto tail = [&](const CommandLineInputs& in) {
    Args a = line(in);
    auto main = std::find(a.begin(), a.end(), "net.minecraft.client.main.Main");
    return Args(main + 1, a.end());
  };
  CommandLineInputs in = inputs("q");
  in.quick_play_kind = "server";
  // The spaces around the value are trimmed before the address is split.
  in.quick_play_value = "  lobby:25565 ";
  EXPECT_EQ(tail(in), (Args{"--server", "lobby", "--port", "25565"}));
  in.quick_play_value = "host:";
  // An empty port leaves out --port instead of passing an empty value.
  EXPECT_EQ(tail(in), (Args{"--server", "host"}));

  in.quick_play_kind = "world";
  in.quick_play_value = "My World";
  // A world and a server address are not exclusive: both options appear, the server first.
  in.server_address = "hub";
  EXPECT_EQ(tail(in), (Args{"--server", "hub", "--quickPlaySingleplayer", "My World"}));
  in.quick_play_kind = "";
  // With an empty kind the value "My World", still set, is ignored.
  EXPECT_EQ(tail(in), (Args{"--server", "hub"}));

  json own_server = modern("s", json::array());
  // A --server that the version brings itself wins, and no second one is added from the quick play
  // value.
  own_server["arguments"]["game"] = {"--server", "fixed"};
  put_version("s", own_server);
  CommandLineInputs s = inputs("s");
  s.quick_play_kind = "server";
  s.quick_play_value = "other:1";
  EXPECT_EQ(tail(s), (Args{"--server", "fixed"}));

  CommandLineInputs w = inputs("q");
  // A wrapper of blanks counts as none, so the program stays first.
  w.wrapper = "  ";
  EXPECT_EQ(line(w)[0], "java");
  // Captures w by reference, so each call sees the wrapper and program set just before it.
  auto head = [&](std::size_t n) {
    Args a = line(w);
    return Args(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(n, a.size())));
  };
  w.wrapper = "gamemoderun";
  EXPECT_EQ(head(2), (Args{"gamemoderun", "java"}));
  // The wrapper is split like typed arguments: the quotes keep 'a b' together and the outer spaces
  // vanish. Its parts all stand before the Java program.
  w.wrapper = " prime-run 'a b' ";
  w.java_program = "/jre/bin/java";
  EXPECT_EQ(head(3), (Args{"prime-run", "a b", "/jre/bin/java"}));
}

// The third part, the version, is dropped so that two versions of a library share a key. A fourth
// part is kept to tell classifiers apart, a fifth is ignored, and names with fewer than three
// parts are returned as they are.
TEST(LibraryKey, Parts) {
  EXPECT_EQ(library_key("a"), "a");
  EXPECT_EQ(library_key(""), "");
  EXPECT_EQ(library_key("g:a"), "g:a");
  EXPECT_EQ(library_key("g:a:1"), "g:a");
  EXPECT_EQ(library_key("g:a:1:natives-linux"), "g:a:natives-linux");
  EXPECT_EQ(library_key("g:a:1:c:extra"), "g:a:c");
}

}  // namespace
}  // namespace kivo
