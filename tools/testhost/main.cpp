// The launcher without its window: starts as the launcher does (data folder from
// USERPROFILE or HOME, settings read and cleaned) and serves the commands over a line
// protocol (see core/line_protocol.hpp).
//
//   kivo-launcher-testhost --stdio [--services FILE]
//   kivo-launcher-testhost --serve PORT [--services FILE]   (the real page over HTTP, see
//                                                           page_server.hpp; PORT 0: any free)
//   kivo-launcher-testhost --list-commands                  (the command table as one JSON line)
//
// --services FILE: a JSON object whose keys name service constants (e.g.
// "VERSION_MANIFEST_URL") and whose values replace them; an unknown name fails.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "core/constants.hpp"
#include "core/lib.hpp"
#include "core/line_protocol.hpp"
#include "page_server.hpp"

namespace {

[[noreturn]] void usage_error(std::string_view message) {
  std::cerr << "kivo-launcher-testhost: " << message << "\n"
            << "usage: kivo-launcher-testhost --stdio|--serve PORT [--services FILE]\n"
            << "       kivo-launcher-testhost --list-commands\n";
  std::exit(2);
}

kivo::Status load_services(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return kivo::fail("cannot read " + file);
  std::stringstream text;
  text << in.rdbuf();
  auto overrides = nlohmann::json::parse(text.str(), nullptr, false);
  if (overrides.is_discarded() || !overrides.is_object()) return kivo::fail(file + " does not hold a JSON object");
  return kivo::constants::apply_service_overrides(overrides);
}

}  // namespace

int main(int argc, char** argv) {
  bool stdio = false;
  bool list = false;
  int serve_port = -1;
  std::string services;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--stdio") {
      stdio = true;
    } else if (a == "--list-commands") {
      list = true;
    } else if (a == "--serve") {
      if (++i >= argc) usage_error("--serve needs a port");
      char* end = nullptr;
      long port = std::strtol(argv[i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || port < 0 || port > 65535) usage_error("--serve: not a port");
      serve_port = static_cast<int>(port);
    } else if (a == "--services") {
      if (++i >= argc) usage_error("--services needs a file");
      services = argv[i];
    } else {
      usage_error("unknown option " + std::string(a));
    }
  }
  const auto table = kivo::command_table();
  if (list) {
    if (stdio || serve_port >= 0 || !services.empty()) usage_error("--list-commands takes no other option");
    std::cout << kivo::describe_commands(table).dump() << "\n";
    return 0;
  }
  if (stdio == (serve_port >= 0)) usage_error("choose one front end (--stdio or --serve PORT)");
  if (!services.empty()) {
    if (auto loaded = load_services(services); !loaded) usage_error("--services: " + loaded.error());
  }
  if (serve_port >= 0) return kivo::testhost::serve_page(serve_port, kivo::prepare_config_state());

  auto writer = std::make_shared<kivo::lines::LineWriter>([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
  kivo::lines::LineHost host(kivo::prepare_config_state(), writer, table);

  std::string line;
  while (std::getline(std::cin, line)) host.handle_line(line);
  host.wait_idle();
  std::fflush(stdout);
  // Like the launcher, nothing runs at exit: idle runtime threads simply end.
  std::_Exit(0);
}
