/*
 * Turns argument lists from version metadata and free text from the user into plain argument
 * vectors. expand_version_arguments drops entries whose rules refuse them, then fills the
 * placeholders in the texts that stay. Both public substitution functions share one scanner and
 * differ only in what an unknown name becomes. split_arguments works apart from these, one code
 * point at a time.
 */
#include "launch/launch_arguments.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/text.hpp"
#include "install/libraries.hpp"

namespace kivo {

namespace {

// Scans `text` for "${name}" (name: one or more characters other than "}") and hands
// each name to `fill`, which gives the replacement, or none to keep the placeholder.
template <class Fill>
std::string substitute(std::string_view text, Fill fill) {
  // `pos` marks the first character not yet copied; the loop ends at a "${" that has no "}" after
  // it, and the tail is copied as it stands.
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find("${", pos);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) break;
    if (close == open + 2) {  // "${}" is no placeholder; the scan goes on after its "$"
      // For "a${}b" this copies "a$" and resumes at "{", so the same "${" is not found twice.
      out.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
      continue;
    }
    out.append(text.substr(pos, open - pos));
    std::optional<std::string> value = fill(text.substr(open + 2, close - open - 2));
    out.append(value ? *value : std::string(text.substr(open, close + 1 - open)));
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

std::optional<std::string> lookup(const PlaceholderMap& values, std::string_view name) {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool feature_enabled(std::string_view name) {
  return std::find(LAUNCH_FEATURES.begin(), LAUNCH_FEATURES.end(), name) != LAUNCH_FEATURES.end();
}

bool feature_rule_applies(const Json& rule) {
  const Json* features = json_member(rule, "features");
  // Without named features the rule is limited by its other conditions only.
  if (features == nullptr || !has_members(*features)) return true;
  for (const auto& [name, wanted] : features->items()) {
    if (!feature_enabled(name)) return false;
    // As has_custom_resolution is enabled, a rule asking for it with true applies and one asking
    // with false does not; a value that is no boolean counts as true.
    if (wanted.is_boolean() && !wanted.get<bool>()) return false;
  }
  return true;
}

void append_substituted(std::vector<std::string>& out, const Json& text, const PlaceholderMap& values) {
  if (text.is_string()) out.push_back(substitute_placeholders(text.get_ref<const std::string&>(), values));
}

}  // namespace

std::string substitute_placeholders(std::string_view text, const PlaceholderMap& values) {
  return substitute(text, [&](std::string_view name) { return lookup(values, name).value_or(""); });
}

std::string substitute_legacy_placeholders(std::string_view text, const PlaceholderMap& values) {
  return substitute(text, [&](std::string_view name) { return lookup(values, name); });
}

bool argument_rules_allow(const Json& rules, const PlatformFacts& facts) {
  // Stays false when no rule applies: a list holding only an allow for another system refuses the
  // entry.
  bool allowed = false;
  if (!rules.is_array()) return allowed;
  for (const Json& rule : rules) {
    // A rule that is not an object passes both tests with the default action.
    std::string action = json_text(rule, "action").value_or("allow");
    if (!os_rule_applies(rule, facts) || !feature_rule_applies(rule)) continue;
    allowed = action == "allow";
  }
  return allowed;
}

std::vector<std::string> expand_version_arguments(const Json& list, const PlaceholderMap& values,
                                                  const PlatformFacts& facts) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const Json& entry : list) {
    if (entry.is_string()) {
      append_substituted(out, entry, values);
      continue;
    }
    if (!entry.is_object()) continue;
    if (const Json* rules = json_member(entry, "rules"); rules != nullptr && rules->is_array()) {
      // An entry whose rules member is absent or no array is used without this test; an empty
      // array refuses it.
      if (rules->empty() || !argument_rules_allow(*rules, facts)) continue;
    }
    const Json* value = json_member(entry, "value");
    if (value == nullptr) continue;
    if (value->is_array()) {
      for (const Json& part : *value) append_substituted(out, part, values);
    } else {
      append_substituted(out, *value, values);
    }
  }
  return out;
}

std::vector<std::string> split_arguments(std::string_view text) {
  const std::u32string cps = text::code_points(text);
  std::vector<std::string> out;
  std::string current;
  // Set by a character that is not white space, even an opening quote, so "" yields an empty
  // argument, which `current` alone could not tell from no argument.
  bool started = false;
  char32_t quote = 0;  // the quote of the open section; 0 outside quotes
  const std::size_t n = cps.size();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = cps[i];
    if (quote == 0) {
      if (text::is_white_space(c)) {
        if (started) out.push_back(std::exchange(current, {}));
        started = false;
      } else if (started = true; c == U'"' || c == U'\'') {
        quote = c;
      } else if (c == U'\\') {
        // C:\Java outside quotes becomes C:Java; a backslash at the very end of the text is
        // dropped.
        if (i + 1 < n) text::append_utf8(current, cps[++i]);
      } else {
        text::append_utf8(current, c);
      }
    } else if (c == quote) {
      // 'it''s' gives it's: the doubled quote adds one quote and keeps the section open.
      if (i + 1 < n && cps[i + 1] == quote) {
        text::append_utf8(current, cps[++i]);
      } else {
        quote = 0;
      }
    } else if (c == U'\\' && quote == U'"' && i + 1 < n && (cps[i + 1] == U'"' || cps[i + 1] == U'\\')) {
      text::append_utf8(current, cps[++i]);
    } else {
      text::append_utf8(current, c);
    }
  }
  // An unclosed quote runs to the end of the text, and what it holds still counts as an argument.
  if (started) out.push_back(std::move(current));
  return out;
}

}  // namespace kivo
