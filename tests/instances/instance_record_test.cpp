/*
 * Checks the instance record by itself, without touching files or settings. One table sets fields
 * on a default record, runs sanitize_instance and judges the result, and another feeds JSON texts
 * to the reader and expects acceptance or refusal. The last test joins both directions by writing
 * a record, reading it back and comparing the two. Field order matters throughout, because the
 * array form has no keys and is read by position.
 */
#include <gtest/gtest.h>

#include <functional>

#include "instances/instance.hpp"

using kivo::Instance;

namespace {

// One rule of cleaning: set changes a default record, and expect judges it after cleaning. The
// text in what is printed on failure, since the functions themselves say nothing readable.
struct CleanCase {
  const char* what;
  std::function<void(Instance&)> set;
  std::function<bool(const Instance&)> expect;
};

}  // namespace

TEST(InstanceRecord, CleaningRules) {
  // The letter takes two bytes in UTF-8, so this is 200 bytes long. Cutting to 80 code points
  // leaves 160 bytes, while a cut by bytes would leave 80.
  const std::string hundred_cyrillic = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "ж";
    return s;
  }();
  // Text is trimmed before it is cut: a space, 50 letters and a space give 40 letters, where
  // cutting first would leave 39. There is no second trim, so 39 letters, two spaces and an x keep
  // one space at the end. The loader is compared without trimming, so " fabric" falls back to
  // "vanilla", whereas the icon is trimmed first and "  star " is accepted.
  const CleanCase cases[] = {
      {"blank name", [](Instance& i) { i.name = "   "; }, [](const Instance& i) { return i.name == "Новый инстанс"; }},
      {"long cyrillic name cut to 80 code points", [&](Instance& i) { i.name = hundred_cyrillic; },
       [](const Instance& i) { return i.name.size() == 160; }},
      {"loader with capital", [](Instance& i) { i.loader = "Fabric"; },
       [](const Instance& i) { return i.loader == "vanilla"; }},
      {"loader with space", [](Instance& i) { i.loader = " fabric"; },
       [](const Instance& i) { return i.loader == "vanilla"; }},
      {"loader kept", [](Instance& i) { i.loader = "neoforge"; },
       [](const Instance& i) { return i.loader == "neoforge"; }},
      {"icon trimmed", [](Instance& i) { i.icon = "  star "; }, [](const Instance& i) { return i.icon == "star"; }},
      {"icon capital", [](Instance& i) { i.icon = "Star"; }, [](const Instance& i) { return i.icon == "grass"; }},
      {"ram 512", [](Instance& i) { i.ram_mb = 512; }, [](const Instance& i) { return i.ram_mb == 1024; }},
      {"ram 100000", [](Instance& i) { i.ram_mb = 100000; }, [](const Instance& i) { return i.ram_mb == 65536; }},
      {"ram -5", [](Instance& i) { i.ram_mb = -5; }, [](const Instance& i) { return i.ram_mb == 0; }},
      {"ram 2048 kept", [](Instance& i) { i.ram_mb = 2048; }, [](const Instance& i) { return i.ram_mb == 2048; }},
      {"width 100", [](Instance& i) { i.resolution_w = 100; }, [](const Instance& i) { return i.resolution_w == 320; }},
      {"height 5000", [](Instance& i) { i.resolution_h = 5000; },
       [](const Instance& i) { return i.resolution_h == 4320; }},
      {"both -1", [](Instance& i) { i.resolution_w = i.resolution_h = -1; },
       [](const Instance& i) { return i.resolution_w == 0 && i.resolution_h == 0; }},
      {"play time -3", [](Instance& i) { i.playtime_seconds = -3; },
       [](const Instance& i) { return i.playtime_seconds == 0; }},
      {"times untouched", [](Instance& i) { i.created_at = -7; }, [](const Instance& i) { return i.created_at == -7; }},
      {"version trimmed and cut to 40", [](Instance& i) { i.mc_version = " " + std::string(50, 'v') + " "; },
       [](const Instance& i) { return i.mc_version == std::string(40, 'v'); }},
      {"cut text keeps inner space at the cut", [](Instance& i) { i.group = std::string(39, 'g') + "  x"; },
       [](const Instance& i) { return i.group == std::string(39, 'g') + " "; }},
      {"id untouched", [](Instance& i) { i.id = " Bad Id "; }, [](const Instance& i) { return i.id == " Bad Id "; }},
  };
  for (const auto& c : cases) {
    // A fresh default record per case, so no change leaks into the next one.
    Instance in = kivo::default_instance();
    c.set(in);
    // Works in place. Positive numbers out of range move to the nearest limit, as 512 MB becomes
    // 1024 and a height of 5000 becomes 4320. Negative ones become 0 and not the minimum, so -5 MB
    // gives 0. Creation time and id are left as they are, even when odd.
    kivo::sanitize_instance(in);
    EXPECT_TRUE(c.expect(in)) << c.what;
  }
}

