/*
 * Runs a loopback HTTP server that turns posted bridge messages into commands or shell operations
 * and sends events back as a stream. call() parses a message, hands it to shell_operation() or
 * dispatch_command(), then blocks its HTTP thread on a WaitedReply until an answer is set. Events
 * travel the other way: emit() queues a frame on the open Streams, and each stream's content
 * provider writes its own queue out. Both directions share StreamEvents, whose set of subscribed
 * names decides which events are queued at all. serve_page() installs the open hook first, because
 * serve() blocks while the server listens.
 */
#include "page_server.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "platform/opener.hpp"
#include "platform/page_assets.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/page_files.hpp"
#include "platform/shell/permissions.hpp"

namespace kivo::testhost {

namespace {

// Stands in for WebKit's message handler and event delivery in any browser.
constexpr const char* BRIDGE_SCRIPT = R"JS((() => {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kivo) return;
  const postMessage = async (text) => {
    const response = await fetch('/__kivo/call', { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: text });
    const body = await response.text();
    if (response.ok) return body;
    throw new Error(body);
  };
  window.webkit = { messageHandlers: { kivo: { postMessage } } };
  const source = new EventSource('/__kivo/events');
  source.onmessage = (message) => {
    const { event, payload } = JSON.parse(message.data);
    window.dispatchEvent(new CustomEvent('kivo:event', { detail: { event, payload } }));
  };
})();
)JS";

// One open event stream.
struct Stream {
  // Guards queue. emit() takes it while holding StreamEvents::mutex_, and the content provider
  // takes it alone; taking the two in the opposite order could deadlock.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> queue;
};

// Events go to every open stream, for the names the page subscribed to.
class StreamEvents final : public EventSink {
 public:
  Status emit(std::string_view event, std::string payload_json) override {
    // The payload is spliced in unescaped, so it must already be JSON on a single line: a line
    // break would split the data field, and the blank line ends the event. Event "a" with payload
    // 1 becomes data: {"event":"a","payload":1}.
    std::string data =
        fmt::format("data: {{\"event\":{},\"payload\":{}}}\n\n", shell::json_string(event), payload_json);
    std::lock_guard lock(mutex_);
    if (!subscribed_.contains(std::string(event))) return {};  // nobody listens: lost, as in the window
    for (auto it = streams_.begin(); it != streams_.end();) {
      if (auto stream = it->lock()) {
        {
          std::lock_guard stream_lock(stream->mutex);
          stream->queue.push_back(data);
        }
        stream->ready.notify_one();
        ++it;
      } else {
        // The stream's response is gone, so its entry is dropped here; erase returns the next
        // element, which is why only the live branch advances the iterator.
        it = streams_.erase(it);
      }
    }
    return {};
  }

  std::shared_ptr<Stream> open() {
    auto stream = std::make_shared<Stream>();
    {
      std::lock_guard lock(mutex_);
      streams_.push_back(stream);
    }
    // Wakes every subscribe() call that is waiting for a first stream.
    opened_.notify_all();
    return stream;
  }

  // Subscribes once the page's stream is open, so that no event after the answer is lost.
  Status subscribe(const std::string& event) {
    std::unique_lock lock(mutex_);
    // The wait releases mutex_, so open() can add the stream meanwhile. After five seconds without
    // one the subscription fails and the name is not recorded.
    if (!opened_.wait_for(lock, std::chrono::seconds(5), [&] { return !streams_.empty(); }))
      return fail("no event stream is open");
    // Names are shared by all streams and not counted: subscribing twice leaves one entry, and a
    // single unsubscribe() removes it.
    subscribed_.insert(event);
    return {};
  }
  void unsubscribe(const std::string& event) {
    std::lock_guard lock(mutex_);
    subscribed_.erase(event);
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::vector<std::weak_ptr<Stream>> streams_;
  std::set<std::string> subscribed_;
};

// The answer of one call, awaited by the HTTP handler that carries it.
class WaitedReply final : public Reply {
 public:
  void resolve(std::string json_text) override { set(true, std::move(json_text)); }
  void reject(std::string json_value) override { set(false, std::move(json_value)); }
  // Blocks without a time limit, so every path that creates a reply must end in resolve() or
  // reject().
  std::pair<bool, std::string> wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return answered_; });
    return {ok_, text_};
  }

 private:
  void set(bool ok, std::string text) {
    {
      std::lock_guard lock(mutex_);
      // The first answer wins; a later one is dropped, so the text a waiter reads cannot change
      // under it.
      if (answered_) return;
      answered_ = true;
      ok_ = ok;
      text_ = std::move(text);
    }
    done_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable done_;
  bool answered_ = false;
  bool ok_ = false;
  std::string text_;
};

