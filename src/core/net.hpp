#pragma once
// The HTTP helpers. Every request of the program goes through the one shared
// client (libcurl: a pool of easy handles that keep their connections, and a share
// handle for the DNS cache and TLS sessions). The helpers block; asynchronous
// commands call them from their worker threads.
//
// Failure texts (the callers pass them on unchanged):
//   - building, sending, redirects, status 400-599: the URL as passed, ": " and the
//     client's description, e.g. "https://h/x: HTTP status client error (404 Not Found)
//     for url (https://h/x)"; "https://h/x: builder error" for a bad URL or header;
//   - reading the reply body (cut short, too long, stalled, the time-out): the URL as
//     passed, ": " and "request or response body error";
//   - get_json parse errors: "json " + URL + ": " + the reader's message, which ends
//     with " at line L column C";
//   - the other JSON helpers' parse errors: "error decoding response body" alone;
//   - download file errors: the operating system's text.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace kivo::net {

using Json = nlohmann::json;
// Ordered name/value pairs: extra request headers, form fields, reply headers.
using Pairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view USER_AGENT = "kivo-launcher";
inline constexpr std::uint64_t DEFAULT_TIMEOUT_SECONDS = 120;
inline constexpr int MAX_REDIRECTS = 10;

// The client's failure descriptions.
inline constexpr std::string_view BUILDER_ERROR = "builder error";
inline constexpr std::string_view SEND_ERROR = "error sending request";
inline constexpr std::string_view REDIRECT_ERROR = "error following redirect";
inline constexpr std::string_view BODY_ERROR = "request or response body error";
inline constexpr std::string_view DECODE_ERROR = "error decoding response body";
// What a verified download found different ("URL: sha1 mismatch: expected X, got Y").
inline constexpr std::string_view SIZE_MISMATCH = "size mismatch";
inline constexpr std::string_view SHA1_MISMATCH = "sha1 mismatch";
inline constexpr std::string_view SHA256_MISMATCH = "sha256 mismatch";

// ---- The nine helpers --------------------------------------------------------

Result<std::string> get_text(std::string_view url, std::uint64_t timeout_seconds);
Result<Json> get_json(std::string_view url, std::uint64_t timeout_seconds);
// Nothing on any failure.
std::optional<Json> get_json_task(std::string_view url, std::uint64_t timeout_seconds);
std::optional<std::string> get_text_task(std::string_view url, std::uint64_t timeout_seconds);
// GET with "X-Token: <token>".
Result<Json> get_json_with_token(std::string_view url, std::string_view token, std::uint64_t timeout_seconds);
// GET with "Authorization: <authorization>" (the value used whole).
Result<Json> get_json_with_auth(std::string_view url, std::string_view authorization, std::uint64_t timeout_seconds);
// get_json_with_auth with "Bearer " + token.
Result<Json> get_json_with_bearer(std::string_view url, std::string_view token, std::uint64_t timeout_seconds);
// Streams the body into a temporary sibling of the target and renames it over the
// target once the whole body arrived; a failure leaves the target as it was (no
// partial file). The target's missing parent folders are made first.
Status download_to_file(std::string_view url, const std::filesystem::path& target, std::uint64_t timeout_seconds);
// POST of the body as compact JSON (keys sorted), Content-Type application/json
// unless the extra headers hold one.
Result<Json> post_json(std::string_view url, Json body, const Pairs& extra_headers, std::uint64_t timeout_seconds);
// POST of the fields as application/x-www-form-urlencoded, in the list's order.
Result<Json> post_form(std::string_view url, const Pairs& fields, std::uint64_t timeout_seconds);

// ---- Downloads with verification --------------------------------------------

struct DownloadOptions {
  std::optional<std::uint64_t> expected_size;  // checked before the rename
  std::optional<std::string> expected_sha1;    // hex, any letter case
  std::optional<std::string> expected_sha256;  // hex, any letter case
  std::stop_token stop;                        // a stop request cancels the transfer
};

struct DownloadInfo {
  std::uint64_t size = 0;
  std::string sha1;    // lower-case hex, always computed
  std::string sha256;  // lower-case hex, computed only when expected_sha256 is given
};

// As download_to_file, hashing while it streams. A size or digest that differs
// from the expected one fails with the URL, ": " and what differed; the target is
// left as it was.
Result<DownloadInfo> download_file(std::string_view url, const std::filesystem::path& target,
                                   std::uint64_t timeout_seconds, const DownloadOptions& options = {});

// ---- The request primitive ---------------------------------------------------

struct Request {
  std::string method = "GET";
  std::string url;
  Pairs headers;                                                      // sent in order, after the client's defaults
  std::optional<std::string> body;                                    // sent as is
  std::chrono::milliseconds timeout{DEFAULT_TIMEOUT_SECONDS * 1000};  // the whole request, body included
  std::stop_token stop;
};

struct ResponseHead {
  long status = 0;
  std::string url;  // after redirects
  Pairs headers;    // names as sent by the server
  // The first header of that name (any letter case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

struct Response {
  ResponseHead head;
  std::string body;
};

// Called once the final head arrived with an accepted status (not 400-599); an
// error stops the transfer and is returned unchanged.
using HeadHandler = std::function<Status(const ResponseHead&)>;
// Called for each body chunk in order; an error stops the transfer and is returned
// unchanged.
using ChunkSink = std::function<Status(std::string_view chunk)>;

// Sends the request, follows up to 10 redirects, checks the status and streams the
// body. Errors: head-stage failures as "URL: description", body failures as "URL: "
// followed by BODY_ERROR, handler and sink errors unchanged.
Result<ResponseHead> send(const Request& request, const HeadHandler& on_head, const ChunkSink& sink);
// send with the whole body collected.
Result<Response> fetch(const Request& request);

// ---- Shared pieces -----------------------------------------------------------

// Parses one JSON value with only white space around it; the error is the reader's
// message ending in " at line L column C".
Result<Json> parse_json(std::string_view text);
// application/x-www-form-urlencoded, as browsers write forms.
std::string form_urlencode(const Pairs& fields);
// The canonical reason phrase of a status code ("Not Found"), or "<unknown status code>".
std::string_view reason_phrase(long status);

// The shared client. Made on first use (a failure throws std::runtime_error
// "http client"; the next call tries again).
class HttpClient;
HttpClient& http_client();

// Closes every pooled connection (tests: lets a fake server stop at once).
void close_idle_connections();

}  // namespace kivo::net
