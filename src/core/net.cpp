/*
 * Blocking HTTP over libcurl, with text, JSON, form and file-download helpers built on one
 * primitive, send. It checks the URL and headers, then runs one transfer per hop on an easy handle
 * leased from a shared pool, following redirects itself. A Hop carries the state between the
 * callbacks: the header callback classifies the reply, and that class decides what happens to the
 * body bytes and which error send returns. fetch collects the body in memory, while download_file
 * streams it into a temporary file and digests, and commits only after its checks.
 */
#include "core/net.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/charset.hpp"
#include "core/constants.hpp"
#include "core/digest.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

namespace kivo::net {

// ---- The shared client --------------------------------------------------------

namespace {

// One share handle with a lock for each kind of shared data: the DNS cache and the
// TLS sessions. Connections are not shared through it (libcurl's shared connection
// cache is not safe across threads); they live in pooled easy handles instead.
struct Share {
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Share*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Share*>(user)->locks[static_cast<size_t>(data)].unlock();
  }

  Share() {
    handle = curl_share_init();
    if (handle == nullptr) throw std::runtime_error("http client");
    // libcurl keeps this address for the lock callbacks, so the object must stay where it is;
    // copying is deleted and HttpClient holds it through a shared_ptr.
    bool ok = curl_share_setopt(handle, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
              curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock) == CURLSHE_OK &&
              curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock) == CURLSHE_OK &&
              curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
              curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    // A constructor that throws never gets its destructor run, so the handle is freed by hand
    // here.
    if (!ok) {
      curl_share_cleanup(handle);
      throw std::runtime_error("http client");
    }
  }
  ~Share() { curl_share_cleanup(handle); }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
};

}  // namespace

// The client: the share handle and a pool of idle easy handles. An easy handle
// keeps its open connections between transfers, so taking the most recently used
// one back reuses the connection to the host it talked to last.
class HttpClient {
 public:
  // An easy handle together with the share it is attached to. The shared_ptr keeps that share
  // alive until the handle is cleaned up, even when renew has replaced the client's share
  // meanwhile; generation tells release whether that happened.
  struct Lease {
    CURL* easy = nullptr;
    std::shared_ptr<Share> share;
    std::uint64_t generation = 0;
  };

  HttpClient() : share_(std::make_shared<Share>()) {}

  // Takes the newest idle handle, or makes one when the pool is empty; nullopt means libcurl could
  // not create it. The slower curl calls run after the mutex is let go, which is fine because the
  // lease already belongs to this caller alone.
  std::optional<Lease> acquire() {
    std::unique_lock lock(mutex_);
    if (!idle_.empty()) {
      Lease l = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      curl_easy_reset(l.easy);  // options back to defaults; connections, DNS and sessions stay
      return l;
    }
    Lease l{nullptr, share_, generation_};
    lock.unlock();
    l.easy = curl_easy_init();
    if (l.easy == nullptr) return std::nullopt;
    // Needed once per handle: curl_easy_reset leaves the share attached, so the reuse path above
    // does not repeat it.
    curl_easy_setopt(l.easy, CURLOPT_SHARE, l.share->handle);
    return l;
  }

  // Takes the lease back. It is pooled only when it belongs to the current generation and there is
  // room; otherwise the handle is closed, outside the mutex.
  void release(Lease l) {
    std::unique_lock lock(mutex_);
    if (l.generation == generation_ && idle_.size() < kMaxIdle) {
      idle_.push_back(std::move(l));
      return;
    }
    lock.unlock();
    curl_easy_cleanup(l.easy);  // before its share reference goes
  }

  // Closes the idle connections; handles in use are dropped when they come back.
  void renew() {
    // Made before anything changes, so a throw from the Share constructor leaves the client as it
    // was.
    auto next = std::make_shared<Share>();
    std::vector<Lease> old;
    {
      std::lock_guard lock(mutex_);
      old.swap(idle_);
      share_ = std::move(next);
      // A lease taken at generation 0 and returned after this step finds 1 in the client, so
      // release closes it instead of pooling a connection from before the renewal.
      ++generation_;
    }
    // Closed without the mutex, so other threads can acquire meanwhile. Each lease still owns a
    // reference to its old share, which goes away with the last of them.
    for (Lease& l : old) curl_easy_cleanup(l.easy);
  }

