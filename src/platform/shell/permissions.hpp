#pragma once
// What the page may ask of the shell itself. The program's own commands are not listed
// here: every call from the page's own origin that is not a shell operation goes to the
// command dispatcher. Shell operations are named "plugin:GROUP|OPERATION".
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kivo::shell {

// The page's origin: the shell's own scheme on a reserved host name.
inline constexpr std::string_view PAGE_SCHEME = "kivo";
inline constexpr std::string_view PAGE_HOST = "localhost";
inline constexpr std::string_view PAGE_ORIGIN = "kivo://localhost";
inline constexpr std::string_view PAGE_URL = "kivo://localhost/index.html";

// True for a URI on the page's own origin ("kivo://localhost" and anything below "/").
bool is_page_origin(std::string_view uri);

// True for a message name that addresses the shell rather than the command dispatcher.
bool is_shell_operation(std::string_view name);

struct PagePermissions {
  std::vector<std::string> allowed;      // shell operations, each granted to `window` on the page's origin
  std::string window = "main";           // the one window the grants name
  std::vector<std::string> url_schemes;  // what the link opener may open
};

// The fixed list: the operations the page uses (event subscriptions, the window's
// maximised query, minimise, toggle maximise, close, start dragging) and the opener.
const PagePermissions& page_permissions();

// Admits one shell operation called by the page of `page_uri` in the window `window`;
// otherwise fails with the shell's refusal text.
Status admit_shell_operation(const PagePermissions& permissions, std::string_view operation, std::string_view window,
                             std::string_view page_uri);

// Admits an address for the link opener: mailto: and tel: addresses, http and https URLs.
Status admit_opener_url(const PagePermissions& permissions, std::string_view url);

}  // namespace kivo::shell
