/*
 * Decides which requests of the page the shell carries out. An operation has to pass three tests
 * in turn, the page's origin, the window's label and the list of grants, and the first that fails
 * determines the refusal text. Addresses for the link opener are judged separately by their
 * scheme. The functions only compare text; the grants are built once and handed out by const
 * reference.
 */
#include "platform/shell/permissions.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kivo::shell {

namespace {

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of an absolute URI, lower-cased; empty when the text has none.
std::string uri_scheme(std::string_view uri) {
  // Every character before the first colon must fit a scheme: "MailTo:a" gives "mailto", while
  // "/a:b" and "1a:b" give nothing because of their first character.
  size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(uri[i], i == 0)) return {};
    scheme.push_back(lower_ascii(uri[i]));
  }
  return scheme;
}

}  // namespace

bool is_page_origin(std::string_view uri) {
  if (uri.size() < PAGE_ORIGIN.size()) return false;
  std::string head;
  for (char c : uri.substr(0, PAGE_ORIGIN.size())) head.push_back(lower_ascii(c));
  if (head != PAGE_ORIGIN) return false;
  std::string_view rest = uri.substr(PAGE_ORIGIN.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_shell_operation(std::string_view name) {
  return name.starts_with("plugin:");
}

const PagePermissions& page_permissions() {
  // Built at the first call and shared by later ones. An operation needs an entry here as well as
  // a branch in the shell that performs it.
  static const PagePermissions permissions{
      .allowed =
          {
              "plugin:event|listen",
              "plugin:event|unlisten",
              "plugin:window|is_maximized",
              "plugin:window|minimize",
              "plugin:window|toggle_maximize",
              "plugin:window|close",
              "plugin:window|start_dragging",
              "plugin:opener|open_url",
          },
      .window = "main",
      .url_schemes = {"http", "https", "mailto", "tel"},
  };
  return permissions;
}

Status admit_shell_operation(const PagePermissions& permissions, std::string_view operation, std::string_view window,
                             std::string_view page_uri) {
  if (!is_page_origin(page_uri))
    return fail(fmt::format("{} not allowed: the page is not the launcher's own", operation));
  if (window != permissions.window) return fail(fmt::format("{} not allowed on window {}", operation, window));
  if (std::find(permissions.allowed.begin(), permissions.allowed.end(), operation) == permissions.allowed.end())
    return fail(fmt::format("{} not allowed on window {}", operation, window));
  return {};
}

Status admit_opener_url(const PagePermissions& permissions, std::string_view url) {
  std::string scheme = uri_scheme(url);
  bool listed = !scheme.empty() && std::find(permissions.url_schemes.begin(), permissions.url_schemes.end(), scheme) !=
                                       permissions.url_schemes.end();
  if (listed && (scheme == "http" || scheme == "https")) {
    // A web address needs a host: "https:foo" or "http:///x" is not one.
    std::string_view rest = url.substr(scheme.size() + 1);
    listed = rest.starts_with("//") && rest.size() > 2 && rest[2] != '/' && rest[2] != '?' && rest[2] != '#';
  }
  if (!listed) return fail(fmt::format("not allowed to open {}: not an http, https, mailto or tel address", url));
  return {};
}

}  // namespace kivo::shell