 private:
  // Limits idle handles, not running transfers: a 17th simultaneous request gets its own handle,
  // which is closed on return if 16 are idle by then.
  static constexpr size_t kMaxIdle = 16;
  std::mutex mutex_;
  std::shared_ptr<Share> share_;
  std::vector<Lease> idle_;
  std::uint64_t generation_ = 0;
};

HttpClient& http_client() {
  static std::mutex make_mutex;
  // Kept until the process ends, never destroyed: objects torn down at exit (a
  // test's static server, a late task) may still reach it.
  static HttpClient* client = nullptr;
  std::lock_guard lock(make_mutex);
  if (client == nullptr) {
    // Kept apart from client so that, when the HttpClient constructor throws, the next call tries
    // again without repeating the global initialisation.
    static bool global_done = false;
    if (!global_done) {
      if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("http client");
      global_done = true;
    }
    client = new HttpClient();  // throws "http client" on failure
  }
  return *client;
}

void close_idle_connections() {
  http_client().renew();
}

// ---- Small pieces -------------------------------------------------------------

namespace {

// Plain ASCII arithmetic, so the result does not depend on the locale as std::tolower does.
char lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  return text::ascii_iequals(a, b);
}

bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The name must be a non-empty HTTP token; the value may be empty and otherwise holds printable
// ASCII, spaces and tabs. CR and LF are refused because they would end the header line and start
// another one.
bool valid_header(std::string_view name, std::string_view value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) return false;
  return std::all_of(value.begin(), value.end(), [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; });
}

