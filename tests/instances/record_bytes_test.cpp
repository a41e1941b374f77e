// The exact bytes each record of the instances module is written as: key order, the
// compact and the pretty layout, escapes, non-ASCII kept, edge numbers, and broken
// UTF-8 written as U+FFFD.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "instances/content.hpp"
#include "instances/files.hpp"
#include "instances/instance.hpp"
#include "instances/instance_commands.hpp"
#include "instances/logs.hpp"
#include "instances/server_commands.hpp"
#include "support/record_texts.hpp"

using namespace kivo;

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kUMax = std::numeric_limits<std::uint64_t>::max();

// A text that needs every kind of escape, and what it is written as.
const std::string kTricky = "Мир \"2\"\\ /\b\f\n\r\t\x01\x1f\x7f é 😀 \u2028";
const std::string kTrickyJson = R"("Мир \"2\"\\ /\b\f\n\r\t\u0001\u001f)"
                                "\x7f"
                                R"( é 😀 )"
                                "\u2028\"";
const std::string& kBroken = test::kBrokenUtf8;
const std::string& kBrokenRead = test::kBrokenUtf8Read;
// Quotes are put around the text with no escaping, so this holds as long as the replacement text
// contains nothing that JSON must escape.
const std::string kBrokenJson = "\"" + kBrokenRead + "\"";

// One row of a table: the label shown on failure, the record, and the exact compact text it must
// become.
template <class R>
struct Case {
  const char* what;
  R value;
  std::string bytes;
};

// Each value is written as the bytes given, and the bytes read back by the same table
// as the value (a value with broken UTF-8: as what its bytes say).
template <class R>
void expect_bytes(const std::vector<Case<R>>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_text(c.value), c.bytes) << c.what;
    auto back = json::from_text<R>(c.bytes);
    // A failed ASSERT returns from this helper alone: the rows left in the list are skipped, but
    // the calling test goes on with its next statement.
    ASSERT_TRUE(back) << c.what << ": " << back.error();
    // Finding the replacement text in the expected bytes marks a row whose value held broken
    // UTF-8. What is read back then holds U+FFFD and cannot equal the original, so it is written a
    // second time and must give the same bytes.
    if (c.bytes.find(kBrokenRead) == std::string::npos) {
      EXPECT_EQ(*back, c.value) << c.what;
    } else {
      EXPECT_EQ(json::to_text(*back), c.bytes) << c.what;
    }
  }
}

// Puts the text in both name and post_exit_command, so escaping is checked inside the record and
// in its last field, where the closing brace follows. The two times take the ends of the signed
// 64-bit range; fields not set here keep the values of default_instance().
Instance tricky_instance(const std::string& text) {
  Instance in = default_instance();
  in.id = "moy-mir";
  in.name = text;
  in.notes = "é";
  in.created_at = kMin;
  in.last_played_at = kMax;
  in.ram_mb = 4096;
  in.resolution_w = -1;
  in.post_exit_command = text;
  return in;
}

// text_json must bring its own quotes, as kTrickyJson and kBrokenJson do, since it is pasted in as
// it is. The other values repeat by hand what tricky_instance() sets and what default_instance()
// leaves, such as "vanilla" and "grass", so a change to either function has to be made here too.
std::string tricky_instance_json(const std::string& text_json) {
  return R"({"id":"moy-mir","name":)" + text_json +
         R"(,"mc_version":"","loader":"vanilla","group":"","icon":"grass","notes":"é",)"
         R"("created_at":-9223372036854775808,"last_played_at":9223372036854775807,"playtime_seconds":0,)"
         R"("ram_mb":4096,"java_path":"","java_args":"","resolution_w":-1,"resolution_h":0,"account_username":"",)"
         R"("server_address":"","pre_launch_command":"","post_exit_command":)" +
         text_json + "}";
}

}  // namespace

