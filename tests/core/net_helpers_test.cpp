/*
 * Checks the HTTP helpers of kivo::net against servers run by the test itself: what goes out on
 * the wire, how replies are decoded, and the exact text of failures. Replies are scripted by
 * method and path on the fixture's server, while RawServer writes the bytes by hand where a reply
 * must be broken or half sent. Failures shared by the whole family loop over all_helpers(), which
 * reduces differing result types to an optional error text. Status and transport errors start with
 * the address as the caller wrote it; the address as the client holds it may follow in brackets. A
 * time-out setting must be in place before the request it bounds.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/net.hpp"
#include "support/net_fixture.hpp"

namespace kivo::test {
namespace {

namespace net = kivo::net;
using nlohmann::json;

// Binary mode keeps the bytes exact for comparison with a payload. A file that cannot be opened
// also reads as an empty string, so a comparison with "" would not prove that the file exists.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces what the file held, but does not make its folder: the parent must exist first. A failed
// write is not reported.
void write_file(const std::filesystem::path& p, std::string_view s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

// Every helper, reduced to "did it fail, and with which text".
struct Helper {
  // Only labels a failing check, so that a loop over the helpers says which one broke.
  const char* name;
  // The folder matters to download_to_file alone, which writes "f.bin" there; the other entries
  // ignore it. An empty optional means the helper succeeded.
  std::function<std::optional<std::string>(const std::string& url, const TempDir& dir)> call;
};

// The helpers return different value types, so the generic err drops the value and keeps only the
// error text. Each entry captures err by copy because the entries outlive this call; a capture by
// reference would dangle once the vector is returned.
std::vector<Helper> all_helpers() {
  auto err = [](auto r) -> std::optional<std::string> {
    if (r) return std::nullopt;
    return r.error();
  };
  return {
      {"get_text", [=](const std::string& u, const TempDir&) { return err(net::get_text(u, 10)); }},
      {"get_json", [=](const std::string& u, const TempDir&) { return err(net::get_json(u, 10)); }},
      {"get_json_with_token",
       [=](const std::string& u, const TempDir&) { return err(net::get_json_with_token(u, "t", 10)); }},
      {"get_json_with_auth",
       [=](const std::string& u, const TempDir&) { return err(net::get_json_with_auth(u, "Bearer x", 10)); }},
      {"post_json",
       [=](const std::string& u, const TempDir&) {
         return err(net::post_json(u, json{{"a", 1}}, {}, 10));
       }},
      {"post_form",
       [=](const std::string& u, const TempDir&) {
         return err(net::post_form(u, {{"a", "b"}}, 10));
       }},
      {"download_to_file",
       [=](const std::string& u, const TempDir& d) { return err(net::download_to_file(u, d / "f.bin", 10)); }},
  };
}

using NetHelpers = NetTest;

TEST_F(NetHelpers, GetTextSendsTheClientDefaults) {
  server.on("GET", "/hello", Reply::text("привет"));
  auto r = net::get_text(server.url("/hello"), 10);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "привет");
  auto req = server.requests().at(0);
  EXPECT_EQ(req.header("User-Agent"), "kivo-launcher");
  EXPECT_EQ(req.header("Accept"), "*/*");
  EXPECT_EQ(req.header("Accept-Encoding"), "gzip");
}

// Compares the whole message, not a part of it. The 404 reply to GET carries a body with "secret"
// in it, so the exact match also proves that text from the server's body does not leak into the
// error.
TEST_F(NetHelpers, ErrorStatusFailsEveryHelperWithUrlPrefix) {
  server.on("GET", "/gone", Reply::status_only(404, "{\"detail\":\"secret\"}"));
  server.on("POST", "/gone", Reply::status_only(404));
  server.on("GET", "/busy", Reply::status_only(503));
  server.on("POST", "/busy", Reply::status_only(503));
  TempDir dir;
  for (const auto& [path, desc] : std::vector<std::pair<std::string, std::string>>{
           {"/gone", "HTTP status client error (404 Not Found)"},
           {"/busy", "HTTP status server error (503 Service Unavailable)"}}) {
    std::string url = server.url(path);
    for (const Helper& h : all_helpers()) {
      auto e = h.call(url, dir);
      ASSERT_TRUE(e) << h.name;
      // The address appears twice: first as the caller passed it, then as the client holds it.
      // They are equal here because this url needs no normalising.
      EXPECT_EQ(*e, url + ": " + desc + " for url (" + url + ")") << h.name;
    }
    EXPECT_FALSE(net::get_json_task(url, 10));
    EXPECT_FALSE(net::get_text_task(url, 10));
  }
  // Both rounds download to the same name in the same folder, so one check after the loop covers
  // the 404 and the 503.
  EXPECT_FALSE(std::filesystem::exists(dir / "f.bin"));
}

