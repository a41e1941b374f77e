// kivo-fakeworld: the fake vendor world of the install tests as a program, for the
// cross-check against an independent installer and for the install benchmark.
//
//   kivo-fakeworld serve [--world toy|realistic] [--objects N] [--keep-alive SECONDS]
//       Serves the world (the tests' toy world, or one of a real version's sizes), with the loaders' standard set
//       (tests/support/fake_loaders.hpp), on 127.0.0.1 (ephemeral port) from the lean server
//       (tests/support/static_server.hpp), idle connections kept for SECONDS (default 30), and prints one JSON line
//       {"base": ..., "services": {...}}. Then reads commands from standard input, one a
//       line: "stats" prints {"requests", "bytes", "connections", "max_in_flight"} (the
//       first two since the last "reset", the others since the start) and resets nothing;
//       "reset" starts new counts; end of input stops the server.
//   kivo-fakeworld install --base URL --home DIR [--facts windows|linux] [--version ID]
//                          [--loader fabric|forge|neoforge|optifine] [--mirror ru]
//       Installs a version (with a loader: through the install dispatcher) from a world
//       served at URL into DIR/.rezedarozada with the launcher's own code and prints one
//       JSON line with the outcome, the installed id and its figures.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/constants.hpp"
#include "core/paths.hpp"
#include "install/installers.hpp"
#include "support/fake_loaders.hpp"
#include "support/fake_world.hpp"
#include "support/static_server.hpp"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> options(int argc, char** argv, int from) {
  std::map<std::string, std::string> out;
  for (int i = from; i + 1 < argc; i += 2) out[argv[i]] = argv[i + 1];
  return out;
}

int serve(const std::map<std::string, std::string>& opts) {
  const bool realistic = opts.count("--world") && opts.at("--world") == "realistic";
  kivo::test::FakeWorldOptions o =
      realistic ? kivo::test::FakeWorldOptions::realistic() : kivo::test::FakeWorldOptions{};
  if (opts.count("--objects")) o.asset_objects = std::stoul(opts.at("--objects"));
  const std::chrono::seconds idle(opts.count("--keep-alive") ? std::stol(opts.at("--keep-alive")) : 30);
  // The world is made once the server's address is known; nothing asks before the
  // first line below names that address.
  std::unique_ptr<kivo::test::FakeWorld> world;
  kivo::test::StaticServer server([&world](std::string_view path) { return world->find(path); }, idle);
  world = std::make_unique<kivo::test::FakeWorld>(server.base(), o);
  kivo::test::FakeLoaders(*world).standard_set();
  std::cout << Json{{"base", server.base()}, {"services", world->services()}}.dump() << std::endl;
  kivo::test::StaticServer::Stats before;
  for (std::string line; std::getline(std::cin, line);) {
    const auto now = server.stats();
    if (line == "stats") {
      std::cout << Json{{"requests", now.requests - before.requests},
                        {"bytes", now.bytes - before.bytes},
                        {"connections", now.connections},
                        {"max_in_flight", now.max_in_flight}}
                       .dump()
                << std::endl;
    } else if (line == "reset") {
      before = now;
    }
  }
  return 0;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int install(const std::map<std::string, std::string>& opts) {
  if (!opts.count("--base") || !opts.count("--home")) {
    std::cerr << "install needs --base and --home\n";
    return 2;
  }
  ::setenv("HOME", opts.at("--home").c_str(), 1);
  ::setenv("USERPROFILE", opts.at("--home").c_str(), 1);
  const Json services = kivo::test::FakeWorld::services_for(opts.at("--base"));
  if (auto st = kivo::constants::apply_service_overrides(services); !st) {
    std::cerr << st.error() << "\n";
    return 2;
  }
  const std::string facts_name = opts.count("--facts") ? opts.at("--facts") : "windows";
  const kivo::PlatformFacts& facts = facts_name == "linux" ? kivo::linux_facts() : kivo::windows_facts();
  const std::string version = opts.count("--version") ? opts.at("--version") : kivo::test::FakeWorld::MODERN;

  std::mutex mutex;
  std::vector<Json> lines;
  const auto start = Clock::now();
  auto seconds_since_start = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  kivo::LogSink log = [&](std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back({{"at", seconds_since_start()}, {"line", std::move(line)}});
  };
  const kivo::WorkContext ctx{.facts = &facts, .mirror = opts.count("--mirror") ? opts.at("--mirror") : "", .log = log};
  // With --loader, the dispatcher installs the loader's version (and answers its id).
  std::string id = version;
  kivo::Status st;
  if (opts.count("--loader")) {
    auto installed = kivo::install_version(ctx, version, opts.at("--loader"));
    if (installed) {
      id = *installed;
    } else {
      st = kivo::fail(installed.error());
    }
  } else {
    st = kivo::install_vanilla(ctx, version);
  }
  const double total = seconds_since_start();

  double assets_from = 0, assets_to = 0;
  for (const Json& l : lines) {
    if (l["line"] == "скачиваю ресурсы...") assets_from = l["at"];
    if (l["line"] == "ассеты загружены") assets_to = l["at"];
  }
  std::size_t objects = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(kivo::assets_dir() / "objects", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) ++objects;
  }
  std::cout << Json{{"ok", st.has_value()},
                    {"error", st ? "" : st.error()},
                    {"id", id},
                    {"data", kivo::data_dir().string()},
                    {"seconds", total},
                    {"asset_seconds", assets_to - assets_from},
                    {"asset_objects", objects},
                    {"peak_rss_kib", peak_rss_kib()},
                    {"lines", lines}}
                   .dump()
            << std::endl;
  return st ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve") return serve(options(argc, argv, 2));
  if (mode == "install") return install(options(argc, argv, 2));
  std::cerr << "usage: kivo-fakeworld serve [--world toy|realistic] [--objects N] [--keep-alive SECONDS] | install "
               "--base URL --home DIR [--facts windows|linux] "
               "[--version ID] [--loader NAME] [--mirror ru]\n";
  return 2;
}
