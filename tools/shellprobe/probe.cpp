// The window test's probe: the real desktop shell with a small page of its own that
// exercises the bridge (commands answered inline and from another thread, refusals,
// events in order, the page files, the link opener, navigation) and reports what it saw
// through a command of its own, printed on standard output. It reloads itself once, to see
// that the first load's script does not run again.
#include <brotli/encode.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/shell/shell.hpp"

namespace {

// Runs the desktop shell on a three-file page held in memory and answers the page's probe
// commands. The script drives the whole sequence: it calls a command, awaits the reply and sends
// what it saw back as a report, which the native handler prints. Some replies are made inline and
// others from detached threads that own the call. The event count the script waits for must match
// what the handler emits.
constexpr const char* kDocument = R"HTML(<!doctype html>
<html lang="ru"><head><meta charset="UTF-8"><title>kivo launcher</title>
<style>html,body{margin:0;background:#140f0c}</style>
<script type="module" crossorigin src="/assets/probe.js"></script>
<link rel="stylesheet" crossorigin href="/assets/probe.css">
</head><body><div id="app">shell probe</div></body></html>)HTML";

// The script reads this colour back as proof that the style file was applied: #f08a24 is computed
// as rgb(240, 138, 36).
constexpr const char* kStyle = "#app{color:#f08a24;font:48px sans-serif;padding:40px}";

// The first pass reports, reloads and then waits on a promise that never settles, so the remaining
// steps run only in the reloaded page. The event listener is in place before the page subscribes,
// and the subscription comes before the commands that emit. The script goes on only after 52 log
// events: one from probe_echo, then 50 numbered lines and one empty line from probe_async.
// Changing the number emitted there means changing 52 here, or the script waits forever.
constexpr const char* kScript = R"JS(
const call = (cmd, args = {}) => window.webkit.messageHandlers.kivo.postMessage(JSON.stringify({ cmd, args }));
const out = (text) => call('probe_report', { text });
// The first load's script runs once, before this one; the reload does not get it.
const reloaded = performance.getEntriesByType('navigation')[0]?.type === 'reload';
await out((reloaded ? 'reloaded, first-load script ' : 'first-load script ') + (window.probeFirstLoad ?? 'absent'));
if (!reloaded) {
  location.reload();
  await new Promise(() => {});
}
const lines = [];
let sawEvents;
const events = new Promise((resolve) => { sawEvents = resolve; });
window.addEventListener('kivo:event', (e) => {
  if (e.detail.event !== 'log') return;
  lines.push(e.detail.payload.line);
  if (lines.length === 52) sawEvents();
});
if (document.readyState !== 'complete') await new Promise((resolve) => window.addEventListener('load', resolve));
const css = getComputedStyle(document.getElementById('app')).color;
out('style ' + css);
await call('plugin:event|listen', { event: 'log' });
out('echo ' + await call('probe_echo', { text: 'Привет "мир" 🎮', n: 1 }));
try { await call('no_such_command'); } catch (e) { out('unknown ' + e.message); }
try { await call('plugin:window|set_size', { width: 10, height: 10 }); } catch (e) { out('refused ' + e.message); }
out('maximised ' + await call('plugin:window|is_maximized'));
out('async ' + await call('probe_async'));
await events;
out('events ' + JSON.stringify(lines));
const r = await fetch('/index%2Ehtml');
out('fetch ' + r.status + ' ' + r.headers.get('content-type') + ' ' + (await r.text()).includes('shell probe'));
for (const href of ['https://example.com/x?a=1&b=2', 'file:///etc/hostname', 'mailto:someone@example.com']) {
  const a = document.createElement('a');
  a.href = href;
  a.target = '_blank';
  document.body.append(a);
  a.click();
}
const plain = document.createElement('a');
plain.href = 'https://example.com/plain';
document.body.append(plain);
plain.click();
// A frame of another origin neither loads nor reaches the commands.
const frame = document.createElement('iframe');
frame.src = 'data:text/html,<script>window.webkit.messageHandlers.kivo.postMessage(' +
  encodeURIComponent(JSON.stringify(JSON.stringify({ cmd: 'probe_report', args: { text: 'frame reached' } }))) + ')</script>';
document.body.append(frame);
// Text the page offers as a file (the logs tab, the settings export) is saved as a download.
const saved = document.createElement('a');
saved.href = URL.createObjectURL(new Blob(['probe download ✓'], { type: 'text/plain;charset=utf-8' }));
saved.download = 'probe-download.txt';
document.body.append(saved);
saved.click();
saved.remove();
URL.revokeObjectURL(saved.href);
location.href = 'file:///etc/hostname';
await new Promise((resolve) => setTimeout(resolve, 500));
out('still ' + location.href);
await out('done');
// Closing while a command still runs: the process ends without waiting for it.
call('probe_slow');
await call('plugin:window|close');
)JS";

