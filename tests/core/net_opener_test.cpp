// The system opener: the test hook, and the real desktop path against a fake
// desktop (its own applications and defaults, nothing of the machine's visible).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/opener.hpp"
#include "support/recording_opener.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"

namespace kivo::test {
namespace {

TEST(Opener, EveryTestProgramStartsWithTheDesktopOutOfReach) {
  // Setting a hook returns the one in place before, so swapping in an empty one is the way to look
  // at it.
  OpenHook previous = set_open_hook({});
  EXPECT_TRUE(static_cast<bool>(previous));
  // Must come before the next call, which would otherwise find no hook. The check above is an
  // EXPECT so that a failure there still reaches this line.
  set_open_hook(previous);
  EXPECT_TRUE(open_with_shell("https://example.invalid/never-opened"));
}

TEST(Opener, RecorderSeesTargetsWholeAndCanFail) {
  RecordingOpener rec;
  ASSERT_TRUE(open_with_shell("https://login.example/authorize?a=1&b=2 3"));
  ASSERT_TRUE(open_with_shell("/home/user/my folder"));
  rec.fail_with("нет обработчика");
  // The refused target is recorded too, which is why "x" is the third entry below.
  auto r = open_with_shell("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "нет обработчика");
  EXPECT_EQ(rec.targets(),
            (std::vector<std::string>{"https://login.example/authorize?a=1&b=2 3", "/home/user/my folder", "x"}));
}

// A desktop with two handlers that write what they were given into a file.
class FakeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    auto apps = dir / "data" / "applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(dir / "config");
    script = dir / "record.sh";
    out = dir / "out.txt";
    // Writes each argument on a line of its own, so a target split at a space or "&" would show up
    // as several lines. The pause afterwards keeps the handler running long enough to reveal a
    // caller that waits for it.
    write(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + out.string() + "'\nsleep 2\n");
    ::chmod(script.c_str(), 0755);
    write(apps / "kivo-test-url.desktop", "[Desktop Entry]\nType=Application\nName=url\nExec=" + script.string() +
                                              " %u\nMimeType=x-scheme-handler/kivo-test;\nNoDisplay=true\n");
    write(apps / "kivo-test-dir.desktop", "[Desktop Entry]\nType=Application\nName=dir\nExec=" + script.string() +
                                              " %f\nMimeType=inode/directory;\nNoDisplay=true\n");
    // Names the two entries as defaults for the test scheme and for folders.
    write(dir / "config" / "mimeapps.list",
          "[Default Applications]\nx-scheme-handler/kivo-test=kivo-test-url.desktop\n"
          "inode/directory=kivo-test-dir.desktop\n");
  }

  // The temporary stream closes at the end of the statement, so the content is on disk before
  // anything reads or runs the file.
  static void write(const std::filesystem::path& p, const std::string& s) { std::ofstream(p) << s; }

  // What the handler wrote, once it has.
  std::string received() {
    // The handler runs on its own, so its file is polled for up to about five seconds; an empty
    // result means nothing arrived.
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(out);
      std::stringstream ss;
      ss << in.rdbuf();
      if (!ss.str().empty()) return ss.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  // Has to stay ahead of the variables below: members are initialised in order of declaration, and
  // their values are built from this path.
  TempDir dir;
  std::filesystem::path script, out;
  ScopedEnv data_home{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv data_dirs{"XDG_DATA_DIRS", (dir / "data").string()};
  ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").string()};
  ScopedEnv config_dirs{"XDG_CONFIG_DIRS", (dir / "config").string()};
  ScopedEnv desktop{"XDG_CURRENT_DESKTOP", std::nullopt};
};

TEST_F(FakeDesktop, UrlWithAQueryReachesTheHandlerWholeAndAtOnce) {
  const std::string url = "kivo-test://sign-in/authorize?client_id=1&state=a%20b&scope=x+y";
  auto started = std::chrono::steady_clock::now();
  auto r = open_with_desktop(url);
  ASSERT_TRUE(r) << r.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));  // handler sleeps 2 s
  EXPECT_EQ(received(), url + "\n");
}

TEST_F(FakeDesktop, FolderWithSpacesOpensThatFolder) {
  auto folder = dir / "my game folder";
  std::filesystem::create_directories(folder);
  auto r = open_with_desktop(folder.string());
  ASSERT_TRUE(r) << r.error();
  // The path arrives as one line, its spaces intact, so it was passed as a single argument.
  EXPECT_EQ(received(), folder.string() + "\n");
}

TEST_F(FakeDesktop, NoHandlerIsTheSystemsError) {
  auto r = open_with_desktop("kivo-unhandled://x");
  ASSERT_FALSE(r);
  // The wording belongs to the system and may differ, so only the presence of a text is required.
  EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace kivo::test
