/*
 * Checks the text that passes between the page and the shell in both directions. Inbound,
 * parse_bridge_message splits a message into a decoded command and the untouched text of its
 * arguments, or gives an error. Outbound, event_script wraps an event's payload into a script as a
 * string literal, and json_string does the escaping of single strings.
 */
#include "platform/shell/bridge.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kivo::shell {
namespace {

// The arguments are compared as text, not as parsed JSON, so a parse and re-dump would fail here:
// it would merge the two "k" keys and turn 2.50 into 2.5. Absent and null arguments both become
// {}.
TEST(BridgeMessage, KeepsTheArgumentsAsSent) {
  struct Case {
    std::string text, cmd, args;
  };
  const Case cases[] = {
      {R"({"cmd":"get_bootstrap","args":{}})", "get_bootstrap", "{}"},
      {R"({"cmd":"get_bootstrap"})", "get_bootstrap", "{}"},
      {R"({"cmd":"get_bootstrap","args":null})", "get_bootstrap", "{}"},
      {R"({"args":{"b":1,"a":2},"cmd":"x"})", "x", R"({"b":1,"a":2})"},
      // repeated keys, number spelling and escapes reach the dispatcher untouched
      {R"({"cmd":"save_config","args":{"config":{"k":1,"k":2.50,"s":"}\"{"}}})", "save_config",
       R"({"config":{"k":1,"k":2.50,"s":"}\"{"}})"},
      {" \n{ \"cmd\" : \"x\" , \"args\" : { \"a\" : [1, {\"b\": \"]\"}] } , \"extra\": [1,2] }\t", "x",
       R"({ "a" : [1, {"b": "]"}] })"},
      {R"({"cmd":"\u0067et","args":{"name":"Привет 🎮"}})", "get", R"({"name":"Привет 🎮"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = parse_bridge_message(c.text);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->cmd, c.cmd);
    EXPECT_EQ(m->args_json, c.args);
  }
}

// A repeated "cmd" is refused although repeated keys within the arguments are allowed. Arguments
// must be an object, so even the string "{}" fails. Only the start of the error is fixed.
TEST(BridgeMessage, RefusesMalformedMessages) {
  const std::string cases[] = {
      "",
      "null",
      "[]",
      R"({"args":{}})",
      R"({"cmd":1})",
      R"({"cmd":"a","cmd":"b"})",
      R"({"cmd":"a","args":[1]})",
      R"({"cmd":"a","args":"{}"})",
      R"({"cmd":"a"} trailing)",
      R"({"cmd":"a","args":{"x":1})",
      R"({"cmd":"a)",
      R"({"cmd" "a"})",
  };
  for (const auto& text : cases) {
    auto m = parse_bridge_message(text);
    EXPECT_FALSE(m) << text;
    if (!m) {
      EXPECT_TRUE(m.error().starts_with("invalid bridge message: ")) << m.error();
    }
  }
}

// The payload is quoted once more, so quotes and brackets in it, even in text that is not JSON,
// stay inside the literal.
TEST(BridgeEvents, ScriptCarriesThePayloadAsAString) {
  const std::string payloads[] = {
      R"({"line":"quote \" backslash \\ tab \t"})",
      R"({"line":"</script><script>alert(1)</script>"})",
      R"({"line":""})",
      R"({"value":-1,"maximum":-1,"status":"Загрузка"})",
      "not json')); alert(1); ((",
  };
  for (const auto& payload : payloads) {
    SCOPED_TRACE(payload);
    std::string script = event_script("log", payload);
    const std::string head =
        R"(window.dispatchEvent(new CustomEvent("kivo:event",{detail:{event:"log",payload:JSON.parse()";
    const std::string tail = ")}}));";
    ASSERT_TRUE(script.starts_with(head)) << script;
    ASSERT_TRUE(script.ends_with(tail)) << script;
    // What is left between head and tail must be one complete JSON string: the parser throws on
    // leftovers, so a quote that closed too early would show.
    std::string literal = script.substr(head.size(), script.size() - head.size() - tail.size());
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), payload);
  }
}

TEST(BridgeEvents, JsonStringEscaping) {
  EXPECT_EQ(json_string("a\"b\\c\n"), R"("a\"b\\c\n")");
  EXPECT_EQ(json_string("Привет"), "\"Привет\"");
  EXPECT_EQ(json_string(std::string("\x01", 1)), R"("\u0001")");
  EXPECT_EQ(json_string("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\"");
}

}  // namespace
}  // namespace kivo::shell