std::string compress(const std::string& data) {
  // size goes in as the capacity of the buffer and comes back as the number of bytes written,
  // which the resize below then trims to.
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A deque keeps references to its elements valid on push_back. probe_context relies on this, as it
// holds a reference to the path while it adds the compressed text; a vector could move the
// strings.
std::deque<std::string> g_storage;
std::vector<kivo::EmbeddedFile> g_files;

// Takes the normal context and swaps in the probe's page files. It appends to the globals, so a
// second call would list each file twice.
kivo::shell::AppContext probe_context() {
  auto context = kivo::shell::build_app_context();
  for (auto [path, text] :
       {std::pair{"index.html", kDocument}, {"assets/probe.js", kScript}, {"assets/probe.css", kStyle}}) {
    g_storage.push_back(path);
    const std::string& key = g_storage.back();
    g_storage.push_back(compress(text));
    g_files.push_back({key, g_storage.back()});
  }
  context.page_files = g_files;
  return context;
}

}  // namespace

int main() {
  kivo::shell::ShellSetup setup;
  setup.opener = [](const std::string& url) -> kivo::Status {
    std::printf("probe: opened %s\n", url.c_str());
    // Output to a pipe is buffered, so each line is flushed to reach the reader at once and not be
    // lost if the process ends abruptly.
    std::fflush(stdout);
    return {};
  };
  // Counts its own runs within one window object: the first load reports 1, and a second run there
  // would give 2. After the reload the script expects "absent".
  setup.first_load_script = [] { return std::string("window.probeFirstLoad = (window.probeFirstLoad ?? 0) + 1;"); };
  // Returning true claims the command, and each claimed branch resolves its reply once. Other
  // names, such as no_such_command, return false.
  setup.command_handler = [](kivo::Call call, const kivo::AppHandle& app) {
    if (call.name == "probe_report") {
      auto args = nlohmann::json::parse(call.args_json);
      std::printf("probe: %s\n", args.value("text", "").c_str());
      std::fflush(stdout);
      call.reply->resolve("null");
      return true;
    }
    if (call.name == "probe_echo") {
      // Emitted before the reply, this is the first of the 52 lines. Its quotes and Cyrillic
      // letters test escaping and encoding.
      app->emit("log", R"({"line":"from the main thread \"quoted\" тест"})");
      call.reply->resolve(call.args_json);
      return true;
    }
    if (call.name == "probe_slow") {
      // The handler returns before the reply is made, so the thread must own the call. Being
      // detached, it is joined by nobody and its 60 seconds don't hold up the exit.
      std::thread([call = std::move(call)] {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        call.reply->resolve("null");
      }).detach();
      return true;
    }
    if (call.name == "probe_async") {
      std::thread([call = std::move(call), app] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < 50; ++i) app->emit("log", fmt::format(R"({{"line":"line {}"}})", i));
        // The page never subscribes to this event, and its listener ignores anything but "log", so
        // it must not show up among the 52.
        app->emit("progress", R"({"value":-1,"maximum":-1,"status":"not subscribed"})");
        app->emit("log", R"({"line":""})");
        call.reply->resolve(R"("done")");
      }).detach();
      return true;
    }
    return false;
  };
  // The setup is moved away here, so every hook has to be set before this call. probe_context is
  // passed as a function, not called here.
  kivo::shell::run_desktop(std::move(setup), probe_context);
}