TEST(RecordBytes, Instance) {
  expect_bytes<Instance>({
      {"defaults", default_instance(),
       R"({"id":"","name":"Новый инстанс","mc_version":"","loader":"vanilla","group":"","icon":"grass","notes":"",)"
       R"("created_at":0,"last_played_at":0,"playtime_seconds":0,"ram_mb":0,"java_path":"","java_args":"",)"
       R"("resolution_w":0,"resolution_h":0,"account_username":"","server_address":"","pre_launch_command":"",)"
       R"("post_exit_command":""})"},
      {"escapes and edge numbers", tricky_instance(kTricky), tricky_instance_json(kTrickyJson)},
      {"broken UTF-8", tricky_instance(kBroken), tricky_instance_json(kBrokenJson)},
  });
  for (const auto& text : {kTricky, kBroken}) {
    const Instance in = tricky_instance(text);
    // The named writer must give the same compact bytes as the general one, so the table above
    // covers it as well.
    EXPECT_EQ(serialize_instance(in), json::to_text(in));
    Instance back = in;
    // Reading turns broken UTF-8 into U+FFFD, so the expected record gets the replaced text in the
    // two fields that held it; kTricky comes back unchanged.
    if (text == kBroken) back.name = back.post_exit_command = kBrokenRead;
    auto pretty = parse_instance_json(serialize_instance_pretty(in));
    ASSERT_TRUE(pretty) << pretty.error();
    EXPECT_EQ(*pretty, back);
  }
}

TEST(RecordBytes, InstanceFileIsPrettyWithTwoSpaces) {
  // Two spaces of indent, one space after the colon, and no newline after the last brace. Escapes
  // are spelled as in the compact form, which is why kTrickyJson fits both layouts.
  EXPECT_EQ(serialize_instance_pretty(tricky_instance(kTricky)),
            "{\n"
            "  \"id\": \"moy-mir\",\n"
            "  \"name\": " +
                kTrickyJson +
                ",\n"
                "  \"mc_version\": \"\",\n"
                "  \"loader\": \"vanilla\",\n"
                "  \"group\": \"\",\n"
                "  \"icon\": \"grass\",\n"
                "  \"notes\": \"é\",\n"
                "  \"created_at\": -9223372036854775808,\n"
                "  \"last_played_at\": 9223372036854775807,\n"
                "  \"playtime_seconds\": 0,\n"
                "  \"ram_mb\": 4096,\n"
                "  \"java_path\": \"\",\n"
                "  \"java_args\": \"\",\n"
                "  \"resolution_w\": -1,\n"
                "  \"resolution_h\": 0,\n"
                "  \"account_username\": \"\",\n"
                "  \"server_address\": \"\",\n"
                "  \"pre_launch_command\": \"\",\n"
                "  \"post_exit_command\": " +
                kTrickyJson + "\n}");
}

TEST(RecordBytes, FileEntryAndContent) {
  // 18446744073709551615 is 2^64 - 1, so size_bytes has to be written and read as unsigned:
  // through a signed 64-bit number it would turn into -1. modified_at is signed and goes down to
  // the smallest value.
  expect_bytes<InstanceFileEntry>({
      {"empty", {}, R"({"name":"","path":"","is_dir":false,"size_bytes":0,"modified_at":0,"extension":""})"},
      {"edge numbers",
       {"Моды", "a/Моды", true, kUMax, kMin, "jar"},
       R"({"name":"Моды","path":"a/Моды","is_dir":true,"size_bytes":18446744073709551615,)"
       R"("modified_at":-9223372036854775808,"extension":"jar"})"},
      {"escapes",
       {kTricky, kBroken, false, 1, kMax, "é"},
       R"({"name":)" + kTrickyJson + R"(,"path":)" + kBrokenJson +
           R"(,"is_dir":false,"size_bytes":1,"modified_at":9223372036854775807,"extension":"é"})"},
  });
  // size_bytes and truncated are plain data to the writer: kUMax beside the short kTricky shows
  // that the size is not compared with the text, and truncated set to true does not shorten it.
  expect_bytes<InstanceFileContent>({
      {"empty", {}, R"({"path":"","content":"","size_bytes":0,"modified_at":0,"truncated":false})"},
      {"text",
       {"config/options.txt", kTricky, kUMax, kMin, true},
       R"({"path":"config/options.txt","content":)" + kTrickyJson +
           R"(,"size_bytes":18446744073709551615,"modified_at":-9223372036854775808,"truncated":true})"},
      {"broken",
       {kBroken, kBroken, 3, -1, false},
       R"({"path":)" + kBrokenJson + R"(,"content":)" + kBrokenJson +
           R"(,"size_bytes":3,"modified_at":-1,"truncated":false})"},
  });
}

