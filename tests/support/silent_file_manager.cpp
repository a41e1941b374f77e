// Installed before any test runs: show_in_file_manager never reaches the desktop's
// file manager from a test. A test that wants the calls sets its own hook.
#include <cstdio>

#include "platform/file_manager.hpp"

namespace kivo::test {
namespace {

const bool kFileManagerGuardInstalled = [] {
  set_show_item_hook([](const std::filesystem::path& file) -> Status {
    std::fprintf(stderr, "[test] show_in_file_manager(%s) not shown\n", file.c_str());
    return {};
  });
  return true;
}();

}  // namespace
}  // namespace kivo::test