// The two addresses in the message differ here: the prefix stays as passed, without a path, while
// the one in brackets has gained the "/" that the client requests. No reply is registered for that
// path, hence the 404.
TEST_F(NetHelpers, UrlAsTheClientHoldsItIsNormalised) {
  std::string url = server.base();  // no path
  auto r = net::get_text(url, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), url + ": HTTP status client error (404 Not Found) for url (" + url + "/)");
}

TEST_F(NetHelpers, SpacesAndNonAsciiInTheUrlAreSentEncoded) {
  // The handler writes request_line while this thread waits inside get_text, so both sides take
  // the mutex. Both variables are declared ahead of the server and therefore outlive it, as the
  // handler refers to them.
  std::mutex m;
  std::string request_line;
  RawServer raw([&](RawConnection& c) {
    auto head = c.read_head();
    if (head) {
      std::lock_guard lock(m);
      request_line = head->substr(0, head->find("\r\n"));
    }
    c.write_all("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  // A space becomes %20 and the two bytes C3 A9 become %C3%A9, in the path as in the query. The
  // %20 already present must stay as it is: encoding its percent sign again would give %2520.
  std::string url = raw.base() + "/a b/\xC3\xA9?q=x y&v=\xC3\xA4&k=%20";
  std::string encoded = raw.base() + "/a%20b/%C3%A9?q=x%20y&v=%C3%A4&k=%20";
  auto r = net::get_text(url, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), url + ": HTTP status client error (404 Not Found) for url (" + encoded + ")");
  std::lock_guard lock(m);
  // The request line holds only path and query, and shows that the encoded form is what was really
  // sent, not just what the message prints.
  EXPECT_EQ(request_line, "GET /a%20b/%C3%A9?q=x%20y&v=%C3%A4&k=%20 HTTP/1.1");
}

TEST_F(NetHelpers, BuilderErrors) {
  TempDir dir;
  // Text that is no address, schemes other than HTTP, and an address without a host all fail while
  // the request is being built. The message therefore has no "for url" part: there is no request
  // address to name.
  for (std::string url : {"not a url", "ftp://127.0.0.1/file", "file:///etc/passwd", "http://", ""}) {
    for (const Helper& h : all_helpers()) {
      auto e = h.call(url, dir);
      ASSERT_TRUE(e) << h.name << " " << url;
      EXPECT_EQ(*e, url + ": builder error") << h.name << " " << url;
    }
  }
  // A header value with a line break is refused before anything is sent.
  std::string url = server.url("/x");
  auto r = net::get_json_with_token(url, "abc\r\nX-Evil: 1", 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), url + ": builder error");
  // The same refusal for a header name: a space is not allowed in one.
  auto p = net::post_json(url, json::object(), {{"Bad Name", "v"}}, 10);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), url + ": builder error");
  // The two calls above had a working server address, so a count of zero proves that they failed
  // before sending and were not turned down by the server.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(NetHelpers, ConnectionRefusedIsASendError) {
  ClosedPort closed;
  std::string url = closed.base() + "/x";
  auto r = net::get_text(url, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), url + ": error sending request for url (" + url + ")");
}