TEST(RecordBytes, LogEntry) {
  // One field with broken UTF-8 sends the whole row through the second check of expect_bytes, so
  // the tricky name beside it is compared as rewritten text.
  expect_bytes<InstanceLogEntry>({
      {"empty", {}, R"({"name":"","path":"","size_bytes":0,"modified_at":0})"},
      {"edge numbers",
       {"latest.log", "logs/latest.log", kUMax, kMin},
       R"({"name":"latest.log","path":"logs/latest.log","size_bytes":18446744073709551615,)"
       R"("modified_at":-9223372036854775808})"},
      {"escapes",
       {kTricky, kBroken, 0, kMax},
       R"({"name":)" + kTrickyJson + R"(,"path":)" + kBrokenJson +
           R"(,"size_bytes":0,"modified_at":9223372036854775807})"},
  });
}

TEST(RecordBytes, Content) {
  // Two of the four lists stay unset and must still be written as [], not left out. The kind is a
  // field of the entry itself and is repeated in the output, although the list it stands in
  // already tells it.
  InstanceContent full;
  full.mods = {{"Мод", "Мод.jar.disabled", "mods", false, kUMax, kMin}, {kTricky, kBroken, "mods", true, 0, kMax}};
  full.worlds = {{"Мир", "Мир", "worlds", true, 7, 1}};
  expect_bytes<InstanceContent>({
      {"empty", {}, R"({"mods":[],"resourcepacks":[],"shaderpacks":[],"worlds":[]})"},
      {"full", full,
       R"({"mods":[{"name":"Мод","filename":"Мод.jar.disabled","kind":"mods","enabled":false,)"
       R"("size_bytes":18446744073709551615,"modified_at":-9223372036854775808},{"name":)" +
           kTrickyJson + R"(,"filename":)" + kBrokenJson +
           R"(,"kind":"mods","enabled":true,"size_bytes":0,"modified_at":9223372036854775807}],)"
           R"("resourcepacks":[],"shaderpacks":[],"worlds":[{"name":"Мир","filename":"Мир","kind":"worlds",)"
           R"("enabled":true,"size_bytes":7,"modified_at":1}]})"},
  });
}

TEST(RecordBytes, ServerList) {
  // The list is the root of the document, so no entries give [] and not null or an object.
  expect_bytes<std::vector<ServerListEntry>>({
      {"empty", {}, "[]"},
      {"two",
       {{"Сервер", "play.example.org:25565", "iVBORw0KGgo="}, {kTricky, "", ""}},
       R"([{"name":"Сервер","address":"play.example.org:25565","icon":"iVBORw0KGgo="},{"name":)" + kTrickyJson +
           R"(,"address":"","icon":""}])"},
  });
  // A single entry has the same bytes alone as inside a list; the list writer adds the brackets.
  EXPECT_EQ(reply_json(ServerListEntry{"Сервер", "a", ""}), R"({"name":"Сервер","address":"a","icon":""})");
  EXPECT_EQ(serialize_server_list({{"Сервер", "a", ""}}), R"([{"name":"Сервер","address":"a","icon":""}])");
}

TEST(RecordBytes, Bootstrap) {
  // The outer keys are camelCase, such as installedVersions and ramMb, while the instances inside
  // keep their snake_case keys.
  BootstrapPayload p;
  p.config.custom_name = kTricky;
  p.instances = {default_instance(), tricky_instance(kTricky)};
  p.installed_versions = {"1.20.1", kBroken};
  p.release_versions = {"1.21", "1.20.6"};
  p.ram_mb = kUMax;
  // The config part is built with serialize_config itself, so this pins where the config stands
  // and not its bytes; the second instance is spelled out in full. launcherVersion is not set on
  // p, so a new launcher version means changing 1.0.1 in both expected texts.
  EXPECT_EQ(serialize_bootstrap(p), R"({"config":)" + serialize_config(p.config) + R"(,"instances":[)" +
                                        serialize_instance(p.instances[0]) + "," + tricky_instance_json(kTrickyJson) +
                                        R"(],"installedVersions":["1.20.1",)" + kBrokenJson +
                                        R"(],"releaseVersions":["1.21","1.20.6"],"ramMb":18446744073709551615,)"
                                        R"("launcherVersion":"1.0.1"})");
  // An untouched payload carries 8192 as ramMb, not 0, and a config written like default_config().
  EXPECT_EQ(
      serialize_bootstrap(BootstrapPayload{}),
      R"({"config":)" + serialize_config(default_config()) +
          R"(,"instances":[],"installedVersions":[],"releaseVersions":[],"ramMb":8192,"launcherVersion":"1.0.1"})");
}