struct UrlCloser {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct ParsedUrl {
  std::string text;    // as the client holds it (normalised)
  std::string scheme;  // lower case
  std::string origin;  // scheme://host:port
};

// Percent-encodes, after the host, what a URL parser encodes in the path and query
// instead of sending it raw: spaces, non-ASCII bytes and " < > ` { } (in upper-case
// hex, as browsers do). Escapes already present are kept.
std::string encode_after_authority(std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : url.find_first_of("/?#", start + 3);
  if (start == std::string_view::npos) return std::string(url);
  static const char* const kHex = "0123456789ABCDEF";
  std::string out(url.substr(0, start));
  for (char ch : url.substr(start)) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c >= 0x80 || std::string_view("\"<>`{}").find(ch) != std::string_view::npos) {
      out += '%';
      // The high four bits give the first digit and the low four the second: byte 0xC3 becomes
      // %C3. The unsigned copy keeps the index from going negative.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<ParsedUrl> parse_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlCloser> u(curl_url());
  if (!u) return std::nullopt;
  const std::string encoded = encode_after_authority(url);
  // The flag lets libcurl parse schemes it cannot transfer; the http/https test below is what
  // turns them away.
  if (curl_url_set(u.get(), CURLUPART_URL, encoded.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  // Copies one URL part out and frees libcurl's own string; a part the URL does not have gives
  // nullopt.
  auto part = [&](CURLUPart p, unsigned flags = 0) -> std::optional<std::string> {
    char* out = nullptr;
    if (curl_url_get(u.get(), p, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto text = part(CURLUPART_URL);
  if (!scheme || !host || host->empty() || !text) return std::nullopt;
  std::string s;
  for (char c : *scheme) s += lower_ascii(c);
  if (s != "http" && s != "https") return std::nullopt;
  std::string h;
  for (char c : *host) h += lower_ascii(c);
  return ParsedUrl{*text, s, s + "://" + h + ":" + port.value_or("")};
}

// The first name that is set wins, and an empty variable counts as unset, so the second name is
// still tried.
std::optional<std::string> env(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return std::string(v);
  }
  return std::nullopt;
}

// Milliseconds left until the deadline, at least 1 (0 means none left).
long remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // The cap of 2^30 ms, a little over 12 days, keeps the value within a 32-bit long.
  return left.count() <= 0 ? 0 : static_cast<long>(std::min<long long>(left.count(), 1LL << 30));
}

// Other 3xx codes, such as 300 and 304, are not followed; they reach the caller as ordinary
// replies.
bool is_redirect_status(long s) {
  return s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
}

// The headers a request must not carry to another origin.
bool is_credential_header(std::string_view name) {
  for (std::string_view n : {"authorization", "x-token", "cookie", "proxy-authorization", "www-authenticate"}) {
    if (iequals(name, n)) return true;
  }
  return false;
}

// The first header of that name (any case).
std::optional<std::string_view> header_in(const Pairs& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

// A hop leaves waiting once, when its final header block ends. After redirect the body is dropped,
// after status_error it is drained or cut short, and after accepted it goes to the sink.
enum class HopState { waiting, redirect, status_error, accepted };

// The body of a failed reply (400-599) is read and dropped when it is short and ends
// soon, so that its connection stays open for the next request (libcurl closes the
// connection of a transfer cut short): a library download tries several addresses in
// turn, and each that lacks the file answers 404. A body announced or grown past the
// limit, one read until the connection closes and one not ended within the window are
// cut short, as before. The reply's status error is the outcome either way.
constexpr std::uint64_t kDrainLimit = 64 * 1024;
constexpr std::chrono::milliseconds kDrainWindow{500};

// Whether a failed reply's head announces a body small enough to drain: chunked (its
// size is checked as it comes) or with a Content-Length within the limit.
bool drainable(const Pairs& headers) {
  // Transfer-Encoding is looked at first because, when present, it overrides Content-Length in
  // HTTP. A coding other than chunked is not drained.
  if (auto coding = header_in(headers, "transfer-encoding"))
    return text::to_lower(*coding).find("chunked") != std::string::npos;
  auto length = header_in(headers, "content-length");
  if (!length) return false;  // read until the server closes: no connection to keep
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
  // The whole value must be one number: "12, 12", an empty value or one too large for 64 bits is
  // not drainable, while 65536 just is.
  return ec == std::errc() && end == length->data() + length->size() && n <= kDrainLimit;
}

// The state of one transfer, made anew for each hop and passed to the three callbacks as their
// user pointer. on_head and sink point at send's parameters, which outlive the transfer; either
// may be an empty function, so both are tested before a call.
struct Hop {
  const HeadHandler* on_head = nullptr;
  const ChunkSink* sink = nullptr;
  CURL* easy = nullptr;
  std::stop_token stop;
  bool head_only = false;  // a HEAD request: no reply carries a body
  HopState state = HopState::waiting;
  long status = 0;
  Pairs headers;
  bool has_location = false;
  // The error text of on_head or the sink, which send returns as it is, without the URL prefix.
  std::optional<std::string> callback_error;
  bool stopped = false;
  std::string current_url;
  std::uint64_t drained = 0;                            // body bytes of a failed reply dropped so far
  std::chrono::steady_clock::time_point drain_until{};  // when a failed reply's body must have ended

  // libcurl hands over one complete header line per call, and a blank line closes a block.
  // Returning anything but n aborts the transfer, so 0 serves as the abort signal here.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    size_t n = size * count;
    if (hop->state != HopState::waiting) return n;  // trailers
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A status line opens a new block. After "100 Continue" and then "200 OK", only the headers of
    // the second are kept.
    if (line.starts_with("HTTP/")) {
      hop->headers.clear();
      hop->has_location = false;
      return n;
    }
    if (!line.empty()) {
      size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        // An empty Location does not count, so such a reply is not treated as a redirect.
        if (iequals(name, "location") && !value.empty()) hop->has_location = true;
        hop->headers.emplace_back(std::move(name), std::string(value));
      }
      return n;
    }
    // End of a header block.
    long code = 0;
    curl_easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &code);
    // An interim reply: the state stays at waiting, so the next block is read as the real one.
    if (code >= 100 && code < 200) return n;
    hop->status = code;
    // A 302 without a usable Location falls through to accepted and is returned like any other
    // reply.
    if (is_redirect_status(code) && hop->has_location) {
      hop->state = HopState::redirect;
      return n;
    }
    if (code >= 400 && code <= 599) {
      hop->state = HopState::status_error;
      hop->drain_until = std::chrono::steady_clock::now() + kDrainWindow;
      // Returning 0 makes curl_easy_perform report an error, but send looks at status_error before
      // the return code, so the message still names the HTTP status.
      return hop->head_only || drainable(hop->headers) ? n : 0;
    }
    hop->state = HopState::accepted;
    // Runs once, before a body byte reaches the sink; download_file relies on this order to have
    // its file open. An error here ends the transfer.
    if (*hop->on_head) {
      ResponseHead head{code, hop->current_url, hop->headers};
      if (auto r = (*hop->on_head)(head); !r) {
        hop->callback_error = r.error();
        return 0;
      }
    }
    return n;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    size_t n = size * count;
    if (hop->state == HopState::status_error) {
      // Counted in bytes after gzip decoding, since libcurl decodes before this callback. With
      // 60000 dropped so far, a further 10000 makes 70000, over the 65536 limit, and the transfer
      // is cut.
      hop->drained += n;
      return hop->drained <= kDrainLimit ? n : 0;
    }
    if (hop->state != HopState::accepted) return n;  // a redirect's body is dropped
    if (*hop->sink) {
      if (auto r = (*hop->sink)(std::string_view(data, n)); !r) {
        hop->callback_error = r.error();
        return 0;
      }
    }
    return n;
  }

  // libcurl calls this during the whole transfer, also when no data arrives, so a stop is noticed
  // on a silent connection too, though less often then. A non-zero result aborts the transfer.
  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->state == HopState::status_error) {
      // Draining a failed reply: its status is the outcome even when stopped now.
      return hop->stop.stop_requested() || std::chrono::steady_clock::now() >= hop->drain_until ? 1 : 0;
    }
    if (hop->stop.stop_requested()) {
      // Recorded because the return code alone would look like a network error; send turns the
      // flag into "request cancelled".
      hop->stopped = true;
      return 1;
    }
    return 0;
  }
};

