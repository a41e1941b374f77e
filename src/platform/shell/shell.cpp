/*
 * Shows the page in a borderless-capable GTK window and connects it with the program. Start-up
 * picks the renderer, builds the context on another thread, then creates the shell and runs GTK's
 * loop, whose first task builds web view and window. Page files are answered through the custom
 * scheme, and script messages go either to a shell operation or to the command handler. Replies
 * and events may come from any thread; on_main carries them to the main thread, where GTK and
 * WebKit are used. Closing the window ends the loop and then the process.
 */
#include "platform/shell/shell.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "platform/shell/bridge.hpp"
#include "platform/shell/context_thread.hpp"
#include "platform/shell/fonts.hpp"
#include "platform/shell/page_files.hpp"
#include "platform/shell/permissions.hpp"
#include "platform/shell/renderer.hpp"

namespace kivo::shell {

namespace {

// Installed in every page: a primary click (no Meta, no Alt) on a link that is to open
// in a new window (target "_blank", the link's own or the document's base target, or
// Ctrl or Shift held) with a web, mail or telephone address goes to the link opener.
constexpr const char* OPENER_SCRIPT = R"JS((() => {
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  document.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const path = typeof e.composedPath === 'function' ? e.composedPath() : [e.target];
    const link = path.find((n) => n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement);
    if (!link || !link.href) return;
    const base = document.querySelector('base[target]');
    const target = link.target || (base ? base.target : '');
    if (target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (!schemes.has(url.protocol)) return;
    e.preventDefault();
    const message = JSON.stringify({ cmd: 'plugin:opener|open_url', args: { url: url.href } });
    window.webkit.messageHandlers.kivo.postMessage(message).catch(() => {});
  });
})();)JS";

// On a view 1000 pixels wide the left band is x < 5 and the right band x >= 995.
constexpr int RESIZE_BORDER = 5;  // pixels along the edges that resize the borderless window

// Set by init() and read without a lock by on_main, so it must be in place before other threads
// start to post work.
std::thread::id g_main_thread;

std::string_view null_as_empty(const char* text) {
  return text ? text : "";
}