TEST_F(NetHelpers, DropBeforeHeadIsASendErrorDropAfterHeadABodyError) {
  RawServer raw([](RawConnection& c) {
    auto head = c.read_head();
    // Only "/after" gets a reply: a full head that announces 100 bytes, then 11 of them. For
    // "/before" the connection closes without a single byte, so the client never sees a status.
    if (head && head->find("/after") != std::string::npos) {
      c.write_all("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
    }
    c.close();
  });
  std::string before = raw.base() + "/before";
  auto r = net::get_text(before, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), before + ": error sending request for url (" + before + ")");
  std::string after = raw.base() + "/after";
  auto b = net::get_text(after, 10);
  ASSERT_FALSE(b);
  // Once the head has arrived the failure counts as a body error, and that text carries the
  // address only as its prefix.
  EXPECT_EQ(b.error(), after + ": request or response body error");
}

// After the head as before it, a failure names the address that failed: a body cut
// short, one announced far longer than it is, and a body that stalls until the time-out.
TEST_F(NetHelpers, BodyFailuresOfEveryHelperKeepTheAddress) {
  // This limit undercuts the 10 seconds the helpers pass, so each stalled request ends after about
  // one second.
  scope.services.set("HTTP_TIMEOUT_LIMIT", 1.0);  // room for the head to arrive on a loaded machine
  RawServer raw([](RawConnection& c) {
    auto head = c.read_head();
    if (!head) return c.close();
    // The spaces on both sides match the complete target in a line such as "GET /cut HTTP/1.1".
    // The method is not looked at, so the helpers that post get the same broken reply.
    if (head->find(" /cut ") != std::string::npos) {
      c.write_all("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"only\": \"a part");
    } else if (head->find(" /huge ") != std::string::npos) {
      // The two bytes sent are valid JSON by themselves. The JSON helpers must still fail, because
      // the announced length was not reached.
      c.write_all("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n{}");
    } else {
      c.write_all("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{");
      // Closing earlier than the one-second limit would turn this case into a second "/cut" and
      // leave the time-out untested.
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // past the time-out
    }
    c.close();
  });
  TempDir dir;
  for (const char* path : {"/cut", "/huge", "/stall"}) {
    const std::string url = raw.base() + path;
    for (const Helper& h : all_helpers()) {
      auto e = h.call(url, dir);
      ASSERT_TRUE(e) << h.name << " " << path;
      EXPECT_EQ(*e, url + ": request or response body error") << h.name << " " << path;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "f.bin"));
}

TEST_F(NetHelpers, TenRedirectsAreFollowedTheEleventhFails) {
  // Builds a chain /r0 to /r11 with eleven hops, the last one leading from /r10 to /r11. Odd steps
  // answer 301 and even ones 302, so both kinds count towards the same limit.
  for (int i = 0; i < 11; ++i) {
    server.on("GET", "/r" + std::to_string(i), Reply::redirect("/r" + std::to_string(i + 1), i % 2 ? 301 : 302));
  }
  server.on("GET", "/r11", Reply::text("end"));
  auto ok = net::get_text(server.url("/r1"), 10);  // r1 .. r11: ten redirects
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "end");
  std::string start = server.url("/r0");  // r0 .. r11: eleven
  auto bad = net::get_text(start, 10);
  ASSERT_FALSE(bad);
  // The bracketed address is the hop that was refused, /r11, while the prefix still names the
  // address the caller asked for.
  EXPECT_EQ(bad.error(), start + ": error following redirect for url (" + server.url("/r11") + ")");
}

// A POST answered with 302 goes on as a GET without its body; 307 repeats the same method and
// body. The target echoes what it received, so the reply itself shows which of the two happened.
TEST_F(NetHelpers, RedirectKeepsOrChangesTheMethodByStatus) {
  server.on("POST", "/moved", Reply::redirect("/target", 302));
  server.on("POST", "/kept", Reply::redirect("/target", 307));
  auto echo = [](const RecordedRequest& r) { return Reply::json(json{{"method", r.method}, {"body", r.body}}); };
  server.on("GET", "/target", echo);
  server.on("POST", "/target", echo);
  auto a = net::post_json(server.url("/moved"), json{{"k", 1}}, {}, 10);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ((*a)["method"], "GET");
  EXPECT_EQ((*a)["body"], "");
  auto b = net::post_json(server.url("/kept"), json{{"k", 1}}, {}, 10);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ((*b)["method"], "POST");
  EXPECT_EQ((*b)["body"], "{\"k\":1}");
}

