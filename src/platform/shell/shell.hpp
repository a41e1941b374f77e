#pragma once
// The desktop shell: one GTK window holding a WebKit web view that shows the embedded
// page. It carries command calls from the page to the command handler, events from any
// thread to the page, and the page's window operations. All GTK and WebKit work happens
// on the thread that builds and runs the shell (the process's main thread).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/call.hpp"
#include "core/events.hpp"
#include "core/result.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/renderer.hpp"

namespace kivo::shell {

// Takes one call of the page. Returns false, without answering, for a name it does not
// know; the shell then fails the call with "Command NAME not found". The call's reply
// may be answered on the spot or later from any thread. `app` is where events go.
using CommandHandler = std::function<bool(Call call, const AppHandle& app)>;

// Opens an address with the system's default handler (the link-opener plugin).
using UrlOpener = std::function<Status(const std::string& url)>;

struct ShellSetup {
  UrlOpener opener;                     // plugin "opener"
  std::shared_ptr<void> managed_state;  // owned by the shell for the life of the process
  CommandHandler command_handler;
  std::vector<std::string> extra_page_scripts;  // test programs only: run in the page after the opener's
  // run_desktop makes it once on a thread of its own while GTK and the web process start;
  // its text runs in the page before the page's own scripts, on the first load only (a
  // reload does not see it).
  std::function<std::string()> first_load_script;
  RendererPick renderer;  // run_desktop: choose_renderer_at_start()
  // run_desktop: the installed font families, listed on a thread of its own while GTK
  // starts; empty, the shell lists them itself.
  std::function<std::vector<std::string>()> font_families;
};

class Shell {
 public:
  // Initialises GTK and the web context. Fails when there is no display.
  static Result<std::unique_ptr<Shell>> build(AppContext context, ShellSetup setup);
  virtual ~Shell() = default;

  // The application handle: events emitted here reach the page in the order emitted
  // (from any thread), once the page has subscribed to their name; others are dropped.
  virtual AppHandle handle() const = 0;

  // Runs the event loop on this thread. The window "main" is created as soon as the
  // loop runs; closing it ends the loop and this call returns success. Fails when the
  // window cannot be created.
  virtual Status run() = 0;
};

// `run`'s window half: builds the context on its 8 MiB thread, builds the shell, runs it
// and ends the process: status 0 when the window was closed, 101 (with a message on the
// error output) when the context thread, the context, the shell or the window failed.
// `build_context` builds the application context (test programs hand in their own).
[[noreturn]] void run_desktop(ShellSetup setup, const std::function<AppContext()>& build_context = build_app_context);

}  // namespace kivo::shell
