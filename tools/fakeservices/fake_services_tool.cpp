// kivo-fakeservices: the fake online services of the native tests (docs/fakes.md) on one
// loopback port, as a program, for the page's view tests and the screenshot scenes,
// which put the test host in front of them (ui/test/support/fake-services.js).
//
//   kivo-fakeservices
//       Serves the Microsoft sign-in chain, ely.by, the maker's service (accounts and
//       catalogue) and Modrinth, and prints one JSON line:
//         {"services": {...}, "users": {"ely": {"username", "password"},
//                                        "kivo": {"username", "password"}}}
//       "services" are the test host's --services overrides that point every service at
//       the fakes. Then answers one JSON command a line with one JSON line:
//         {"cmd":"requests"}  {"requests":[{"method","path","query","headers","body"}]}:
//                             every request since the last "requests"
//         {"cmd":"secrets"}   {"secrets":[...]}: every code, token and password the
//                             fakes know or handed out so far
//         {"cmd":"route","method","path","status","json"|"text","delayMs"}
//                             answers METHOD PATH that way from now on: {"ok":true}
//       End of input stops the server.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_accounts.hpp"
#include "support/fake_kivo_service.hpp"
#include "support/fake_modrinth.hpp"
#include "support/fake_server.hpp"

namespace {

using nlohmann::json;
namespace t = kivo::test;

json request_list(const t::FakeServer& server, std::size_t& seen) {
  auto all = server.requests();
  json out = json::array();
  for (; seen < all.size(); ++seen) {
    const t::RecordedRequest& r = all[seen];
    json headers = json::object();
    for (const auto& [name, value] : r.headers) headers[name] = value;
    out.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}, {"headers", headers}, {"body", r.body}});
  }
  return out;
}

t::Reply canned(const json& command) {
  const int status = command.value("status", 200);
  t::Reply reply = command.contains("json")
                       ? t::Reply::json(command["json"], status)
                       : t::Reply::text(command.value("text", ""), "text/plain; charset=utf-8", status);
  if (int delay = command.value("delayMs", 0); delay > 0) reply.delay_head(std::chrono::milliseconds(delay));
  return reply;
}

}  // namespace

int main() {
  t::FakeServer server;
  t::ReservedPort redirect;
  const t::FakeUser ely_user{"Alex", "ely-pass-3v9q7m2kxw", "f0e1d2c3b4a5968778695a4b3c2d1e0f"};
  const t::FakeUser kivo_user{"steve", "kivo-pass-8r4t6y1u0p", "a1b2c3d4e5f60718293a4b5c6d7e8f90"};
  t::FakeMicrosoft ms(server, redirect.port());
  t::FakeElyby ely(server, {ely_user});
  t::FakeKivoService kivo(server, {kivo_user});
  t::FakeModrinth modrinth(server.base());
  modrinth.serve(server);

  json services = json::object();
  for (const json& group : {ms.services(), ely.services(), kivo.services()}) services.update(group);
  services["MODRINTH_API"] = modrinth.api();
  services["MS_SIGN_IN_WAIT"] = 20;
  std::cout << json{{"services", services},
                    {"users",
                     {{"ely", {{"username", ely_user.username}, {"password", ely_user.password}}},
                      {"kivo", {{"username", kivo_user.username}, {"password", kivo_user.password}}}}}}
                   .dump()
            << std::endl;

  std::size_t seen = 0;
  for (std::string line; std::getline(std::cin, line);) {
    const json command = json::parse(line, nullptr, false);
    const std::string cmd = command.is_object() ? command.value("cmd", "") : "";
    json answer;
    if (cmd == "requests") {
      answer = {{"requests", request_list(server, seen)}};
    } else if (cmd == "secrets") {
      std::vector<std::string> all = ms.secrets();
      for (const auto& group : {ely.secrets(), kivo.secrets()}) all.insert(all.end(), group.begin(), group.end());
      answer = {{"secrets", all}};
    } else if (cmd == "route") {
      server.on(command.value("method", "GET"), command.value("path", "/"), canned(command));
      answer = {{"ok", true}};
    } else {
      answer = {{"unknown", line}};
    }
    std::cout << answer.dump() << std::endl;
  }
  return 0;
}