TEST_F(NetHelpers, RedirectToAnotherSchemeIsRefused) {
  for (std::string target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    server.on("GET", "/away", Reply::redirect(target, 302));
    std::string url = server.url("/away");
    auto r = net::get_text(url, 10);
    ASSERT_FALSE(r) << target;
    // Only the start of the message is compared, which leaves open how the refused target is
    // written inside the brackets.
    EXPECT_TRUE(r.error().starts_with(url + ": error following redirect for url (")) << r.error();
  }
}

TEST_F(NetHelpers, CredentialsDoNotFollowARedirectToAnotherHost) {
  FakeServer other;
  // Sends the credentials it received back as JSON. A header that did not arrive is reported as an
  // empty string, which is what the checks after "/cross" look for.
  auto echo = [](const RecordedRequest& r) {
    return Reply::json(
        json{{"token", r.header("X-Token").value_or("")}, {"auth", r.header("Authorization").value_or("")}});
  };
  other.on("GET", "/land", echo);
  server.on("GET", "/land", echo);
  server.on("GET", "/cross", Reply::redirect(other.url("/land")));
  server.on("GET", "/same", Reply::redirect("/land"));

  auto cross = net::get_json_with_token(server.url("/cross"), "secret", 10);
  ASSERT_TRUE(cross) << cross.error();
  EXPECT_EQ((*cross)["token"], "");
  auto cross_auth = net::get_json_with_auth(server.url("/cross"), "Bearer secret", 10);
  ASSERT_TRUE(cross_auth) << cross_auth.error();
  EXPECT_EQ((*cross_auth)["auth"], "");

  // The counterpart to the checks above: on a redirect within the same server the credentials must
  // survive, otherwise a client that dropped them on any redirect would pass too.
  auto same = net::get_json_with_token(server.url("/same"), "secret", 10);
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ((*same)["token"], "secret");
  // This helper puts "Bearer " in front of the bare token, whereas get_json_with_auth takes the
  // complete header value.
  auto same_auth = net::get_json_with_bearer(server.url("/same"), "tok", 10);
  ASSERT_TRUE(same_auth) << same_auth.error();
  EXPECT_EQ((*same_auth)["auth"], "Bearer tok");
}