struct ListCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Used for 400 to 599 only, so below 500 means a client error: 404 gives "HTTP status client error
// (404 Not Found)".
std::string status_description(long status) {
  std::string kind = status < 500 ? "HTTP status client error" : "HTTP status server error";
  return kind + " (" + std::to_string(status) + " " + std::string(reason_phrase(status)) + ")";
}

std::string for_url(std::string_view description, std::string_view url) {
  return std::string(description) + " for url (" + std::string(url) + ")";
}

}  // namespace

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  auto value = header_in(headers, name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// ---- The request primitive -------------------------------------------------------

Result<ResponseHead> send(const Request& request, const HeadHandler& on_head, const ChunkSink& sink) {
  // Messages begin with the URL first asked for, even after redirects; for_url then names the
  // address of the hop that failed.
  const std::string prefix = request.url + ": ";
  auto parsed = parse_url(request.url);
  if (!parsed) return fail(prefix + std::string(BUILDER_ERROR));
  // Checked before a handle is leased, so a malformed header costs no network traffic.
  for (const auto& [name, value] : request.headers) {
    if (!valid_header(name, value)) return fail(prefix + std::string(BUILDER_ERROR));
  }

  auto timeout = request.timeout;
  // The configured limit can shorten the request's timeout but not extend it; zero or less means
  // no limit.
  if (auto limit = constants::http_timeout_limit(); limit.count() > 0) timeout = std::min(timeout, limit);
  // One deadline covers the redirects as well: with 10 seconds allowed and 4 spent on the first
  // hop, the second gets 6.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string ca_bundle = constants::http_ca_bundle();

  // Working copies, because a redirect may change the method, drop the body or remove headers
  // while the request itself is const.
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  Pairs headers = request.headers;
  ParsedUrl current = *parsed;
  HttpClient& client = http_client();

  for (int redirects = 0;; ++redirects) {
    long left = remaining_ms(deadline);
    // Zero has to be caught here, since libcurl reads a CURLOPT_TIMEOUT_MS of 0 as no time limit.
    if (left == 0) return fail(prefix + for_url(SEND_ERROR, current.text));

    std::optional<HttpClient::Lease> lease = client.acquire();
    if (!lease) return fail(prefix + for_url(SEND_ERROR, current.text));
    // Gives the handle back on every way out of this pass, including the early returns. Being
    // declared before hop and list, it is destroyed after them. Once released, the handle may be
    // in use by another thread, so nothing from this pass may touch it later.
    struct Returner {
      HttpClient& client;
      HttpClient::Lease& lease;
      ~Returner() { client.release(std::move(lease)); }
    } returner{client, *lease};
    CURL* c = lease->easy;
    Hop hop;
    hop.on_head = &on_head;
    hop.sink = &sink;
    hop.easy = c;
    hop.stop = request.stop;
    hop.current_url = current.text;
    hop.head_only = method == "HEAD";

    std::unique_ptr<curl_slist, ListCloser> list;
    auto add_header = [&](const std::string& line) {
      // Append returns the head of the list, usually the same pointer as before. The old ownership
      // is therefore released before reset, which would otherwise free the list it is about to
      // hold.
      curl_slist* next = curl_slist_append(list.get(), line.c_str());
      if (next != nullptr) {
        (void)list.release();
        list.reset(next);
      }
    };
    // libcurl reads "Name:" with nothing after it as an order to remove that header; "Name;" is
    // its form for sending one with an empty value.
    for (const auto& [name, value] : headers) add_header(value.empty() ? name + ";" : name + ": " + value);
    // Removes the "Expect: 100-continue" that libcurl may add to a request with a body, and with
    // it the wait for the server's go-ahead.
    if (body) add_header("Expect:");

    curl_easy_setopt(c, CURLOPT_URL, current.text.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are left to this loop, which changes the method and drops credential headers by
    // its own rules.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which does not work in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // The temporary string may go at once, as libcurl copies string options; the request body
    // below is the exception.
    curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(USER_AGENT).c_str());
    // Offers gzip and has libcurl decode it, so the sink receives plain content.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, left);
    // Without this, a proxy's "200" answer to CONNECT would reach on_header and be taken for the
    // final reply.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Hop::on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Hop::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
    // Progress calls are off by default, and on_progress is where stop requests and the drain
    // window are checked.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Hop::on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &hop);
    if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    if (!ca_bundle.empty()) {
      curl_easy_setopt(c, CURLOPT_CAINFO, ca_bundle.c_str());
      // Clears the default certificate folder too, so that the given bundle is not supplemented
      // from there.
      curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // The proxy from the environment, chosen by the scheme of this hop. Under CGI,
    // HTTP_PROXY can come from a request header ("httpoxy"): only the lower-case
    // name counts there.
    std::optional<std::string> proxy;
    if (current.scheme == "https") {
      proxy = env("HTTPS_PROXY", "https_proxy");
    } else if (std::getenv("REQUEST_METHOD") != nullptr) {
      proxy = env("http_proxy", "http_proxy");
    } else {
      proxy = env("HTTP_PROXY", "http_proxy");
    }
    // The empty string turns proxies off outright. Leaving the option unset would let libcurl read
    // the proxy variables itself and bypass the choice made above.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    std::optional<std::string> no_proxy = env("NO_PROXY", "no_proxy");
    if (no_proxy) curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy->c_str());

    if (method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
    } else if (method == "HEAD") {
      // NOBODY tells libcurl that no body follows; sending HEAD as a custom method would leave it
      // waiting for one.
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (body) {
      // An explicit size lets the body contain NUL bytes. libcurl does not copy POSTFIELDS, so the
      // data must stay in place until the transfer ends; body lives outside the loop for that
      // reason.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    }

    CURLcode rc = curl_easy_perform(c);

    // The order of these tests matters. An abort from a callback also makes rc an error, so the
    // specific causes are looked at first and rc last.
    if (hop.callback_error) return fail(*hop.callback_error);
    if (hop.state == HopState::status_error) {
      return fail(prefix + for_url(status_description(hop.status), current.text));
    }
    if (hop.stopped) return fail("request cancelled");
    if (rc != CURLE_OK) {
      // Once a reply was accepted, a failure can only have struck while its body was being read;
      // before that it belongs to connecting, sending or the head.
      if (hop.state == HopState::accepted) return fail(prefix + std::string(BODY_ERROR));
      return fail(prefix + for_url(SEND_ERROR, current.text));
    }
    if (hop.state != HopState::redirect) {
      return ResponseHead{hop.status, current.text, std::move(hop.headers)};
    }

    // Follow the redirect.
    char* location = nullptr;
    // Gives the target as an absolute URL, with a relative Location already resolved against the
    // current one, even though automatic following is off.
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (location == nullptr) return fail(prefix + for_url(REDIRECT_ERROR, current.text));
    // Copied because the string belongs to the easy handle, which goes back to the pool at the end
    // of this pass.
    std::string next_text(location);
    auto next = parse_url(next_text);
    if (!next) return fail(prefix + for_url(REDIRECT_ERROR, next_text));
    // redirects counts those already followed. With a maximum of 2, the first two are followed and
    // a third redirect reply ends in this error.
    if (redirects >= MAX_REDIRECTS) return fail(prefix + for_url(REDIRECT_ERROR, next->text));
    // A POST becomes a GET after 301 or 302, and after 303 so does any method but HEAD. 307 and
    // 308 match neither case and repeat the same method and body. The content headers go with the
    // body they described.
    if (((hop.status == 301 || hop.status == 302) && method == "POST") || (hop.status == 303 && method != "HEAD")) {
      method = "GET";
      body.reset();
      std::erase_if(headers, [](const auto& h) {
        return iequals(h.first, "content-type") || iequals(h.first, "content-length");
      });
    }
    // Scheme and port are part of the origin, so moving from http to https on one host counts as a
    // change. Headers removed here stay away for the later hops, even if one leads back to the
    // first origin.
    if (next->origin != current.origin) {
      std::erase_if(headers, [](const auto& h) { return is_credential_header(h.first); });
    }
    current = std::move(*next);
  }
}

// Collects the decoded body in memory through the sink. On failure the part already received is
// dropped and only the error text is returned.
Result<Response> fetch(const Request& request) {
  std::string body;
  auto head = send(request, {}, [&](std::string_view chunk) -> Status {
    body.append(chunk);
    return {};
  });
  if (!head) return fail(head.error());
  return Response{std::move(*head), std::move(body)};
}

// ---- JSON --------------------------------------------------------------------------

namespace {

std::string position_text(std::string_view text, size_t consumed) {
  consumed = std::min(consumed, text.size());
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

constexpr int kMaxDepth = 128;

// Position just past the bracket that nests deeper than kMaxDepth, if any.
std::optional<size_t> too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Brackets inside strings do not nest, so they are passed over. A backslash also skips the
    // character after it, which keeps an escaped quote from ending the string.
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i + 1;
    } else if (c == ']' || c == '}') {
      // Surplus closing brackets may take the depth below zero; that is left for the parser to
      // report.
      --depth;
    }
  }
  return std::nullopt;
}

// Replaces the parser's detail with the fixed DECODE_ERROR text. The helpers that go through
// fetch_json use this; get_json keeps the detail.
Result<Json> to_json(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) return fail(std::string(DECODE_ERROR));
  auto v = parse_json(body);
  if (!v) return fail(std::string(DECODE_ERROR));
  return v;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  // The reader would skip a byte-order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value" + position_text(text, 1));
  // Tested before parsing, so a value returned from here nests at most kMaxDepth levels; the 129th
  // open bracket is the first one refused.
  if (auto at = too_deep(text)) return fail("recursion limit exceeded" + position_text(text, *at));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    // The library words it this way when a complete value is followed by something else.
    if (what.find("; expected end of input") != std::string::npos) {
      // Point at the first character after the value.
      size_t end = e.byte == 0 ? 0 : e.byte - 1;
      // The byte position is that of the last character read, so this walks back to the start of
      // the extra word. For "{} 12" with e.byte 5, end is 4, the walk stops at 3, and column 4 is
      // reported, where the 1 stands.
      size_t first = end;
      while (first > 0 && !std::isspace(static_cast<unsigned char>(text[first - 1]))) --first;
      return fail("trailing characters" + position_text(text, first + 1));
    }
    // The library counts the end of input as one more character read, so a position past the size
    // means that the text broke off; empty text ends here as well.
    if (e.byte > text.size()) return fail("EOF while parsing a value" + position_text(text, text.size()));
    std::string detail = what;
    // Cuts the library's prefix with its exception id and its own position, since position_text
    // adds one in this code's form.
    if (size_t p = detail.find(": "); p != std::string::npos) detail = detail.substr(p + 2);
    return fail(detail + position_text(text, e.byte));
  } catch (const Json::exception& e) {
    // Reached for errors other than syntax, such as a number too large for a double. They carry no
    // byte position, so the end of the text is given.
    return fail(std::string(e.what()) + position_text(text, text.size()));
  }
}

