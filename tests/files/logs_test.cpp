// The log viewer: listing, the tail read and deleting.
#include <gtest/gtest.h>

#include <chrono>

#include "core/commands.hpp"
#include "files_fixture.hpp"
#include "instances/logs.hpp"

namespace {

using namespace filestest;
using namespace kivo;

// Exercises listing, reading and deleting logs in the game folder of the "test" instance, using
// paths relative to that folder. Files are written with fixed modification times where order
// matters, so the expected sorting does not depend on how fast the test runs. The read tests work
// at the exact size limit and on either side of a split character, and the path tests tell apart
// the separate errors for a wrong folder, a path leading outside, a missing file and a link that
// escapes.
class Logs : public InstanceTest {
 protected:
  void put(const std::string& rel, std::string_view data, int64_t mtime) {
    spit(game / rel, data);
    set_time(game / rel, mtime);
  }
  // last_write_time takes file_clock times, whose epoch need not be the Unix one, so the seconds
  // are converted from system_clock first.
  static void set_time(const fs::path& p, int64_t unix) {
    auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(unix));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
  }
};

TEST_F(Logs, ListsLogFilesNewestFirst) {
  put("logs/latest.log", "l", 1'700'000'300);
  put("logs/LATEST.LOG", "L", 1'700'000'100);
  put("logs/notes.TXT", "n", 1'700'000'200);
  // This file and the nested old.log carry the latest time, so either would take first place if
  // the filter let it through. A compressed log, a file in a subfolder and a directory named like
  // a log are all left out, while the extension matches in either case.
  put("logs/debug.log.gz", "gz", 1'700'000'900);
  put("logs/archive/old.log", "deep", 1'700'000'900);
  fs::create_directories(game / "logs" / "old.log");
  put("crash-reports/crash-1.txt", "c", 1'700'000'200);
  auto list = list_instance_logs("test");
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> paths;
  for (const auto& e : *list) paths.push_back(e.path);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths[0], "logs/latest.log");
  // Equal times: logs before crash-reports.
  EXPECT_EQ(paths[1], "logs/notes.TXT");
  EXPECT_EQ(paths[2], "crash-reports/crash-1.txt");
  EXPECT_EQ(paths[3], "logs/LATEST.LOG");
  EXPECT_EQ((*list)[0].size_bytes, 1u);
  EXPECT_EQ((*list)[0].modified_at, 1'700'000'300);
  EXPECT_EQ(reply_json((*list)[0]),
            R"({"name":"latest.log","path":"logs/latest.log","size_bytes":1,"modified_at":1700000300})");
}

TEST_F(Logs, MissingLogFolderListsTheOther) {
  put("crash-reports/c.txt", "c", 1'700'000'000);
  // With one of the two folders gone, the listing must still succeed with the other's files,
  // whereas an invalid instance id is an error and not an empty list.
  fs::remove_all(game / "logs");
  auto list = list_instance_logs("test");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].path, "crash-reports/c.txt");
  EXPECT_EQ(list_instance_logs("Bad").error(), INVALID_INSTANCE_ID);
}

TEST_F(Logs, TailOfBigLogs) {
  // Exactly the limit is still a whole file: nothing is cut and truncated stays false.
  std::string exact(LOG_TAIL_BYTES, 'a');
  spit(game / "logs" / "exact.log", exact);
  auto a = read_instance_log("test", "logs/exact.log");
  ASSERT_TRUE(a) << a.error();
  EXPECT_FALSE(a->truncated);
  EXPECT_EQ(a->content.size(), LOG_TAIL_BYTES);

  // One byte over the limit drops just the leading X. size_bytes still gives the full size on
  // disk, not the length of the returned tail.
  spit(game / "logs" / "over.log", "X" + exact);
  auto b = read_instance_log("test", "logs\\over.log");
  ASSERT_TRUE(b) << b.error();
  EXPECT_TRUE(b->truncated);
  EXPECT_EQ(b->size_bytes, LOG_TAIL_BYTES + 1);
  EXPECT_EQ(b->content, exact);
  EXPECT_EQ(b->path, "logs/over.log");

  // 5 MB: only the last million bytes, a character cut at the start shows as U+FFFD.
  std::string big(5'000'000 - 1, 'b');
  // With a limit of 1,000,000 the tail starts at index 4,000,000. The first byte of the character
  // sits at 3,999,999 and is cut off, so the tail opens with a lone second byte. That one byte
  // becomes the three of U+FFFD, giving 1,000,000 - 1 + 3 = 1,000,002 bytes.
  big[5'000'000 - LOG_TAIL_BYTES - 1] = '\xd0';
  big[5'000'000 - LOG_TAIL_BYTES] = '\x96';
  big += "\n";
  spit(game / "logs" / "big.log", big);
  auto c = read_instance_log("test", "logs/big.log");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->size_bytes, big.size());
  EXPECT_TRUE(c->truncated);
  EXPECT_EQ(c->content.substr(0, 3), "\xEF\xBF\xBD");
  EXPECT_EQ(c->content.size(), LOG_TAIL_BYTES - 1 + 3);
  EXPECT_EQ(c->content.back(), '\n');
}

TEST_F(Logs, PathRule) {
  // The two log folders themselves, a folder name in another case and a file elsewhere in the game
  // folder all break the rule, and reading and deleting must agree on it.
  for (const char* p : {"logs", "crash-reports", "Logs/latest.log", "config/options.txt"}) {
    EXPECT_EQ(read_instance_log("test", p).error(), NOT_A_LOG_TEXT) << p;
    EXPECT_EQ(delete_instance_log("test", p).error(), NOT_A_LOG_TEXT) << p;
  }
  EXPECT_EQ(read_instance_log("test", "../logs/latest.log").error(), PATH_OUTSIDE_TEXT);
  EXPECT_EQ(read_instance_log("test", "logs/none.log").error(), LOG_NOT_FOUND_TEXT);
  // Reading accepts more than the listing shows: a file in a subfolder with another extension
  // still opens by its path.
  spit(game / "logs" / "sub" / "x.bin", "bin");
  EXPECT_EQ(read_instance_log("test", "logs/sub/x.bin")->content, "bin");
  // Delete works on files only; a directory counts as not found and has to remain, even after its
  // last file is removed.
  EXPECT_EQ(delete_instance_log("test", "logs/sub").error(), LOG_NOT_FOUND_TEXT);
  ASSERT_TRUE(delete_instance_log("test", "logs/sub/x.bin"));
  EXPECT_FALSE(fs::exists(game / "logs" / "sub" / "x.bin"));
  EXPECT_TRUE(fs::is_directory(game / "logs" / "sub"));
}

TEST_F(Logs, LinksOutOfTheGameFolderAreRefused) {
  spit(outside / "other.log", "other");
  // The link's own path lies inside logs, so only resolving its target reveals the escape. Delete
  // is refused as well as read, and the target must survive.
  fs::create_symlink(outside / "other.log", game / "logs" / "link.log");
  EXPECT_EQ(read_instance_log("test", "logs/link.log").error(), PATH_ESCAPES_TEXT);
  EXPECT_EQ(delete_instance_log("test", "logs/link.log").error(), PATH_ESCAPES_TEXT);
  EXPECT_TRUE(fs::exists(outside / "other.log"));
}

}  // namespace