TEST_F(NetHelpers, TextDecodingByCharsetAndByteOrderMark) {
  // One reply and the UTF-8 text expected from it. An empty type stands for a reply without a
  // content type.
  struct Case {
    const char* name;
    std::string body;
    std::string type;
    std::string expected;
  };
  const std::string cp1251_privet = "\xEF\xF0\xE8\xE2\xE5\xF2";  // "привет" in windows-1251
  // A byte order mark outranks the header: FF FE, then 3F 04, is U+043F in little-endian order,
  // whatever charset is named. Unknown labels and malformed media types fall back to UTF-8. In the
  // invalid case the stray FF and the unfinished C3 each become one EF BF BD. Its literals are
  // split after \xFF because the following b would otherwise be read as another hex digit.
  std::vector<Case> cases = {
      {"no content type is utf-8", "привет", "", "привет"},
      {"windows-1251", cp1251_privet, "text/plain; charset=windows-1251", "привет"},
      {"label any case and quoted", cp1251_privet, "text/plain; CHARSET=\"CP1251\"", "привет"},
      {"koi8-r", "\xD0\xD2\xC9\xD7\xC5\xD4", "text/plain;charset=koi8-r", "привет"},
      {"latin1 means windows-1252", "\x80", "text/plain; charset=latin1", "€"},
      {"unknown label is utf-8", "привет", "text/plain; charset=x-made-up", "привет"},
      {"broken media type is utf-8", "привет", "text plain; charset=windows-1251", "привет"},
      {"utf-16le bom beats the header", std::string("\xFF\xFE\x3F\x04\x40\x04", 6), "text/plain; charset=utf-8", "пр"},
      {"utf-16be bom", std::string("\xFE\xFF\x04\x3F\x04\x40", 6), "text/plain", "пр"},
      {"utf-8 bom removed", "\xEF\xBB\xBFok", "text/plain; charset=windows-1251", "ok"},
      {"invalid utf-8 is replaced",
       "a\xFF"
       "b\xC3",
       "text/plain",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"empty", "", "text/plain", ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // A path of its own for each case keeps the replies apart on the one server.
    std::string path = "/c" + std::to_string(i);
    Reply reply = Reply::bytes(cases[i].body, cases[i].type);
    if (cases[i].type.empty()) reply.content_type = "";
    server.on("GET", path, reply);
    auto r = net::get_text(server.url(path), 10);
    ASSERT_TRUE(r) << cases[i].name << ": " << r.error();
    EXPECT_EQ(*r, cases[i].expected) << cases[i].name;
  }
}

// Text, JSON and download must each hand over the unpacked bytes. The file on disk is compared as
// well, since a download could otherwise store the compressed form unnoticed.
TEST_F(NetHelpers, GzipRepliesAreDecoded) {
  std::string big(20000, 'z');
  server.on("GET", "/gz", Reply::text(big, "application/octet-stream").gzipped());
  server.on("GET", "/gzjson", Reply::json(json{{"a", big}}).gzipped());
  auto r = net::get_text(server.url("/gz"), 10);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, big);
  auto j = net::get_json_with_token(server.url("/gzjson"), "t", 10);
  ASSERT_TRUE(j) << j.error();
  EXPECT_EQ((*j)["a"], big);
  TempDir dir;
  ASSERT_TRUE(net::download_to_file(server.url("/gz"), dir / "gz.bin", 10));
  EXPECT_EQ(read_file(dir / "gz.bin"), big);
}

// Two families behave differently. get_json skips a byte order mark and reports "json", the
// address and the position of the fault; the token, auth and post helpers refuse the mark and give
// one fixed text without an address.
TEST_F(NetHelpers, JsonParsingAndItsFailures) {
  server.on("GET", "/empty", Reply::text("", "application/json"));
  server.on("GET", "/trailing", Reply::text("{\"a\":1} x", "application/json"));
  server.on("GET", "/spaces", Reply::text(" \t\r\n[1, 2]\n ", "application/json"));
  server.on("GET", "/bom", Reply::bytes("\xEF\xBB\xBF{\"a\":1}", "application/json"));
  server.on("POST", "/bom", Reply::bytes("\xEF\xBB\xBF{\"a\":1}", "application/json"));
  server.on("POST", "/trailing", Reply::text("{\"a\":1} x", "application/json"));

  auto spaces = net::get_json(server.url("/spaces"), 10);
  ASSERT_TRUE(spaces) << spaces.error();
  EXPECT_EQ(*spaces, json::parse("[1,2]"));

  std::string empty = server.url("/empty");
  auto e = net::get_json(empty, 10);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().starts_with("json " + empty + ": ")) << e.error();
  EXPECT_TRUE(e.error().ends_with(" at line 1 column 0")) << e.error();
  // An empty body is an error only as JSON. The "?" fallback keeps a failed request from looking
  // like an empty text.
  EXPECT_EQ(net::get_text(empty, 10).value_or("?"), "");

  std::string trailing = server.url("/trailing");
  auto t = net::get_json(trailing, 10);
  ASSERT_FALSE(t);
  // In {"a":1} x the object takes columns 1 to 7 and the space column 8, so the x stands at column
  // 9.
  EXPECT_EQ(t.error(), "json " + trailing + ": trailing characters at line 1 column 9");
  EXPECT_EQ(net::get_json_with_token(trailing, "t", 10).error(), "error decoding response body");
  EXPECT_EQ(net::post_form(trailing, {}, 10).error(), "error decoding response body");

  std::string bom = server.url("/bom");
  auto b = net::get_json(bom, 10);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ((*b)["a"], 1);
  EXPECT_EQ(net::get_json_with_token(bom, "t", 10).error(), "error decoding response body");
  EXPECT_EQ(net::get_json_with_auth(bom, "a", 10).error(), "error decoding response body");
  EXPECT_EQ(net::post_json(bom, json::object(), {}, 10).error(), "error decoding response body");
  EXPECT_EQ(net::post_form(bom, {}, 10).error(), "error decoding response body");
}