TEST(InstanceRecord, ReadersAcceptBothFormsAndRefuseWrongTypes) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Nineteen array elements are accepted and a twentieth is refused, while a shorter array is
  // fine. Unknown keys are ignored at any depth, but a repeated known key is an error. Numbers
  // must be written as integers, so 4096.0 fails. 9223372036854775808 is one above the signed
  // 64-bit maximum, while the same digits with a minus are exactly the minimum and pass.
  const Case cases[] = {
      {"{}", true},
      {"[]", true},
      {R"(["only-id"])", true},
      {R"({"name":"x","unknown":{"deep":[1,2,{"a":null}]}})", true},
      {R"({"ram_mb":4096.0})", false},
      {R"({"ram_mb":"4096"})", false},
      {R"({"name":null})", false},
      {R"({"name":"a","name":"b"})", false},
      {R"({} {})", false},
      {"\xEF\xBB\xBF{}", false},
      {"  {\"ram_mb\": 4096}\n", true},
      {R"(["a","b","c","d","e","f","g",1,2,3,4,"h","i",5,6,"j","k","l","m"])", true},
      {R"(["a","b","c","d","e","f","g",1,2,3,4,"h","i",5,6,"j","k","l","m","extra"])", false},
      {"\"text\"", false},
      {"null", false},
      {R"({"ram_mb":9223372036854775808})", false},
      {R"({"ram_mb":-9223372036854775808})", true},
  };
  for (const auto& c : cases) {
    auto r = kivo::parse_instance_json(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text << (r ? "" : " -> " + r.error());
  }
  // An array fills fields from the front, so one element sets the id. Comparing whole records
  // shows that the rest kept their defaults.
  auto one = kivo::parse_instance_json(R"(["only-id"])");
  ASSERT_TRUE(one);
  Instance expected = kivo::default_instance();
  expected.id = "only-id";
  EXPECT_EQ(*one, expected);
}

TEST(InstanceRecord, PrettyFormRoundTripsAndHasNoFinalNewline) {
  Instance in = kivo::default_instance();
  in.id = "moy-mir";
  // The quotes and the newline need escaping and the Cyrillic does not, so the round trip covers
  // both.
  in.name = "Мой мир \"2\"\n";
  in.ram_mb = 4096;
  in.created_at = 1700000000;
  std::string pretty = kivo::serialize_instance_pretty(in);
  // The expected text is exactly 18 bytes: 11 up to the opening quote of the value and 7 for the
  // id.
  EXPECT_EQ(pretty.substr(0, 18), "{\n  \"id\": \"moy-mir");
  EXPECT_NE(pretty.back(), '\n');
  EXPECT_NE(pretty.find("Мой мир"), std::string::npos);
  auto back = kivo::parse_instance_json(pretty);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, in);
  std::string compact = kivo::serialize_instance(in);
  // The name contains a newline, so this also shows that it is escaped and the compact form stays
  // on one line.
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_EQ(compact.rfind("{\"id\":\"moy-mir\",\"name\":", 0), 0u);
  // Empty fields are still written, and this one closes the record.
  EXPECT_NE(compact.find(",\"post_exit_command\":\"\"}"), std::string::npos);
}