Result<std::string> string_arg(const std::string& args_json, const char* key) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // ends in the same error as an absent or non-string field: {"url":5} gives "missing field `url`"
  // for the key url.
  auto args = nlohmann::json::parse(args_json, nullptr, false);
  if (!args.is_object() || !args.contains(key) || !args[key].is_string())
    return fail(fmt::format("missing field `{}`", key));
  return args[key].get<std::string>();
}

class PageServer {
 public:
  explicit PageServer(std::shared_ptr<ConfigState> config) : config_(std::move(config)) {}

  int serve(int port) {
    server_.Get("/__kivo/bridge.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(BRIDGE_SCRIPT, "text/javascript");
    });
    server_.Post("/__kivo/call", [this](const httplib::Request& req, httplib::Response& res) { call(req, res); });
    server_.Get("/__kivo/events", [this](const httplib::Request&, httplib::Response& res) { stream(res); });
    // Handlers are tried in the order they were added, so this catch-all must stay behind the
    // /__kivo/ GET routes.
    server_.Get(".*", [](const httplib::Request& req, httplib::Response& res) { page_file(req, res); });
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // A page of another site (or a rebound host name) gets nothing.
      std::string host = req.get_header_value("Host");
      bool own_host = host == fmt::format("127.0.0.1:{}", port_) || host == fmt::format("localhost:{}", port_);
      std::string origin = req.get_header_value("Origin");
      bool own_origin = origin.empty() || origin == "http://" + host;
      if (own_host && own_origin) return httplib::Server::HandlerResponse::Unhandled;
      res.status = 403;
      res.set_content("forbidden", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    // Binding comes before listening so that port_ holds the real port when the first request's
    // Host is compared with it. With 0 the system picks the port; a failed bind leaves a value
    // that is not positive.
    port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) {
      std::fprintf(stderr, "kivo-launcher-testhost: cannot listen on 127.0.0.1:%d\n", port);
      return 1;
    }
    std::printf("listening on http://127.0.0.1:%d/\n", port_);
    // Output to a pipe is buffered, so without the flush a waiting test would not see the line.
    std::fflush(stdout);
    return server_.listen_after_bind() ? 0 : 1;
  }

 private:
  static void page_file(const httplib::Request& req, httplib::Response& res) {
    auto served = shell::serve_page_file(embedded_page_files(), req.path);
    if (!served) {
      res.status = 404;
      res.set_content(served.error(), "text/plain");
      return;
    }
    if (served->content_type == "text/html") {
      // The bridge must exist before the page's own (module) scripts run.
      const std::string tag = "<script src=\"/__kivo/bridge.js\"></script>";
      size_t head = served->bytes.find("<head>");
      // The 6 is the length of "<head>": found at offset 6, the tag goes in at 12. A document
      // without that exact text gets the tag at its very start.
      served->bytes.insert(head == std::string::npos ? 0 : head + 6, tag);
    }
    res.set_content(served->bytes, served->content_type);
  }

  void call(const httplib::Request& req, httplib::Response& res) {
    // Shared, because a command may keep the reply and answer after dispatch_command() has
    // returned.
    auto reply = std::make_shared<WaitedReply>();
    auto message = shell::parse_bridge_message(req.body);
    if (!message) {
      reply->reject(shell::json_string(message.error()));
    } else if (shell::is_shell_operation(message->cmd)) {
      shell_operation(*message, *reply);
    } else {
      // Copied first, since message->cmd is moved into the Call and the error text still needs it.
      std::string name = message->cmd;
      // Synchronous commands run one at a time, as on the window's main thread.
      std::lock_guard lock(sync_);
      if (!dispatch_command(App{config_, events_, nullptr}, Call{std::move(message->cmd), message->args_json, reply}))
        reply->reject(shell::json_string(command_not_found(name)));
    }
    // The lock on sync_ has ended by now, so a command that answers later does not hold up the
    // next one.
    auto [ok, text] = reply->wait();
    res.status = ok ? 200 : 422;
    res.set_content(text, "application/json");
  }

  void shell_operation(const shell::BridgeMessage& message, Reply& reply) {
    const std::string& op = message.cmd;
    const auto& permissions = shell::page_permissions();
    // Admission comes before any effect, so a refused operation changes and prints nothing.
    if (auto admitted = shell::admit_shell_operation(permissions, op, "main", shell::PAGE_URL); !admitted)
      return reply.reject(shell::json_string(admitted.error()));
    Status done;
    std::string value = "null";
    if (op == "plugin:event|listen" || op == "plugin:event|unlisten") {
      auto event = string_arg(message.args_json, "event");
      if (!event)
        done = fail(event.error());
      else if (op == "plugin:event|listen")
        done = events_->subscribe(*event);
      else
        events_->unsubscribe(*event);
    } else if (op == "plugin:window|is_maximized") {
      value = maximised_ ? "true" : "false";
    } else if (op == "plugin:opener|open_url") {
      auto url = string_arg(message.args_json, "url");
      done = url ? shell::admit_opener_url(permissions, *url) : fail(url.error());
      // A missing url has already made done an error, so *url is read only when it exists and was
      // admitted.
      if (done) done = open_with_shell(*url);
    } else if (op.starts_with(WINDOW_PREFIX)) {
      // There is no window: the operation is written down, and a toggle flips the state
      // that is_maximized reports, so the page's controls can be followed by a test.
      if (op == "plugin:window|toggle_maximize") maximised_ = !maximised_;
      // "plugin:window|close" is printed as "window close".
      std::string name = op.substr(WINDOW_PREFIX.size());
      std::printf("window %s\n", name.c_str());
      std::fflush(stdout);
    }
    if (done)
      reply.resolve(value);
    else
      reply.reject(shell::json_string(done.error()));
  }

  void stream(httplib::Response& res) {
    auto stream = events_->open();
    res.set_header("Cache-Control", "no-store");
    // The provider is called again after each true return, and false ends the response. Its
    // captured pointer keeps the Stream alive, as StreamEvents holds only a weak one.
    res.set_chunked_content_provider("text/event-stream", [stream](size_t, httplib::DataSink& sink) {
      std::unique_lock lock(stream->mutex);
      if (!stream->ready.wait_for(lock, std::chrono::seconds(10), [&] { return !stream->queue.empty(); })) {
        lock.unlock();
        // A line that starts with a colon is a comment in an event stream, so the page sees no
        // event; the 8 is its length in bytes.
        return sink.write(": idle\n\n", 8);  // finds out whether the page is still there
      }
      std::deque<std::string> batch;
      // Takes the whole queue under the lock and writes after releasing it, so that a slow browser
      // does not block emit().
      batch.swap(stream->queue);
      lock.unlock();
      for (const auto& data : batch)
        if (!sink.write(data.data(), data.size())) return false;
      return true;
    });
  }

  static constexpr std::string_view WINDOW_PREFIX = "plugin:window|";

  std::shared_ptr<ConfigState> config_;
  std::atomic<bool> maximised_ = false;
  std::shared_ptr<StreamEvents> events_ = std::make_shared<StreamEvents>();
  // Held around dispatch_command() only; shell operations run without it, so a subscribe() waiting
  // for a stream does not stall commands.
  std::mutex sync_;
  httplib::Server server_;
  int port_ = 0;
};

}  // namespace

int serve_page(int port, std::shared_ptr<ConfigState> config) {
  // Nothing the page asks to open leaves the machine's test: it is only written down.
  set_open_hook([](std::string_view target) -> Status {
    // A string_view need not end in a zero byte, so the length is passed along.
    std::printf("opened %.*s\n", static_cast<int>(target.size()), target.data());
    std::fflush(stdout);
    return {};
  });
  PageServer server(std::move(config));
  return server.serve(port);
}

}  // namespace kivo::testhost
