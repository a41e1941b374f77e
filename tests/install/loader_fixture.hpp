#pragma once
// Loader install tests: the fake world with the loaders' side, a temporary folder of the
// test's own (TMPDIR) to see what the installers leave there, and the request log read
// in the order the requests came.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_loaders.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "world_fixture.hpp"

namespace kivo::test {

class LoaderTest : public WorldTest {
 protected:
  LoaderTest() : WorldTest({.asset_objects = 40}), temp_env("TMPDIR", temp.path().string()), loaders(world) {}

  // Everything in the temporary folder (the installers must leave nothing there).
  std::vector<std::string> temp_files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(temp.path())) out.push_back(e.path().filename().string());
    return out;
  }

  // The requests made since `from` (a request_count() taken before).
  std::vector<std::string> paths_since(std::size_t from) const {
    auto all = request_paths();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  // How many requests asked for a path beginning with `prefix`.
  std::size_t requests_below(const std::string& prefix) const {
    auto all = request_paths();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& p) { return p.starts_with(prefix); }));
  }

  TempDir temp;
  ScopedEnv temp_env;
  FakeLoaders loaders;
};

}  // namespace kivo::test