// Runs `fn` on the main thread: at once when called there, else queued to its loop.
void on_main(std::function<void()> fn) {
  if (std::this_thread::get_id() == g_main_thread) {
    fn();
    return;
  }
  // The function moves to the heap because it outlives this call; the source's destroy callback
  // deletes it after its single run. An idle source would have a low priority by default, behind
  // GTK's redraws, so it is raised to the default one. The attached context keeps its own
  // reference, which is why ours can be dropped.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

// One answer to one script message; safe to answer from any thread, answered once.
class PageReply final : public Reply {
 public:
  // Takes its own references to the reply and the script context, since the answer may come long
  // after the signal handler has returned. They are released in send(), not in the destructor.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // When the last holder lets go without answering, the page's promise is rejected instead of
  // staying open. The exchange on `answered_` lets exactly one of resolve, reject and destructor
  // reach send(), so the two references are released once.
  ~PageReply() override {
    if (!answered_.exchange(true)) send(false, json_string("the command ended without a reply"));
  }
  void resolve(std::string json_text) override {
    if (!answered_.exchange(true)) send(true, std::move(json_text));
  }
  void reject(std::string json_value) override {
    if (!answered_.exchange(true)) send(false, std::move(json_value));
  }

 private:
  void send(bool ok, std::string text) {
    // Captures the raw pointers and not `this`: called from the destructor, or from another
    // thread, the object may be gone when the queued function runs. The references taken in the
    // constructor pass to this function.
    on_main([reply = reply_, context = context_, ok, text = std::move(text)] {
      if (ok) {
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// The event sink: a queue filled from any thread and emptied in order on the main thread.
class PageEvents final : public EventSink, public std::enable_shared_from_this<PageEvents> {
 public:
  Status emit(std::string_view event, std::string payload_json) override {
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(std::string(event), std::move(payload_json));
      // A flush is already on its way and will take this event along, so a burst of events costs
      // one task on the main loop and keeps its order.
      if (flush_queued_) return {};
      flush_queued_ = true;
    }
    // Called after the lock is released, because on the main thread flush() runs at once and takes
    // the same mutex. The shared pointer keeps the queue alive until a posted flush has run.
    on_main([self = shared_from_this()] { self->flush(); });
    return {};
  }

  // Main thread only.
  void attach(WebKitWebView* view) { view_ = view; }
  // A new document has none of the old one's listeners, so it starts without subscriptions and
  // must subscribe again.
  void page_started() { subscribed_.clear(); }
  void subscribe(const std::string& event) { subscribed_.insert(event); }
  void unsubscribe(const std::string& event) { subscribed_.erase(event); }

 private:
  void flush() {
    std::deque<std::pair<std::string, std::string>> batch;
    {
      std::lock_guard lock(mutex_);
      // Taking the batch and clearing the flag happen under one lock: an event that arrives
      // afterwards lands in the fresh queue and posts its own flush. The scripts are then run
      // without holding up threads that emit.
      batch.swap(queue_);
      flush_queued_ = false;
    }
    for (const auto& [event, payload] : batch) {
      if (!view_ || !subscribed_.contains(event)) continue;  // nobody listens: the event is lost
      std::string script = event_script(event, payload);
      webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }

  // Guards `queue_` and `flush_queued_`. `view_` and `subscribed_` have no lock and belong to the
  // main thread, which is why emit() does not look at them and the check for a listener waits
  // until flush().
  std::mutex mutex_;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool flush_queued_ = false;
  WebKitWebView* view_ = nullptr;
  std::set<std::string> subscribed_;
};

Result<std::string> string_arg(const std::string& args_json, const char* key) {
  // Parsing without exceptions turns malformed text into a discarded value, which is not an
  // object, so bad JSON, a missing key and a value of another type end in the same error.
  auto args = nlohmann::json::parse(args_json, nullptr, false);
  if (!args.is_object() || !args.contains(key) || !args[key].is_string())
    return fail(fmt::format("missing field `{}`", key));
  return args[key].get<std::string>();
}

class GtkShell final : public Shell {
 public:
  // The signal handlers, the scheme handler and the start task hold this object's address, so it
  // must stay where it was created while the loop runs; Shell::build puts it on the heap for its
  // whole life.
  GtkShell(AppContext context, ShellSetup setup) : context_(std::move(context)), setup_(std::move(setup)) {}

  Status init() {
    // Set before GTK starts, because GTK derives the window's class from the program name.
    g_set_prgname(context_.package.product_name.c_str());
    g_set_application_name(MAIN_WINDOW_TITLE.data());
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    // init() must run on the thread that later calls run(), as on_main treats this one as the
    // owner of GTK.
    g_main_thread = std::this_thread::get_id();
    web_context_ = webkit_web_context_get_default();
    // Registered before a view exists, so the first load already finds its handler. The scheme
    // constant is a string literal, so data() ends in a null character as the C interface needs.
    webkit_web_context_register_uri_scheme(web_context_, PAGE_SCHEME.data(), &GtkShell::on_page_request, this, nullptr);
    return {};
  }

  AppHandle handle() const override { return events_; }

  Status run() override {
    // The window is built from inside the loop, because gtk_main_quit needs a running one to end
    // when the creation fails. The high priority puts this task ahead of ordinary sources. The
    // error is kept in `window_error_` and returned once gtk_main has come back.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
          auto* self = static_cast<GtkShell*>(p);
          if (auto made = self->create_window(); !made) {
            self->window_error_ = made.error();
            gtk_main_quit();
          }
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    if (!window_error_.empty()) return fail(window_error_);
    return {};
  }

 private:
  const WindowRecord* main_record() const {
    for (const auto& w : context_.windows)
      if (w.label == MAIN_WINDOW_LABEL) return &w;
    return nullptr;
  }

  Status create_window() {
    const WindowRecord* record = main_record();
    if (!record) return fail("the context holds no window \"main\"");
    // Points into `context_.windows`, so that list must not change from here on; later handlers
    // read the label and the resizable flag through it.
    record_ = record;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The handler is connected before the channel is registered, so no message can arrive without
    // a receiver. The signal's detail is the channel's name, here "kivo".
    g_signal_connect(content, ("script-message-with-reply-received::" + std::string(MESSAGE_HANDLER)).c_str(),
                     G_CALLBACK(&GtkShell::on_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, MESSAGE_HANDLER.data(),
                                                                                nullptr))
      return fail("cannot register the message handler");
    add_script(content, OPENER_SCRIPT);
    // With the function set by run_desktop this waits for the listing thread and may be called
    // only once; without one the listing happens here. The interface font is read at this point
    // because GTK is running and this is its thread.
    std::vector<std::string> families = setup_.font_families ? setup_.font_families() : installed_families();
    add_script(content, installed_fonts_script({std::move(families), system_ui_family()}).c_str());
    for (const auto& script : setup_.extra_page_scripts) add_script(content, script.c_str());
    if (setup_.first_load_script) {
      std::string source = setup_.first_load_script();
      if (!source.empty()) {
        // Unlike the scripts passed to add_script, this one keeps our reference, since
        // on_load_changed needs the same object to remove it after the first commit.
        first_load_script_ = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, first_load_script_);
      }
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    // A user's own choice leaves the policy untouched, in step with apply_renderer, which sets no
    // variables in that case either.
    if (setup_.renderer.renderer == Renderer::cpu && !setup_.renderer.user_choice)
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         content, "settings", settings, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    // The handlers and the event sink are attached before the load below, so that the first
    // navigation passes through them as well.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkShell::on_permission_request), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkShell::on_button_press), this);
    events_->attach(view_);
    GdkRGBA backdrop = backdrop_colour();
    webkit_web_view_set_background_color(view_, &backdrop);
    // The web process starts with the first load: start it before the window is built,
    // so that both come up side by side.
    webkit_web_view_load_uri(view_, fmt::format("{}/{}", PAGE_ORIGIN, record->page).c_str());

    // The view was created with a floating reference, which the window takes over when the view is
    // added to it further down.
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    paint_backdrop(GTK_WIDGET(window_));
    gtk_window_set_title(window_, record->title.c_str());
    gtk_window_set_default_size(window_, record->size.width, record->size.height);
    GdkGeometry limits{};
    limits.min_width = record->min_size.width;
    limits.min_height = record->min_size.height;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(window_, record->decorations);
    gtk_window_set_resizable(window_, record->resizable);
    gtk_window_set_keep_above(window_, record->always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, record->skip_taskbar);
    gtk_window_set_accept_focus(window_, record->focus);
    if (context_.icon) {
      const WindowIcon& icon = *context_.icon;
      // g_bytes_new copies the pixels, so the pixbuf does not depend on the context's buffer. The
      // data must be RGBA rows without padding: a width of 64 gives a row length of 256 bytes.
      GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
      GdkPixbuf* pixbuf =
          gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
      gtk_window_set_icon(window_, pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(bytes);
    }
    // The end of the window ends the main loop, and with it run() returns.
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    if (record->maximized) gtk_window_maximize(window_);
    if (record->fullscreen) gtk_window_fullscreen(window_);

    if (record->visible) gtk_widget_show_all(GTK_WIDGET(window_));
    if (record->focus) gtk_window_present(window_);
    return {};
  }

  static GdkRGBA backdrop_colour() {
    GdkRGBA colour{};
    gdk_rgba_parse(&colour, PAGE_BACKGROUND.data());
    return colour;
  }

  // The window in the page's colour for the moments before the web view has drawn: its
  // style (GTK's theme would paint its light grey) and, once it exists, the X window's
  // own background (black until GTK's first frame otherwise).
  static void paint_backdrop(GtkWidget* window) {
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = fmt::format("window {{ background-color: {}; }}", PAGE_BACKGROUND);
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* realized, gpointer) {
                       GdkRGBA colour = backdrop_colour();
                       G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                       gdk_window_set_background_rgba(gtk_widget_get_window(realized), &colour);
                       G_GNUC_END_IGNORE_DEPRECATIONS
                     }),
                     nullptr);
  }

  static void add_script(WebKitUserContentManager* content, const char* source) {
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference to the script, so ours is given back here.
    webkit_user_script_unref(script);
  }

  // --- page files -------------------------------------------------------------------

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The origin is tested on the full URI, since the scheme handler also receives requests for
    // other hosts under "kivo:". A refusal and a failed lookup or decoding both reach the page as
    // the same "not found" error code with their own text.
    Result<ServedFile> served =
        is_page_origin(uri ? uri : "")
            ? serve_page_file(self->context_.page_files, null_as_empty(webkit_uri_scheme_request_get_path(request)))
            : fail(fmt::format("asset not found: {}", uri ? uri : ""));
    if (!served) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The decoded bytes move to the heap without a copy and are deleted when the last user of
    // `body` lets go. WebKit may still be reading the stream after this function has returned, so
    // they cannot stay in `served`.
    auto* bytes = new std::string(std::move(served->bytes));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", served->content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request keeps what it needs; these calls only drop the references created above. The
    // headers are not freed, as the response owns them.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
  }

  // --- navigation and permissions ---------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // No second window is created for the page; addresses meant for one reach the link opener
      // through the injected script.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Other decisions, such as those about responses, are left to WebKit's default by returning
    // FALSE.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    // A link to data the page made itself (the logs and the settings it offers as files)
    // is saved as a download and never shown in the page's place.
    if (target.starts_with("blob:") && is_page_origin(target.substr(5))) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    // The page never leaves its own origin: a dropped file or a stray link must not replace it.
    if (is_page_origin(target) || target == "about:blank" || target == "about:srcdoc")
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);  // the page asks for no browser permission
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    // Subscriptions are dropped at the start of a load and not at its end, because scripts of the
    // new document may subscribe while it is still loading.
    if (event == WEBKIT_LOAD_STARTED) self->events_->page_started();
    // The web process runs document-start scripts before it reports the commit: the first
    // document has its script, and later ones must not get it.
    if (event == WEBKIT_LOAD_COMMITTED && self->first_load_script_) {
      // Removing it before dropping our reference keeps the pointer valid for the call; the null
      // afterwards makes this a one-time step for later commits.
      webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(view),
                                                self->first_load_script_);
      webkit_user_script_unref(self->first_load_script_);
      self->first_load_script_ = nullptr;
    }
  }

  // --- command calls ----------------------------------------------------------------

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    // Created before the checks, so each early return below can answer. Should the command handler
    // drop its share without replying, the destructor rejects the call.
    auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    const char* page = webkit_web_view_get_uri(self->view_);
    // Judged by the view's current address and before the message is read, so text from a foreign
    // page is not even parsed.
    if (!page || !is_page_origin(page)) {
      answer->reject(json_string("calls are answered only for the launcher's own page"));
      return TRUE;
    }
    if (!jsc_value_is_string(value)) {
      answer->reject(json_string("invalid bridge message: expected JSON text"));
      return TRUE;
    }
    gchar* raw = jsc_value_to_string(value);
    std::string text = raw ? raw : "";
    g_free(raw);
    auto message = parse_bridge_message(text);
    if (!message) {
      answer->reject(json_string(message.error()));
      return TRUE;
    }
    try {
      if (is_shell_operation(message->cmd)) {
        self->shell_operation(*message, answer, page);
      } else {
        // Copied because the next line moves the command out of the message, while the refusal
        // still needs the name. `answer` is shared with the call, so it is still open here if the
        // handler returns false without having replied.
        std::string name = message->cmd;
        Call call{std::move(message->cmd), std::move(message->args_json), answer};
        if (!self->setup_.command_handler || !self->setup_.command_handler(std::move(call), self->events_))
          answer->reject(json_string(command_not_found(name)));
      }
    } catch (const std::exception& e) {
      // A handler that replied before throwing has settled the answer already, and this rejection
      // then does nothing.
      answer->reject(json_string(e.what()));
    } catch (...) {
      answer->reject(json_string("unknown fault"));
    }
    return TRUE;
  }

  void shell_operation(const BridgeMessage& message, const ReplyPtr& answer, std::string_view page) {
    const std::string& op = message.cmd;
    // Runs before the operation is looked at, with the label of the real window and not one named
    // by the page.
    if (auto admitted = admit_shell_operation(context_.permissions, op, record_->label, page); !admitted) {
      answer->reject(json_string(admitted.error()));
      return;
    }
    Status done;
    // The JSON text returned by operations without a result. `done` starts as success, so a branch
    // only has to touch what differs: a failure or another value.
    std::string value = "null";
    if (op == "plugin:event|listen" || op == "plugin:event|unlisten") {
      auto event = string_arg(message.args_json, "event");
      if (!event) {
        done = fail(event.error());
      } else if (op == "plugin:event|listen") {
        events_->subscribe(*event);
      } else {
        events_->unsubscribe(*event);
      }
    } else if (op == "plugin:window|is_maximized") {
      value = gtk_window_is_maximized(window_) ? "true" : "false";
    } else if (op == "plugin:window|minimize") {
      gtk_window_iconify(window_);
    } else if (op == "plugin:window|toggle_maximize") {
      if (gtk_window_is_maximized(window_))
        gtk_window_unmaximize(window_);
      else
        gtk_window_maximize(window_);
    } else if (op == "plugin:window|close") {
      // Answered before the close, as this is the main thread and the reply goes out at once,
      // while closing leads to the end of the loop. The return skips the common answer at the end.
      answer->resolve(value);
      gtk_window_close(window_);
      return;
    } else if (op == "plugin:window|start_dragging") {
      done = start_dragging();
    } else if (op == "plugin:opener|open_url") {
      auto url = string_arg(message.args_json, "url");
      if (!url)
        done = fail(url.error());
      else if (auto allowed = admit_opener_url(context_.permissions, *url); !allowed)
        done = allowed;
      else
        done = setup_.opener ? setup_.opener(*url) : fail("no link opener");
    } else {
      // Reached when the permission list grants an operation that has no branch above.
      done = fail(fmt::format("{} not allowed on window {}", op, record_->label));
    }
    if (done)
      answer->resolve(value);
    else
      answer->reject(json_string(done.error()));
  }

  // --- the window -------------------------------------------------------------------

  // Moving starts only while the primary button is still down: a drag requested after a
  // quick click has ended would leave the window stuck to the pointer.
  Status start_dragging() {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!surface) return fail("the window is not shown");
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
    GdkModifierType state{};
    // Asks for the button's present state, because the page's request arrives later than the press
    // that caused it and the button may be up by now.
    gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &state);
    if (!(state & GDK_BUTTON1_MASK)) return fail("the primary button is not held");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The window manager is given the time of the last press seen by on_button_press, since the
    // script message carries no event time of its own.
    gtk_window_begin_move_drag(window_, 1, x, y, last_press_time_);
    return {};
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    // Recorded for every press before any early return, so start_dragging has it even when the
    // press goes on to the page.
    self->last_press_time_ = event->time;
    // Double-click events have a type of their own and are passed on, like other buttons. A
    // maximised or fixed-size window has no resize band. FALSE lets the web view handle the press.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1 || !self->record_->resizable ||
        gtk_window_is_maximized(self->window_))
      return FALSE;
    // The borderless window is resized from a thin band along its edges.
    int width = gtk_widget_get_allocated_width(GTK_WIDGET(self->view_));
    int height = gtk_widget_get_allocated_height(GTK_WIDGET(self->view_));
    bool left = event->x < RESIZE_BORDER, right = event->x >= width - RESIZE_BORDER;
    bool top = event->y < RESIZE_BORDER, bottom = event->y >= height - RESIZE_BORDER;
    if (!(left || right || top || bottom)) return FALSE;
    // Corners come before sides: at x = 2, y = 3 both `left` and `top` hold, which gives the
    // north-west corner. The last line needs no test for `right`, because one of the four flags is
    // known to be set.
    GdkWindowEdge edge = top      ? (left    ? GDK_WINDOW_EDGE_NORTH_WEST
                                     : right ? GDK_WINDOW_EDGE_NORTH_EAST
                                             : GDK_WINDOW_EDGE_NORTH)
                         : bottom ? (left    ? GDK_WINDOW_EDGE_SOUTH_WEST
                                     : right ? GDK_WINDOW_EDGE_SOUTH_EAST
                                             : GDK_WINDOW_EDGE_SOUTH)
                                  : (left ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST);
    gtk_window_begin_resize_drag(self->window_, edge, 1, static_cast<int>(event->x_root),
                                 static_cast<int>(event->y_root), event->time);
    // TRUE keeps the press from the page, which would otherwise see a click at its edge while the
    // window is being resized.
    return TRUE;
  }

  AppContext context_;
  ShellSetup setup_;
  std::shared_ptr<PageEvents> events_ = std::make_shared<PageEvents>();
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserScript* first_load_script_ = nullptr;
  GtkWindow* window_ = nullptr;
  const WindowRecord* record_ = nullptr;
  guint32 last_press_time_ = GDK_CURRENT_TIME;
  std::string window_error_;
};

