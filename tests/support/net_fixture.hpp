#pragma once
// What a test that talks to fake servers needs around it: its own home, its own
// service table (restored at the end) and no proxy from the environment.
#include <gtest/gtest.h>

#include "core/constants.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

namespace kivo::test {

class NetScope {
 public:
  NetScope()
      : http_proxy_("HTTP_PROXY", std::nullopt),
        http_proxy_lower_("http_proxy", std::nullopt),
        https_proxy_("HTTPS_PROXY", std::nullopt),
        https_proxy_lower_("https_proxy", std::nullopt),
        no_proxy_("NO_PROXY", std::nullopt),
        no_proxy_lower_("no_proxy", std::nullopt),
        all_proxy_("ALL_PROXY", std::nullopt),
        all_proxy_lower_("all_proxy", std::nullopt) {}

  TempHome home;
  constants::ScopedServices services;

 private:
  ScopedEnv http_proxy_, http_proxy_lower_, https_proxy_, https_proxy_lower_, no_proxy_, no_proxy_lower_, all_proxy_,
      all_proxy_lower_;
};

// A gtest fixture with a NetScope and one plain fake server.
class NetTest : public ::testing::Test {
 protected:
  NetScope scope;
  FakeServer server;
};

}  // namespace kivo::test