// ---- Helpers ---------------------------------------------------------------------

namespace {

std::chrono::milliseconds seconds_to_ms(std::uint64_t s) {
  constexpr std::uint64_t kMax = 1000000000ULL;  // about 31 years
  // Clamping before the multiplication prevents overflow: the largest 64-bit input becomes 10^12
  // ms. On a clock that counts nanoseconds that is 10^18, which still fits when send adds it to
  // the current time.
  return std::chrono::milliseconds(static_cast<long long>(std::min(s, kMax) * 1000));
}

Request get_request(std::string_view url, std::uint64_t timeout_seconds) {
  Request r;
  r.url = std::string(url);
  r.timeout = seconds_to_ms(timeout_seconds);
  return r;
}

Result<Json> fetch_json(const Request& r) {
  auto res = fetch(r);
  if (!res) return fail(res.error());
  return to_json(res->body);
}

}  // namespace

// Decodes the raw bytes using the reply's Content-Type; a reply without that header passes an
// empty string to the decoder.
Result<std::string> get_text(std::string_view url, std::uint64_t timeout_seconds) {
  auto res = fetch(get_request(url, timeout_seconds));
  if (!res) return fail(res.error());
  return charset::decode_body(res->body, res->head.header("Content-Type").value_or(""));
}

// Parses the text after charset decoding, unlike the token and post helpers, which parse the raw
// body. Transfer errors pass through unchanged, while parse errors get a "json URL: " prefix.
Result<Json> get_json(std::string_view url, std::uint64_t timeout_seconds) {
  auto text = get_text(url, timeout_seconds);
  if (!text) return fail(text.error());
  auto v = parse_json(*text);
  if (!v) return fail("json " + std::string(url) + ": " + v.error());
  return v;
}