// Starts `make` on a thread of its own at once; the function returned waits for its
// result (call it once).
template <typename T>
std::function<T()> started_now(std::function<T()> make) {
  // std::function must be copyable and a future is not, so it sits behind a shared pointer. get()
  // empties the future, which is why a second call is not allowed; it also passes on an exception
  // thrown by `make`.
  auto made = std::make_shared<std::future<T>>(std::async(std::launch::async, std::move(make)));
  return [made] { return made->get(); };
}

[[noreturn]] void end_process(int status, const std::string& message = {}) {
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  // _exit does not flush the C streams, so output still buffered would be lost without these two
  // calls.
  std::fflush(stdout);
  std::fflush(stderr);
  // Tasks still running on the asynchronous runtime end with the process.
  _exit(status);
}

}  // namespace

Result<std::unique_ptr<Shell>> Shell::build(AppContext context, ShellSetup setup) {
  auto shell = std::make_unique<GtkShell>(std::move(context), std::move(setup));
  // A shell is handed out only after init() has succeeded, so run() can count on GTK and the
  // registered scheme.
  if (auto ready = shell->init(); !ready) return fail(ready.error());
  return std::unique_ptr<Shell>(std::move(shell));
}

void run_desktop(ShellSetup setup, const std::function<AppContext()>& build_context) {
  setup.renderer = choose_renderer_at_start();  // it sets a variable: before any other thread, GTK and WebKit
  // Both of these start now and work while the context is being built; create_window collects
  // their results. The listing replaces whatever `font_families` the caller had set.
  if (setup.first_load_script) setup.first_load_script = started_now(std::move(setup.first_load_script));
  setup.font_families = started_now<std::vector<std::string>>(installed_families);
  auto context = build_context_on_thread(build_context);
  // end_process does not return, so the dereference below is reached only with a context. It also
  // runs no destructors, and thus does not wait for the futures of tasks still at work.
  if (!context) end_process(101, context.error());
  auto shell = Shell::build(std::move(*context), std::move(setup));
  if (!shell) end_process(101, "error while building the desktop shell: " + shell.error());
  if (auto ran = (*shell)->run(); !ran) end_process(101, "error while creating the window: " + ran.error());
  end_process(0);
}

}  // namespace kivo::shell
