#pragma once
// The world of the sign-in tests: its own home and service table, one fake server that
// carries Microsoft (with Xbox Live and the game services), ely.by and the maker's
// service, a loopback port kept for the redirect, and the settings in memory.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/config_store.hpp"
#include "core/work.hpp"
#include "support/capture.hpp"
#include "support/fake_accounts.hpp"
#include "support/fake_browser.hpp"
#include "support/net_fixture.hpp"

namespace kivo::test {

inline const FakeUser ELY_USER{"Alex", "ely-pass-7f3k2m9qzw", "f0e1d2c3b4a5968778695a4b3c2d1e0f"};
inline const FakeUser KIVO_USER{"kivo_player", "kivo-pass-x8v2n5qjw", "11223344556677889900aabbccddeeff"};

class AccountsTest : public ::testing::Test {
 protected:
  AccountsTest() {
    for (const nlohmann::json& group : {ms.services(), ely.services(), kivo.services()}) {
      for (auto& [name, value] : group.items()) scope.services.set(name, value);
    }
    scope.services.set("MS_SIGN_IN_WAIT", 20);
  }

  // A context over the service table as the test has set it, with its own trace.
  WorkContext ctx() { return WorkContext{.trace = trace.sink(), .state = &state}; }

  // Puts a file where the data folder should be: every settings write then fails with
  // BLOCKED_WRITE_TEXT.
  void block_settings_writes() { std::ofstream(scope.home.data()) << "a file where the data folder should be"; }
  static constexpr const char* BLOCKED_WRITE_TEXT = "Not a directory (os error 20)";

  NetScope scope;
  FakeServer server;
  ReservedPort redirect;
  FakeMicrosoft ms{server, redirect.port()};
  FakeElyby ely{server, {ELY_USER}};
  FakeKivoService kivo{server, {KIVO_USER}};
  ConfigState state;
  CollectedLines trace;  // every trace line of ctx()
};

}  // namespace kivo::test