// For callers that need no reason: a transfer error and bad JSON both end as nullopt.
std::optional<Json> get_json_task(std::string_view url, std::uint64_t timeout_seconds) {
  auto v = get_json(url, timeout_seconds);
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::optional<std::string> get_text_task(std::string_view url, std::uint64_t timeout_seconds) {
  auto v = get_text(url, timeout_seconds);
  if (!v) return std::nullopt;
  return std::move(*v);
}

Result<Json> get_json_with_token(std::string_view url, std::string_view token, std::uint64_t timeout_seconds) {
  Request r = get_request(url, timeout_seconds);
  // X-Token is on the credential list, so send drops it when a redirect leads to another origin. A
  // token with a control character makes send fail before connecting.
  r.headers.emplace_back("X-Token", std::string(token));
  return fetch_json(r);
}

Result<Json> get_json_with_auth(std::string_view url, std::string_view authorization, std::uint64_t timeout_seconds) {
  Request r = get_request(url, timeout_seconds);
  r.headers.emplace_back("Authorization", std::string(authorization));
  return fetch_json(r);
}

Result<Json> get_json_with_bearer(std::string_view url, std::string_view token, std::uint64_t timeout_seconds) {
  return get_json_with_auth(url, "Bearer " + std::string(token), timeout_seconds);
}

Result<Json> post_json(std::string_view url, Json body, const Pairs& extra_headers, std::uint64_t timeout_seconds) {
  Request r = get_request(url, timeout_seconds);
  r.method = "POST";
  r.headers = extra_headers;
  // A content type given by the caller wins, in whatever letter case its name is written; adding a
  // second one would send the header twice.
  bool has_type = std::any_of(extra_headers.begin(), extra_headers.end(),
                              [](const auto& h) { return iequals(h.first, "content-type"); });
  if (!has_type) r.headers.emplace_back("Content-Type", "application/json");
  // Invalid UTF-8 in a string is replaced by U+FFFD, where the default handler would throw.
  r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return fetch_json(r);
}

Result<Json> post_form(std::string_view url, const Pairs& fields, std::uint64_t timeout_seconds) {
  Request r = get_request(url, timeout_seconds);
  r.method = "POST";
  r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  r.body = form_urlencode(fields);
  return fetch_json(r);
}

// Builds name=value pairs joined by "&", keeping their order and duplicates; no fields give an
// empty string. The pair "a b" and "1&2" becomes "a+b=1%262", so separators inside a value cannot
// be mistaken for real ones.
std::string form_urlencode(const Pairs& fields) {
  static const char* const kHex = "0123456789ABCDEF";
  auto encode = [](std::string& out, std::string_view s) {
    for (char ch : s) {
      // Unsigned, because a negative char shifted right would index outside kHex.
      auto c = static_cast<unsigned char>(ch);
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' || c == '-' ||
          c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '&';
    encode(out, fields[i].first);
    out += '=';
    encode(out, fields[i].second);
  }
  return out;
}

// ---- Downloads -------------------------------------------------------------------

namespace {

bool hex_equal(std::string_view a, std::string_view b) {
  // Ignores letter case, so an expected digest written in upper case matches too.
  return iequals(a, b);
}

// The body goes into a temporary sibling of the target, made when the reply's head
// arrives and dropped (removed) on any failure or stop.
constexpr platform::AtomicFileOptions kPartFile{.mode = 0644, .keep_mode = false, .flush = false};

}  // namespace

// Streams the reply into a temporary file while counting and hashing it, then compares size and
// digests, and commits last. A failed transfer or check returns before the commit, so the target
// gets its new content only as a whole.
Result<DownloadInfo> download_file(std::string_view url, const std::filesystem::path& target,
                                   std::uint64_t timeout_seconds, const DownloadOptions& options) {
  std::error_code ec;
  // The error code is not examined: if the folder is still missing, creating the temporary file in
  // it fails and open_part reports that.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);

  Request r = get_request(url, timeout_seconds);
  r.stop = options.stop;
  // Empty until an accepted head arrives, so a 404 or a failed connection creates no file.
  std::optional<platform::AtomicFile> part;
  auto open_part = [&]() -> Status {
    auto made = platform::AtomicFile::create(target, kPartFile);
    if (!made) return fail(made.error());
    part.emplace(std::move(*made));
    return {};
  };
  Digest sha1(DigestKind::sha1);
  std::optional<Digest> sha256;
  if (options.expected_sha256) sha256.emplace(DigestKind::sha256);
  DownloadInfo info;

  auto head = send(
      r, [&](const ResponseHead&) { return open_part(); },
      [&](std::string_view chunk) -> Status {
        // part is set by now, because send calls the head handler before the first chunk. A write
        // error returned here aborts the transfer and becomes the result of send.
        if (auto w = part->write(chunk); !w) return w;
        sha1.update(chunk);
        if (sha256) sha256->update(chunk);
        // Counts decoded bytes, so the expected size and digests must describe the content itself,
        // not its gzip form.
        info.size += chunk.size();
        return {};
      });
  if (!head) return fail(head.error());

  info.sha1 = sha1.hex_final();
  // Computed only when an expected SHA-256 was given, whereas the SHA-1 is reported for each
  // completed download.
  if (sha256) info.sha256 = sha256->hex_final();
  const std::string prefix = std::string(url) + ": ";
  // The checks run from size to SHA-1 to SHA-256, each only when its expectation is set, and the
  // first mismatch is the one reported.
  if (options.expected_size && *options.expected_size != info.size) {
    return fail(prefix + std::string(SIZE_MISMATCH) + ": expected " + std::to_string(*options.expected_size) +
                " bytes, got " + std::to_string(info.size));
  }
  if (options.expected_sha1 && !hex_equal(*options.expected_sha1, info.sha1)) {
    return fail(prefix + std::string(SHA1_MISMATCH) + ": expected " + *options.expected_sha1 + ", got " + info.sha1);
  }
  if (options.expected_sha256 && !hex_equal(*options.expected_sha256, info.sha256)) {
    return fail(prefix + std::string(SHA256_MISMATCH) + ": expected " + *options.expected_sha256 + ", got " +
                info.sha256);
  }
  // A reply whose head never reached us has no body either: the target becomes empty.
  if (!part) {
    if (auto opened = open_part(); !opened) return fail(opened.error());
  }
  if (auto c = part->commit(); !c) return fail(c.error());
  return info;
}

Status download_to_file(std::string_view url, const std::filesystem::path& target, std::uint64_t timeout_seconds) {
  auto r = download_file(url, target, timeout_seconds);
  if (!r) return fail(r.error());
  return {};
}

// ---- Reason phrases --------------------------------------------------------------

std::string_view reason_phrase(long status) {
  // Error messages take their wording from this table, not from the server's status line, so a
  // status reads the same whichever server sent it. The views point at string literals and stay
  // valid; an unlisted code such as 599 gets the default text.
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

}  // namespace kivo::net