TEST(NetParseJson, ReaderMessagesEndWithThePosition) {
  struct Case {
    std::string text;
    std::string suffix;
  };
  for (const Case& c : std::vector<Case>{{"", " at line 1 column 0"},
                                         {"{", " at line 1 column 1"},
                                         {"[1,\n2,\n", " at line 3 column 0"},
                                         {"[1] 2", " at line 1 column 5"},
                                         {"\n\n  tru", " at line 3 column 5"},
                                         {std::string(200, '['), " at line 1 column 129"}}) {
    auto r = net::parse_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().ends_with(c.suffix)) << c.text << " -> " << r.error();
  }
  // Nesting as such is no error: 100 levels, properly closed, still parse.
  EXPECT_TRUE(net::parse_json(std::string(100, '[') + std::string(100, ']')));
}

TEST_F(NetHelpers, PostJsonSendsSortedCompactJson) {
  server.on("POST", "/login", Reply::json(json{{"ok", true}}));
  // The keys are set out of order, at the inner level too, so the exact body below proves that
  // they go out sorted and without spaces.
  json body;
  body["username"] = "steve";
  body["password"] = "p w";
  body["agent"] = {{"version", 1}, {"name", "Minecraft"}};
  auto r = net::post_json(server.url("/login"), body, {{"X-Extra", "1"}}, 10);
  ASSERT_TRUE(r) << r.error();
  auto req = server.requests().at(0);
  EXPECT_EQ(req.body, R"({"agent":{"name":"Minecraft","version":1},"password":"p w","username":"steve"})");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("X-Extra"), "1");

  // A content type given by the caller takes the place of the default, even when the header name
  // is written in lower case.
  auto own = net::post_json(server.url("/login"), json::array(), {{"content-type", "application/vnd+json"}}, 10);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(server.requests().at(1).header("Content-Type"), "application/vnd+json");
}

TEST_F(NetHelpers, PostFormEncodesLikeABrowser) {
  server.on("POST", "/token", Reply::json(json{{"access_token", "a"}}));
  // Fields keep the order in which they are given. Within a value a space becomes "+", "&" becomes
  // %26 and "=" becomes %3D, so "a b&c=d" cannot be taken for two fields. "*" stays as it is while
  // "~" becomes %7E.
  auto r = net::post_form(server.url("/token"),
                          {{"grant_type", "authorization_code"},
                           {"code", "a b&c=d"},
                           {"scope", "XboxLive.signin offline_access"},
                           {"x", "é*~"}},
                          10);
  ASSERT_TRUE(r) << r.error();
  auto req = server.requests().at(0);
  EXPECT_EQ(req.body,
            "grant_type=authorization_code&code=a+b%26c%3Dd&scope=XboxLive.signin+offline_access&x=%C3%A9*%7E");
  EXPECT_EQ(req.header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(NetHelpers, DownloadStreamsIntoPlaceAndNeverLeavesAPartialFile) {
  TempDir dir;
  std::string payload(300000, '\0');
  // Seven is odd, so the cast to char runs through all 256 byte values before repeating. Zero
  // bytes and line breaks are among them, which would expose any handling of the body as text.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  server.on("GET", "/file", Reply::bytes(payload));
  server.on("GET", "/cut", Reply::bytes(payload).truncate_after(1000));

  // Missing folders are made.
  auto target = dir / "a" / "b" / "c.bin";
  ASSERT_TRUE(net::download_to_file(server.url("/file"), target, 10));
  EXPECT_EQ(read_file(target), payload);

  // A failed request makes the folders, but no file.
  auto missing = dir / "x" / "y" / "gone.bin";
  EXPECT_FALSE(net::download_to_file(server.url("/nothing"), missing, 10));
  EXPECT_TRUE(std::filesystem::is_directory(missing.parent_path()));
  EXPECT_FALSE(std::filesystem::exists(missing));

  // An existing file survives a failed download, whole, and nothing else is left.
  write_file(target, "old");
  EXPECT_EQ(net::download_to_file(server.url("/cut"), target, 10).error(),
            server.url("/cut") + ": request or response body error");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_FALSE(net::download_to_file(server.url("/nothing"), target, 10));
  EXPECT_EQ(read_file(target), "old");
  // Counts what is left in the folder: anything beyond the target itself would be a temporary file
  // that a failed download did not remove.
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(target.parent_path())) entries += e.exists();
  EXPECT_EQ(entries, 1u);

  // A name at the file-name limit still downloads.
  auto long_name = dir / (std::string(250, 'n') + ".jar");
  // The name has 254 characters where common file systems allow 255 bytes, so a temporary name
  // formed by adding a suffix to it would not fit.
  ASSERT_TRUE(net::download_to_file(server.url("/file"), long_name, 10));
  EXPECT_EQ(std::filesystem::file_size(long_name), payload.size());

  // A file that cannot be created gives the system's text.
  auto blocked = dir / "file-not-folder";
  write_file(blocked, "");
  auto err = net::download_to_file(server.url("/file"), blocked / "inside.bin", 10);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error(), "Not a directory (os error 20)");
}

