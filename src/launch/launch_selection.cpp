/*
 * Works out what a launch takes from the settings and the instance: the account with its UUID and
 * user type, the instance's overrides and the quick play kind. The functions keep no state between
 * calls. Only the overrides change their argument, so they belong on a working copy.
 */
#include "launch/launch_selection.hpp"

#include <algorithm>
#include <charconv>

#include "core/config_store.hpp"
#include "core/digest.hpp"
#include "core/text.hpp"

namespace kivo {

namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_username(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool blank(std::string_view s) {
  return text::trim(s).empty();
}

}  // namespace

// A negative index counts as 0, and one past the end gives an offline "Player". The instance's
// account name wins over both when a stored account matches it, ignoring ASCII case; the first
// match is taken.
Account choose_launch_account(const AppConfig& settings, const Instance& instance) {
  const auto index = static_cast<std::uint64_t>(std::max<std::int64_t>(settings.selected_account, 0));
  Account chosen = index < settings.accounts.size() ? settings.accounts[index] : offline_account("Player");
  const std::string wanted = text::trim(instance.account_username);
  if (wanted.empty()) return chosen;
  for (const Account& account : settings.accounts) {
    if (same_username(account.username, wanted)) return account;
  }
  return chosen;
}

std::string launch_player_uuid(const Account& account) {
  if (!account.uuid.empty()) return account.uuid;
  // A version 3 (name-based, MD5) UUID of the name's UTF-8 bytes, as Java's
  // UUID.nameUUIDFromBytes makes it: version nibble 3, variant bits 10.
  std::string hex = digest_hex(DigestKind::md5, "OfflinePlayer:" + account.username);
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  hex[12] = '3';
  // Keeps the digit's low two bits under the variant bits: 'e' is 14, 14 & 3 is 2, which gives
  // 'a'.
  hex[16] = "89ab"[nibble(hex[16]) & 0x3];
  return hex;
}

std::string launch_user_type(const Account& account) {
  const bool signed_in = account.type == "microsoft" || account.type == "elyby" || account.type == "kivoaccount";
  return signed_in ? "msa" : "legacy";
}

// Zero, negative or blank instance values leave the setting alone. Java arguments are appended to
// the general ones, so a second call would add them twice.
void apply_instance_overrides(AppConfig& settings, const Instance& instance) {
  if (instance.ram_mb >= 1) settings.ram = instance.ram_mb;
  if (!blank(instance.java_path)) {
    settings.java_path = instance.java_path;
    settings.java_auto = false;
  }
  if (!blank(instance.java_args)) {
    std::string args = settings.java_args;
    if (!blank(args)) args += ' ';
    settings.java_args = args + text::trim(instance.java_args);
  }
  if (instance.resolution_w >= 1) settings.resolution_w = instance.resolution_w;
  if (instance.resolution_h >= 1) settings.resolution_h = instance.resolution_h;
}

// Collects each run of digits as a number: "1.20.4" gives 1, 20, 4. A run too large for 64 bits is
// dropped.
std::vector<std::int64_t> version_numbers(std::string_view version) {
  std::vector<std::int64_t> out;
  std::size_t i = 0;
  while (i < version.size()) {
    if (version[i] < '0' || version[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < version.size() && version[end] >= '0' && version[end] <= '9') ++end;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(version.data() + i, version.data() + end, value);
    if (ec == std::errc() && ptr == version.data() + end) out.push_back(value);
    i = end;
  }
  return out;
}

// Only "world" depends on the version; it becomes empty when the version's numbers do not qualify,
// and other kinds pass unchanged.
std::string quick_play_kind_for(std::string kind, std::string_view version) {
  if (kind != "world") return kind;
  std::vector<std::int64_t> numbers = version_numbers(version);
  bool supported = numbers.size() >= 2 && numbers[0] == 1 && numbers[1] >= WORLD_QUICK_PLAY_MIN_MINOR;
  return supported ? kind : std::string();
}

}  // namespace kivo
