/*
 * Checks the rules that decide what a web page may ask of the native shell, using the set that
 * page_permissions() returns rather than one made up for the test. The tests cover three
 * decisions: whether an operation is admitted for a window and page address, whether a URL may be
 * handed to the opener, and whether an address belongs to the page's own origin. Each is a table
 * of inputs with the expected verdict, so a new rule needs a new row.
 */
#include "platform/shell/permissions.hpp"

#include <gtest/gtest.h>

namespace kivo::shell {
namespace {

TEST(PagePermissions, ShellOperations) {
  const auto& p = page_permissions();
  const std::string page = "kivo://localhost/index.html";
  struct Case {
    std::string op, window, uri;
    bool admitted;
  };
  // The refused rows mostly change one thing from an admitted one, which shows what caused the
  // refusal: "plugin:window|close" passes from "main" and fails from "other" with the same page.
  const Case cases[] = {
      // what the page uses
      {"plugin:event|listen", "main", page, true},
      {"plugin:event|unlisten", "main", page, true},
      {"plugin:window|is_maximized", "main", page, true},
      {"plugin:window|minimize", "main", page, true},
      {"plugin:window|toggle_maximize", "main", page, true},
      {"plugin:window|close", "main", page, true},
      {"plugin:window|start_dragging", "main", page, true},
      {"plugin:opener|open_url", "main", page, true},
      {"plugin:window|close", "main", "kivo://localhost/", true},
      {"plugin:window|close", "main", "kivo://localhost", true},
      // what it may not do
      {"plugin:window|set_size", "main", page, false},
      {"plugin:window|set_title", "main", page, false},
      {"plugin:webview|create_webview_window", "main", page, false},
      {"plugin:shell|execute", "main", page, false},
      {"plugin:window|close", "other", page, false},
      // pages of other origins get nothing
      {"plugin:window|close", "main", "https://example.com/", false},
      {"plugin:window|close", "main", "kivo://localhost.example.com/", false},
      {"plugin:window|close", "main", "kivo://evil/index.html", false},
      {"plugin:window|close", "main", "file:///index.html", false},
      {"plugin:window|close", "main", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.window + " " + c.uri);
    auto r = admit_shell_operation(p, c.op, c.window, c.uri);
    EXPECT_EQ(r.has_value(), c.admitted);
    if (!c.admitted) {
      EXPECT_NE(r.error().find(c.op), std::string::npos) << r.error();
    }
  }
  // Pins the whole message, window label included; the loop only asks that the operation's name
  // appears in it.
  EXPECT_EQ(admit_shell_operation(p, "plugin:window|set_size", "main", page).error(),
            "plugin:window|set_size not allowed on window main");
}

TEST(PagePermissions, OpenerScope) {
  const auto& p = page_permissions();
  const std::pair<std::string, bool> cases[] = {
      {"https://modrinth.com/mod/x?a=1&b=2", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:someone@example.com", true},
      {"tel:+79990000000", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"kivo://localhost/index.html", false},
      {"ftp://example.com/", false},
      {"https:example.com", false},
      {"https:///path", false},
      {"/relative/path", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(admit_opener_url(p, url).has_value(), ok) << url;
}

TEST(PagePermissions, Origins) {
  // Scheme and host match in any letter case, and the host must match whole: "localhost?q" passes,
  // while "localhostx" and "localhost:8080" do not.
  const std::pair<std::string, bool> cases[] = {
      {"kivo://localhost/index.html", true},
      {"KIVO://LOCALHOST/x", true},
      {"kivo://localhost?q", true},
      {"kivo://localhost:8080/", false},
      {"kivo://localhostx/", false},
      {"http://localhost/", false},
      {"about:blank", false},
      {"kivo:/localhost/", false},
  };
  for (const auto& [uri, ok] : cases) EXPECT_EQ(is_page_origin(uri), ok) << uri;
  // The "plugin:" form is what counts: a bare "open_url" is no shell operation, although
  // "plugin:opener|open_url" is admitted above.
  EXPECT_TRUE(is_shell_operation("plugin:window|close"));
  EXPECT_FALSE(is_shell_operation("get_bootstrap"));
  EXPECT_FALSE(is_shell_operation("open_url"));
}

}  // namespace
}  // namespace kivo::shell