TEST_F(NetHelpers, DownloadFileVerifiesWhileStreaming) {
  TempDir dir;
  server.on("GET", "/f", Reply::bytes("hello world"));
  std::string url = server.url("/f");
  const std::string sha1 = "2aae6c35c94fcfb415dbe95f408b9ce91ee846ed";
  // The digest is given in capitals and must still match, while the result reports it in lower
  // case. "hello world" has 11 bytes.
  auto ok = net::download_file(url, dir / "ok", 10,
                               {.expected_size = 11, .expected_sha1 = "2AAE6C35C94FCFB415DBE95F408B9CE91EE846ED"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->sha1, sha1);
  EXPECT_EQ(ok->size, 11u);

  auto sha256 = net::download_file(
      url, dir / "ok256", 10, {.expected_sha256 = "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9"});
  ASSERT_TRUE(sha256) << sha256.error();

  auto bad = net::download_file(url, dir / "bad", 10, {.expected_sha1 = std::string(40, '0')});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with(url + ": sha1 mismatch")) << bad.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "bad"));
  // Announces one byte more than the body has. As with the digest, the message starts with the
  // address and no file may remain.
  auto size = net::download_file(url, dir / "size", 10, {.expected_size = 12});
  ASSERT_FALSE(size);
  EXPECT_TRUE(size.error().starts_with(url + ": size mismatch")) << size.error();
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
  EXPECT_EQ(entries, 2u);  // ok and ok256
}

TEST_F(NetHelpers, ADownloadOverALinkedFileKeepsTheLink) {
  TempDir dir;
  server.on("GET", "/f", Reply::bytes("hello world"));
  const auto shared = dir / "shared" / "lib.jar";
  const auto link = dir / "libraries" / "lib.jar";
  std::filesystem::create_directories(shared.parent_path());
  std::filesystem::create_directories(link.parent_path());
  write_file(shared, "old");
  std::filesystem::create_symlink(shared, link);

  // A digest that does not match changes nothing on either side of the link.
  EXPECT_FALSE(net::download_file(server.url("/f"), link, 10, {.expected_sha1 = std::string(40, '0')}));
  EXPECT_EQ(read_file(shared), "old");
  ASSERT_TRUE(net::download_to_file(server.url("/f"), link, 10));
  // is_symlink looks at the link itself. Moving a finished temporary file onto the link's own path
  // would put a regular file there and leave the shared one with its old content.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(shared), "hello world");
  for (const auto& folder : {shared.parent_path(), link.parent_path()}) {
    size_t entries = 0;
    // exists() follows a link and would miss one whose target is gone, so links are counted
    // separately. One entry on each side means no temporary file stayed behind.
    for (auto& e : std::filesystem::directory_iterator(folder)) entries += e.exists() || e.is_symlink();
    EXPECT_EQ(entries, 1u) << folder;
  }
}

