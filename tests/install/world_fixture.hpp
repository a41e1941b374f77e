#pragma once
// Install tests against the fake vendor world on 127.0.0.1.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.hpp"
#include "core/paths.hpp"
#include "install/downloads.hpp"
#include "install_fixture.hpp"
#include "support/capture.hpp"
#include "support/fake_world.hpp"
#include "support/net_fixture.hpp"

namespace kivo::test {

// Collects status lines from any thread.
using LogLines = CollectedLines;

// Every file below `root` as relative path -> bytes.
inline std::map<std::string, std::string> tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[std::filesystem::relative(e.path(), root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

inline std::set<std::string> names(const std::map<std::string, std::string>& files) {
  std::set<std::string> out;
  for (const auto& [k, v] : files) out.insert(k);
  return out;
}

// A home, a service table pointing at the world and a server that serves it.
class WorldTest : public ::testing::Test {
 protected:
  explicit WorldTest(FakeWorldOptions options = {}) : world(server.base(), options) {
    world.serve(server);
    const nlohmann::json services = world.services();
    for (const auto& [name, value] : services.items()) scope.services.set(name, value);
  }

  // The context of an install with this test's download region.
  WorkContext context(InstallLog sink, const PlatformFacts& facts = windows_facts()) const {
    return install_context(std::move(sink), facts, settings.mirror);
  }

  std::vector<std::string> request_paths() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }

  NetScope scope;
  FakeServer server;
  FakeWorld world;
  LogLines log;
  AppConfig settings;
};

// The world with fewer objects, each served slowly (half its bytes, a pause, the rest),
// so that transfers overlap and can be stopped midway.
class SlowWorldTest : public WorldTest {
 protected:
  SlowWorldTest() : WorldTest({.asset_objects = 120}) {
    // A loaded machine may leave a pooled connection idle for longer than the server's
    // usual second; the tests that count connections expect it to be reused.
    server.keep_idle_connections_for(std::chrono::seconds(60));
    server.otherwise([this](const RecordedRequest& r) {
      auto b = world.body(r.path);
      if (!b) return Reply::status_only(404);
      return Reply::bytes(*b).slow(b->size() / 2 + 1, std::chrono::milliseconds(15));
    });
  }
};

}  // namespace kivo::test
