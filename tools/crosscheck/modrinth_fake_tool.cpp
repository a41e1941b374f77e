// kivo-fakemodrinth: the fake Modrinth of the service tests (tests/support/fake_modrinth.hpp)
// as a program, so that an independent client can be run against it.
//
//   kivo-fakemodrinth
//       Serves the fake on 127.0.0.1 (ephemeral port) and prints one JSON line
//       {"api": MODRINTH_API}. Then reads commands from standard input, one a line:
//       "tamper FILE" serves that file with other bytes than its published digests say
//       from then on, and answers {"tampered": FILE}; end of input stops the server.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_modrinth.hpp"
#include "support/fake_server.hpp"

int main() {
  kivo::test::FakeServer server;
  kivo::test::FakeModrinth modrinth(server.base());
  modrinth.serve(server);
  std::cout << nlohmann::json{{"api", modrinth.api()}}.dump() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.starts_with("tamper ")) continue;
    modrinth.tamper(line.substr(7));
    std::cout << nlohmann::json{{"tampered", line.substr(7)}}.dump() << std::endl;
  }
  return 0;
}