TEST_F(NetHelpers, TimeOutBoundsTheHeadAndTheBody) {
  scope.services.set("HTTP_TIMEOUT_LIMIT", 0.4);
  server.on("GET", "/slowhead", Reply::text("late").delay_head(std::chrono::milliseconds(3000)));
  // Bytes keep arriving, but the whole body takes longer than the time-out.
  server.on("GET", "/slowbody", Reply::bytes(std::string(100, 'x')).slow(1, std::chrono::milliseconds(50)));
  std::string head_url = server.url("/slowhead");
  auto h = net::get_text(head_url, 10);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error(), head_url + ": error sending request for url (" + head_url + ")");
  // The body case needs the head inside the limit. A starved client thread may only see
  // it after the limit passed (a send error then, rightly): the limit doubles until the
  // head makes it, always well below the five seconds the body takes.
  TempDir dir;
  const std::string body_url = server.url("/slowbody");
  const std::string late_head = body_url + ": error sending request for url (" + body_url + ")";
  Status b;
  // Tries 0.4, 0.8 and 1.6 seconds at most. The loop ends as soon as the error is something other
  // than a late head, or after the 1.6 second round.
  for (double limit = 0.4;; limit *= 2) {
    scope.services.set("HTTP_TIMEOUT_LIMIT", limit);
    b = net::download_to_file(body_url, dir / "slow.bin", 10);
    ASSERT_FALSE(b) << "limit " << limit;
    if (b.error() != late_head || limit >= 1.6) break;
  }
  EXPECT_EQ(b.error(), body_url + ": request or response body error");
  EXPECT_FALSE(std::filesystem::exists(dir / "slow.bin"));
}

// The fake's count of requests in flight bounds the client's concurrency in other tests:
// a request whose client already has the whole reply must no longer count, or a client
// that starts its next request at once looks like one request too many.
TEST_F(NetHelpers, AReplyTheClientHasWholeIsNoLongerInFlight) {
  server.on("GET", "/plain", Reply::bytes(std::string(64, 'p')));
  server.on("GET", "/pieces", Reply::bytes(std::string(64, 's')).slow(16, std::chrono::milliseconds(1)));
  server.on("GET", "/chunked", Reply::bytes(std::string(64, 'c')).use_chunked());
  for (const char* path : {"/plain", "/pieces", "/chunked"}) {
    // Whether the count drops in time is a race, so one lucky pass would prove little; each way of
    // sending is tried twenty times.
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(net::get_text(server.url(path), 10)) << path;
      // Read right after the call returns, without waiting: the server must have lowered its count
      // before the client could see the end of the reply.
      ASSERT_EQ(server.in_flight(), 0u) << path << " request " << i;
    }
  }
}

TEST_F(NetHelpers, ConnectionsArePooledAndRequestsRunConcurrently) {
  // A loaded machine may pause between two requests for longer than the server's
  // usual idle time; the connection must still be the one reused.
  server.keep_idle_connections_for(std::chrono::seconds(60));
  server.on("GET", "/x", Reply::text("x"));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(net::get_text(server.url("/x"), 10));
  // Checked before the threads below start, as eight requests at once need more connections.
  EXPECT_EQ(server.connections_accepted(), 1u);

  // Each reply waits until all eight requests are in: they can only all be answered
  // when the client really runs them at once.
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  server.on("GET", "/gate", [&](const RecordedRequest&) {
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    // Waiting releases the mutex, which lets the other handlers in to raise the count; the eighth
    // one wakes them all. If fewer arrive, each handler gives up after 60 seconds, inside the 90
    // the clients allow, so the test fails instead of hanging.
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived >= 8; });
    return Reply::text("g");
  });
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { ok += net::get_text(server.url("/gate"), 90).has_value(); });
  }
  // The threads use locals of this test by reference, so they must have ended before the total is
  // read and the test returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
  // The five requests at the start ran one after another, so the peak of eight can only come from
  // the gate.
  EXPECT_EQ(server.max_in_flight(), 8u);
}

}  // namespace
}  // namespace kivo::test
