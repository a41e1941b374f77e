#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  return kivo::platform::read_file_bytes(p).value_or("");
}

}  // namespace

TEST(OsError, MessageThenNumber) {
  EXPECT_EQ(kivo::platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(kivo::platform::os_error_text(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
}

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporaryFile) {
  kivo::test::TempHome home;
  const fs::path target = home.path() / "settings.json";
  ASSERT_TRUE(kivo::platform::write_file_atomic(target, std::string(10000, 'a')));
  ASSERT_TRUE(kivo::platform::write_file_atomic(target, "short"));
  EXPECT_EQ(slurp(target), "short");
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(kivo::platform::write_file_atomic(target, ""));
  EXPECT_EQ(slurp(target), "");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
      << "an existing file keeps its permissions";
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.path())) ++entries;
  EXPECT_EQ(entries, 1) << "only the target remains";
}

TEST(WriteFileAtomic, FailureIsOsErrorTextAndKeepsTheOldFile) {
  kivo::test::TempHome home;
  const fs::path missing = home.path() / "no-such-folder" / "f.json";
  auto r = kivo::platform::write_file_atomic(missing, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");

  std::ofstream(home.path() / "file") << "in the way";
  r = kivo::platform::write_file_atomic(home.path() / "file" / "f.json", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");

  const fs::path dir_target = home.path() / "adir";
  fs::create_directories(dir_target / "child");
  r = kivo::platform::write_file_atomic(dir_target, "x");
  ASSERT_FALSE(r) << "a folder in the way is not replaced";
  EXPECT_TRUE(fs::is_directory(dir_target / "child"));
}
