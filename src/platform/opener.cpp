#include "platform/opener.hpp"

#include <gio/gio.h>

#include <mutex>
#include <utility>

namespace kivo {
namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

OpenHook& hook_slot() {
  static OpenHook hook;
  return hook;
}

// "scheme:" at the start, by the URL rules (a letter, then letters, digits, + - .),
// longer than one letter so that a drive letter is never taken for one.
bool has_url_scheme(std::string_view s) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(s[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

}  // namespace

OpenHook set_open_hook(OpenHook hook) {
  std::lock_guard lock(hook_mutex());
  return std::exchange(hook_slot(), std::move(hook));
}

Status open_with_desktop(std::string_view target) {
  std::string text(target);
  std::string uri;
  if (has_url_scheme(text)) {
    uri = text;
  } else {
    GFile* file = g_file_new_for_path(text.c_str());
    char* u = g_file_get_uri(file);
    uri = u != nullptr ? u : "";
    g_free(u);
    g_object_unref(file);
  }
  GError* error = nullptr;
  // Spawns the handler directly (no shell) and does not wait for it.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error != nullptr && error->message != nullptr ? error->message : "cannot open " + text;
    if (error != nullptr) g_error_free(error);
    return fail(message);
  }
  return {};
}

Status open_with_shell(std::string_view target) {
  OpenHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  if (hook) return hook(target);
  return open_with_desktop(target);
}

}  // namespace kivo
