#pragma once
// The test host's web front end: serves the real embedded page on 127.0.0.1 and carries
// its bridge over HTTP, so that a browser (headless Chromium in the page tests) runs the
// real page against the real commands.
//
//   GET  /...             the page files, looked up as the window does; the document
//                         gets /__kivo/bridge.js in front of its own scripts
//   GET  /__kivo/bridge.js  defines window.webkit.messageHandlers.kivo.postMessage
//   POST /__kivo/call     body: the bridge message text; 200 with the reply's JSON text,
//                         or 422 with the error's JSON text
//   GET  /__kivo/events   the events the page subscribed to, as a server-sent event
//                         stream of {"event":NAME,"payload":P}
// Only requests for its own host and, for calls, from its own origin are answered.
// There is no window: each window operation the page sends is printed as "window OP"
// (minimize, toggle_maximize, close, start_dragging) and toggle_maximize flips what
// is_maximized answers (false at start).
#include <memory>

#include "core/commands.hpp"

namespace kivo::testhost {

// Serves until the process is stopped; prints "listening on http://127.0.0.1:PORT/"
// (the chosen port when 0 is given) on standard output. Returns 1 when it cannot listen.
int serve_page(int port, std::shared_ptr<ConfigState> config);

}  // namespace kivo::testhost
