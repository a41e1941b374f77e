/*
 * Checks how JSON text and parsed JSON values turn into records and back, down to the wording of
 * the errors. The config tests run tables of inputs through deserialize_config or
 * deserialize_config_value; accepted texts are compared with the defaults plus the changes a row
 * lists, refused ones with a message. Later tests put small records of their own on the same
 * reader. There a Record lists the fields of a type once, and that list drives reading by name,
 * reading by position and writing.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "core/config.hpp"
#include "core/json_record.hpp"

using kivo::AppConfig;
using kivo::default_config;
using kivo::deserialize_config;
using kivo::deserialize_config_value;

namespace {

// The defaults in the array form, with `extra` values appended.
std::string defaults_as_array(int extra) {
  // ordered_json keeps the keys in the order serialize_config wrote them, which is the order the
  // array form is read in. A plain nlohmann::json object sorts its keys, and the values would land
  // at the wrong positions.
  nlohmann::ordered_json object = nlohmann::ordered_json::parse(kivo::serialize_config(default_config()));
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (auto& [k, v] : object.items()) array.push_back(v);
  // The defaults fill 70 positions, so extra = 1 gives 71 values, one more than AppConfig takes.
  // Zeros will do as filler because the tests expect a complaint about the length, not about the
  // value.
  for (int i = 0; i < extra; ++i) array.push_back(0);
  return array.dump();
}

void no_change(AppConfig&) {}

}  // namespace

// Texts that read, and what they read as.
TEST(StrictReader, AcceptedTexts) {
  struct Case {
    const char* what;
    std::string text;
    void (*adjust)(AppConfig&);
  };
  const Case cases[] = {
      {"empty object", "{}", no_change},
      {"empty array", " [ ] ", no_change},
      {"one member", "{\"ram\": 2048}", [](AppConfig& c) { c.ram = 2048; }},
      {"array form by position", "[2048, false]",
       [](AppConfig& c) {
         // Positions follow the field order: the first value is ram, the second java_auto. The
         // array ends there, and the remaining 68 fields keep their defaults.
         c.ram = 2048;
         c.java_auto = false;
       }},
      {"all 70 values by position", defaults_as_array(0), no_change},
      {"key in capitals is skipped", "{\"RAM\": 5}", no_change},
      {"unknown key any number of times", "{\"x\": 1, \"x\": [2], \"x\": null}", no_change},
      {"nested skipped values", R"({"x": {"a": [1, {"b": [[[]]], "}": "]"}], "c": "}"}, "ram": 2048})",
       [](AppConfig& c) { c.ram = 2048; }},
      {"lowest integer", "{\"ram\": -9223372036854775808}",
       [](AppConfig& c) { c.ram = std::numeric_limits<std::int64_t>::min(); }},
      {"highest integer", "{\"ram\": 9223372036854775807}",
       [](AppConfig& c) { c.ram = std::numeric_limits<std::int64_t>::max(); }},
      {"whitespace around", "\r\n\t {\"ram\"\n:\n1}\n\r\t ", [](AppConfig& c) { c.ram = 1; }},
      {"escapes decoded", R"({"custom_name": "a\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t"})",
       [](AppConfig& c) { c.custom_name = "a\u00e9\U0001F600\n\"\\/\b\f\r\t"; }},
      {"account as array", R"({"accounts": [["offline", "Steve"]]})",
       [](AppConfig& c) {
         c.accounts = {{"offline", "Steve", "", "", "", false}};
       }},
      {"account with extra member", R"({"accounts": [{"type": "elyby", "extra": {"k": [1]}, "is_admin": true}]})",
       [](AppConfig& c) {
         c.accounts = {{"elyby", "", "", "", "", true}};
       }},
      {"accounts inside the array form",
       R"([1, true, "", "", true, "", false, "#ff4d00", 925, 350, "default", "#140f0c",
           [["offline", "A", "", "0", "", false]], 3])",
       [](AppConfig& c) {
         // accounts is the 13th value and selected_account the 14th. The values between ram and
         // accounts repeat the defaults, since only these three fields are adjusted, so a changed
         // default among them has to be changed in the text too.
         c.ram = 1;
         c.accounts = {{"offline", "A", "", "0", "", false}};
         c.selected_account = 3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = deserialize_config(c.text);
    ASSERT_TRUE(got) << got.error();
    AppConfig expected = default_config();
    c.adjust(expected);
    EXPECT_EQ(*got, expected);
  }
}

// Texts that fail as a whole, with the reader's message.
TEST(StrictReader, RejectedTexts) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // Lines and columns count from 1. A value of the wrong type is reported where it starts: in the
  // fraction row the comma after false is column 20 and 2048.0 starts at column 29. A duplicate is
  // reported at the opening quote of the second key, and a text that ends early one column past
  // its last character, so the 13 characters of the cut short row give column 14.
  const Case cases[] = {
      {"fraction", R"({"java_auto": false, "ram": 2048.0})",
       "invalid type: floating point `2048.0`, expected i64 at line 1 column 29"},
      {"exponent", R"({"ram": 4e3})", "invalid type: floating point `4e3`, expected i64 at line 1 column 9"},
      {"4096.0", R"({"ram": 4096.0})", "invalid type: floating point `4096.0`, expected i64 at line 1 column 9"},
      {"string for an integer", R"({"ram": "2048"})", "invalid type: string \"2048\", expected i64 at line 1 column 9"},
      {"null for an integer", R"({"ram": null})", "invalid type: null, expected i64 at line 1 column 9"},
      {"null for a text", R"({"theme": null})", "invalid type: null, expected a string at line 1 column 11"},
      {"number for a flag", R"({"java_auto": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 15"},
      {"2^63", R"({"ram": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 9"},
      {"below the range", R"({"ram": -9223372036854775809})",
       "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 9"},
      {"duplicate key", "{\"ram\": 1,\n \"ram\": 2}", "duplicate field `ram` at line 2 column 2"},
      {"duplicate account key", R"({"accounts": [{"type": "a", "type": "b"}]})",
       "duplicate field `type` at line 1 column 29"},
      {"71 values", defaults_as_array(1), "invalid length 71, expected struct AppConfig with at most 70 elements"},
      {"7 account values", R"({"accounts": [["a", "b", "c", "d", "e", false, 1]]})",
       "invalid length 7, expected struct Account with at most 6 elements at line 1 column 48"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"two objects", "{} {}", "trailing characters at line 1 column 4"},
      {"stray comma", "{},", "trailing characters at line 1 column 3"},
      {"empty text", "", "EOF while parsing a value at line 1 column 1"},
      {"only whitespace", " \n ", "EOF while parsing a value at line 2 column 2"},
      {"a number", "5", "invalid type: integer `5`, expected struct AppConfig at line 1 column 1"},
      {"null", "null", "invalid type: null, expected struct AppConfig at line 1 column 1"},
      {"a string", "\"{}\"", "invalid type: string \"{}\", expected struct AppConfig at line 1 column 1"},
      {"account not a record", R"({"accounts": [5]})",
       "invalid type: integer `5`, expected struct Account at line 1 column 15"},
      {"accounts not a list", R"({"accounts": {}})", "invalid type: map, expected a sequence at line 1 column 14"},
      {"cut short", R"({"ram": 2048,)", "EOF while parsing an object at line 1 column 14"},
      {"trailing comma in object", R"({"ram": 2048,})", "trailing comma at line 1 column 14"},
      {"trailing comma in array", "[1,]", "trailing comma at line 1 column 4"},
      {"missing colon", R"({"ram" 1})", "expected `:` at line 1 column 8"},
      {"key not a string", "{ram: 1}", "key must be a string at line 1 column 2"},
      {"lone surrogate", R"({"theme": "\ud83d"})", "unexpected end of hex escape at line 1 column 18"},
      {"bad escape", R"({"theme": "\q"})", "invalid escape at line 1 column 13"},
      {"raw control character", "{\"theme\": \"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
      {"invalid UTF-8 in a string", "{\"theme\": \"\xff\"}", "invalid unicode code point at line 1 column 12"},
      {"leading zero", R"({"ram": 01})", "invalid number at line 1 column 10"},
      {"bad literal in a skipped value", R"({"x": nul})", "expected ident at line 1 column 10"},
      {"broken skipped value", R"({"x": [1 2], "ram": 1})", "expected `,` or `]` at line 1 column 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = deserialize_config(c.text);
    ASSERT_FALSE(got);
    // The row with 71 values has no position in its expected text, because the column depends on
    // how long the serialized defaults are. Only the start of the message is compared there; the
    // other rows must match in full.
    if (c.error.find(" at line ") == std::string::npos) {
      EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(StrictReader, SkipsDeeplyNestedValuesWithoutRecursion) {
  // A reader that makes one nested call per level would need 200000 of them here, enough to risk
  // overflowing the stack. The unknown key x makes the nest a skipped value, and ram behind it
  // shows that the reader found the matching end.
  const std::size_t depth = 200000;
  std::string text = "{\"x\": " + std::string(depth, '[') + std::string(depth, ']') + ", \"ram\": 2048}";
  auto got = deserialize_config(text);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->ram, 2048);
}

// The same rules for a value the page sent, parsed already: no positions in messages.
TEST(StrictReader, ParsedValueForm) {
  struct Case {
    const char* what;
    // Empty for the one row whose input is built at run time: the pointer could not keep a
    // temporary string alive, so the loop puts the 71-value array in its place.
    const char* json;
    std::string error;  // empty: reads
  };
  // nlohmann's parser keeps 4096.0 as a floating point number and 2^63 as an unsigned integer, so
  // the reader can still refuse the first for its type and the second for its range.
  const Case cases[] = {
      {"empty object", "{}", ""},
      {"empty array", "[]", ""},
      {"unknown key ignored", R"({"unknown": [1, {"a": null}], "ram": 2048})", ""},
      {"fraction", R"({"ram": 2048.5})", "invalid type: floating point `2048.5`, expected i64"},
      {"4096.0", R"({"ram": 4096.0})", "invalid type: floating point `4096.0`, expected i64"},
      {"2^63", R"({"ram": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {"null text", R"({"theme": null})", "invalid type: null, expected a string"},
      {"71 values", "", "invalid length 71, expected struct AppConfig with at most 70 elements"},
      {"not a record", "true", "invalid type: boolean `true`, expected struct AppConfig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json value = nlohmann::json::parse(*c.json ? std::string(c.json) : defaults_as_array(1));
    auto got = deserialize_config_value(value);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
  auto got = deserialize_config_value(nlohmann::json::parse(R"({"ram": -9223372036854775808,
      "accounts": [{"type": "microsoft", "token": "kivo-protected:v1:AAAA"}]})"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ram, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(got->accounts.at(0).token, "kivo-protected:v1:AAAA") << "tokens from the page are taken as they stand";
}

// Another record on the same reader: a required field and an optional text.
TEST(StrictReader, RequiredAndOptionalFields) {
  struct Request {
    std::string version;
    std::optional<std::string> instance_id;
  };
  const kivo::json::Record<Request> record{"Request",
                                           {
                                               kivo::json::field("version", &Request::version, true),
                                               kivo::json::field("instance_id", &Request::instance_id),
                                           }};
  auto read = [&](std::string_view text) { return kivo::json::from_text(record, text); };
  // A missing field is known only once the object ends, so the position is that of the closing
  // brace: the text is 20 characters long and the error names column 20.
  auto missing = read(R"({"instance_id": "a"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `version` at line 1 column 20");
  auto short_array = read("[]");
  ASSERT_FALSE(short_array);
  EXPECT_TRUE(short_array.error().starts_with("missing field `version`"));
  // null is accepted here because the member is a std::optional, which stays empty; theme in the
  // tables above refuses null with a type error.
  auto with_null = read(R"(["1.20.1", null])");
  ASSERT_TRUE(with_null) << with_null.error();
  EXPECT_EQ(with_null->version, "1.20.1");
  EXPECT_FALSE(with_null->instance_id);
  auto with_id = read(R"({"version": "1", "instance_id": "main"})");
  ASSERT_TRUE(with_id);
  EXPECT_EQ(with_id->instance_id, "main");
}

// One command argument of the index kind, read from the parsed arguments object.
TEST(StrictReader, IndexArgument) {
  struct Case {
    const char* json;
    std::string error;  // empty: reads
    std::uint64_t value = 0;
  };
  const Case cases[] = {
      {"0", "", 0},
      {"18446744073709551615", "", UINT64_MAX},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"1.5", "invalid type: floating point `1.5`, expected u64"},
      {"\"1\"", "invalid type: string \"1\", expected u64"},
      {"null", "invalid type: null, expected u64"},
  };
  for (const Case& c : cases) {
    std::uint64_t index = 0;
    auto ok =
        kivo::json::parse_value(nlohmann::json::parse(c.json), [&](kivo::json::Source& s) { index = s.read_u64(); });
    if (c.error.empty()) {
      ASSERT_TRUE(ok) << ok.error();
      EXPECT_EQ(index, c.value);
    } else {
      ASSERT_FALSE(ok) << c.json;
      EXPECT_EQ(ok.error(), c.error);
    }
  }
}

TEST(JsonWriter, CompactAndPrettyLayouts) {
  // The same calls run for both layouts, so the two expected texts differ only in whitespace.
  // Empty containers stay closed up as [] and {} even in the pretty form.
  for (bool pretty : {false, true}) {
    kivo::json::Writer w(pretty);
    w.begin_object();
    w.key("a");
    w.int_value(-1);
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("list");
    w.begin_array();
    w.bool_value(true);
    w.null_value();
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("s");
    w.string_value("\"\\/\b\f\n\r\t\x01\x1f\x7f é\u2028");
    w.end_object();
    if (pretty) {
      EXPECT_EQ(w.text(),
                "{\n  \"a\": -1,\n  \"empty\": [],\n  \"list\": [\n    true,\n    null,\n    {}\n  ],\n"
                "  \"s\": \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é\u2028\"\n}");
    } else {
      EXPECT_EQ(w.text(),
                "{\"a\":-1,\"empty\":[],\"list\":[true,null,{}],\"s\":\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f "
                "é\u2028\"}");
    }
  }
}

namespace parts {

namespace json = kivo::json;

struct Part {
  std::string name;
  std::optional<std::string> sha1;
  bool operator==(const Part&) const = default;
};

struct Whole {
  std::string id;
  std::uint64_t size = 7;
  std::vector<std::string> tags;
  std::vector<Part> parts;
  Part main;
  bool operator==(const Whole&) const = default;
};

// json::to_text and json::from_text are called for these types without a record, so this overload
// has to be found through its argument: Part is a template argument of Tag, which brings namespace
// parts into the lookup. The overload must therefore stay in the namespace of its type. The table
// is built once and returned by reference.
const json::Record<Part>& json_record(json::Tag<Part>) {
  static const json::Record<Part> record = {
      "Part",
      {
          json::field("name", &Part::name),
          json::field("sha1", &Part::sha1),
      },
  };
  return record;
}

// The parts and main members are read and written through the table of Part, which is what makes
// nesting work. The field order sets both the order of the written keys and the array positions;
// only id is required.
const json::Record<Whole>& json_record(json::Tag<Whole>) {
  static const json::Record<Whole> record = {
      "Whole",
      {
          json::field("id", &Whole::id, true),
          json::field("size", &Whole::size),
          json::field("tags", &Whole::tags),
          json::field("parts", &Whole::parts),
          json::field("main", &Whole::main),
      },
  };
  return record;
}

}  // namespace parts

// One table reads and writes a record with lists, nested records and a null text.
TEST(RecordTable, NestedRecordsListsAndNullRoundTrip) {
  namespace json = kivo::json;
  using parts::Whole;
  const Whole w{"x", UINT64_MAX, {"a", "б"}, {{"p", std::nullopt}, {"q", "00ff"}}, {"m", "1"}};
  const std::string compact =
      R"({"id":"x","size":18446744073709551615,"tags":["a","б"],"parts":[{"name":"p","sha1":null},)"
      R"({"name":"q","sha1":"00ff"}],"main":{"name":"m","sha1":"1"}})";
  const std::string pretty =
      "{\n  \"id\": \"x\",\n  \"size\": 18446744073709551615,\n  \"tags\": [\n    \"a\",\n    \"б\"\n  ],\n"
      "  \"parts\": [\n    {\n      \"name\": \"p\",\n      \"sha1\": null\n    },\n    {\n      \"name\": \"q\",\n"
      "      \"sha1\": \"00ff\"\n    }\n  ],\n  \"main\": {\n    \"name\": \"m\",\n    \"sha1\": \"1\"\n  }\n}";
  EXPECT_EQ(json::to_text(w), compact);
  EXPECT_EQ(json::to_text(w, json::Layout::pretty), pretty);
  EXPECT_EQ(json::to_text(std::vector<Whole>{}), "[]");
  for (const std::string& text : {compact, pretty}) EXPECT_EQ(json::from_text<Whole>(text).value(), w);
  // This assignment compiles only if from_value<Whole> takes exactly one json value and returns a
  // Result<Whole>, with no further parameters hidden behind defaults.
  kivo::Result<Whole> (*reader)(const nlohmann::json&) = &json::from_value<Whole>;
  EXPECT_EQ(reader(nlohmann::json::parse(compact)).value(), w);

  Whole by_position;
  by_position.id = "y";
  by_position.tags = {"t"};
  EXPECT_EQ(json::from_text<Whole>(R"(["y", 7, ["t"]])").value(), by_position);
  // An empty error marks a row that must read: [] for main is accepted because Part has no
  // required field, whereas a Whole without its id is refused at the closing brace.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"size": 1})", "missing field `id` at line 1 column 11"},
      {R"({"id": "x", "parts": [{"name": 1}]})", "invalid type: integer `1`, expected a string at line 1 column 32"},
      {R"({"id": "x", "main": []})", ""},
      {R"({"id": "x", "tags": "a"})", "invalid type: string \"a\", expected a sequence at line 1 column 21"},
      {R"({"id": "x", "size": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 21"},
  };
  for (const auto& [text, error] : refused) {
    auto r = json::from_text<Whole>(text);
    if (*error == '\0') {
      EXPECT_TRUE(r) << text;
    } else {
      ASSERT_FALSE(r) << text;
      EXPECT_EQ(r.error(), error) << text;
    }
  }
}

// A field whose value cannot be written fails the whole write with its text.
TEST(RecordTable, AFailingFieldFailsTheWrite) {
  namespace json = kivo::json;
  using parts::Part;
  // This local table is passed in explicitly and used in place of the json_record overload for
  // Part. Its sha1 entry spells out reading and writing as lambdas, so an empty sha1 can be an
  // error here, where the other table writes null.
  const json::Record<Part> record = {
      "Part",
      {
          json::field("name", &Part::name),
          {"sha1", [](json::Source& s, Part& p) { p.sha1 = s.read_string(); },
           [](json::Writer& w, const Part& p) {
             // An empty sha1 must end the write here, since the next line dereferences it. The
             // text given to fail is what try_to_text returns as its error.
             if (!p.sha1) w.fail("no digest for " + p.name);
             w.string_value(*p.sha1);
           }},
      },
  };
  EXPECT_EQ(json::try_to_text(record, Part{"a", "1"}).value(), R"({"name":"a","sha1":"1"})");
  EXPECT_EQ(json::try_to_text(record, Part{"b", std::nullopt}).error(), "no digest for b");
}
