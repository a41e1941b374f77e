// Sudden death while writing: kivo-crash-writer writes the settings file, an
// instance.json, servers.dat, a version document and a download in a loop and is killed
// at random moments (a fixed seed). After every kill each file is absent (only before
// its first write), or holds one whole generation and loads through the program's own
// reader; a download is there whole and verified or not at all. What the killed writers
// left behind goes with the next write into the same folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/config.hpp"
#include "core/digest.hpp"
#include "core/paths.hpp"
#include "crash/crash_content.hpp"
#include "install/downloads.hpp"
#include "install/version_meta.hpp"
#include "instances/instance.hpp"
#include "instances/instance_manager.hpp"
#include "instances/server_list.hpp"
#include "platform/files.hpp"
#include "support/net_fixture.hpp"

extern char** environ;

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The writer, started with its output on a pipe; killed and reaped by kill_now().
class Writer {
 public:
  Writer(const std::string& url, const std::string& sha1, std::size_t size, std::uint64_t first) {
    const std::string program = std::string(KIVO_BINARY_DIR) + "/kivo-crash-writer";
    std::vector<std::string> args = {program, url, sha1, std::to_string(size), std::to_string(first)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Writer() {
    kill_now();
    if (out_ >= 0) ::close(out_);
  }

  // Waits for its "ready" line.
  bool ready(std::chrono::milliseconds deadline) {
    pollfd p{.fd = out_, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, static_cast<int>(deadline.count())) != 1) return false;
    char buf[16];
    return ::read(out_, buf, sizeof buf) >= 5 && std::string_view(buf, 5) == "ready";
  }

  void kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// What one file holds after a kill: nothing yet, one whole generation, or a fault.
struct Seen {
  std::optional<std::uint64_t> generation;
  std::string fault;  // empty when the file is sound
};

std::optional<std::uint64_t> generation_of(std::string_view name) {
  if (!name.starts_with("gen-")) return std::nullopt;
  return std::stoull(std::string(name.substr(4)));
}

// A record's generation, when its name and its long text agree.
Seen check(std::string_view name, const std::string& text, std::size_t length) {
  auto g = generation_of(name);
  if (!g) return {std::nullopt, "no generation in " + std::string(name)};
  if (text != crash::payload(*g, length)) return {g, "the text is not generation " + std::to_string(*g) + "'s"};
  return {g, ""};
}

Seen settings_file() {
  if (!fs::exists(config_file_path())) return {};
  auto config = read_config_file();
  if (!config) return {std::nullopt, "settings do not load: " + config.error()};
  if (config->accounts.size() != 1) return {std::nullopt, "the account is lost"};
  return check(config->custom_name, config->custom_css, crash::SETTINGS_PAYLOAD);
}

Seen instance_file() {
  const fs::path file = instance_dir(crash::INSTANCE_ID) / "instance.json";
  if (!fs::exists(file)) return {};
  auto text = platform::read_file_bytes(file);
  if (!text) return {std::nullopt, "instance.json does not read: " + text.error()};
  auto instance = parse_instance_json(*text);
  if (!instance) return {std::nullopt, "instance.json does not load: " + instance.error()};
  return check(instance->name, instance->notes, crash::INSTANCE_PAYLOAD);
}

Seen servers_file() {
  const fs::path file = instance_game_dir(crash::INSTANCE_ID) / SERVERS_DAT_FILE;
  if (!fs::exists(file)) return {};
  auto root = load_servers_dat(file);
  if (!root) return {std::nullopt, "servers.dat does not load: " + root.error()};
  auto servers = server_entries(*root);
  if (servers.size() != 1) return {std::nullopt, "servers.dat lost its server"};
  return check(servers[0].name, servers[0].icon, crash::SERVERS_PAYLOAD);
}

Seen version_file() {
  if (!fs::exists(version_json_path(crash::VERSION_ID))) return {};
  auto chain = load_version_chain(crash::VERSION_ID, versions_dir());
  if (!chain) return {std::nullopt, "the version does not load: " + chain.error()};
  auto g = json_int(chain->front(), "generation");
  auto pad = json_text(chain->front(), "pad");
  if (!g || !pad) return {std::nullopt, "the version lost its members"};
  return check(crash::generation_name(static_cast<std::uint64_t>(*g)), *pad, crash::VERSION_PAYLOAD);
}

// Hidden siblings below `root`: what killed writers left.
std::vector<std::string> temporaries(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".") && name.ends_with(".tmp"))
      out.push_back(it->path().string() + " (" + std::to_string(fs::file_size(it->path(), ec)) + " bytes)");
  }
  return out;
}

TEST(SuddenDeath, EveryFileHoldsAWholeGenerationAfterEachKill) {
  test::NetScope scope;
  test::FakeServer server;
  std::string body(3 << 20, '\0');
  std::mt19937 random(20240917);
  for (char& c : body) c = static_cast<char>(random());
  server.on("GET", "/crash.jar", test::Reply::bytes(body));
  const std::string sha1 = digest_hex(DigestKind::sha1, body);
  const fs::path download = libraries_dir() / crash::DOWNLOAD_PATH;

  using Reader = Seen (*)();
  const std::map<std::string, Reader> files = {{"settings", &settings_file},
                                               {"instance.json", &instance_file},
                                               {"servers.dat", &servers_file},
                                               {"version", &version_file}};
  std::map<std::string, std::uint64_t> last;  // the newest generation seen in each file
  std::uniform_int_distribution<int> pause_ms(5, 250);
  std::size_t kills_mid_write = 0;
  // Thirty kills at random moments, and more (up to four times as many) until one has
  // landed in the middle of a write: under a sanitizer the writes take so little of the
  // writer's time that thirty kills can all miss them.
  constexpr int ROUNDS = 30;
  constexpr int MOST_ROUNDS = 4 * ROUNDS;
  for (int round = 0; round < ROUNDS || (kills_mid_write == 0 && round < MOST_ROUNDS); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::uint64_t first = static_cast<std::uint64_t>(round) * 1'000'000;
    {
      Writer writer(server.url("/crash.jar"), sha1, body.size(), first);
      ASSERT_TRUE(writer.started());
      ASSERT_TRUE(writer.ready(20s)) << "the writer did not start";
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
      writer.kill_now();
    }
    for (const auto& [what, read] : files) {
      const Seen seen = read();
      EXPECT_EQ(seen.fault, "") << what;
      if (!seen.generation) {
        EXPECT_FALSE(last.contains(what)) << what << " went missing after it was written";
        continue;
      }
      // The old content or the new one: never older than what was already seen.
      if (last.contains(what)) {
        EXPECT_GE(*seen.generation, last[what]) << what;
      }
      last[what] = *seen.generation;
    }
    // A download is whole and verified, or absent; a partial one never counts as present.
    if (file_present(download)) {
      EXPECT_EQ(file_digest_hex(DigestKind::sha1, download).value_or(""), sha1) << "a partial download is present";
    }
    if (!temporaries(data_dir()).empty()) ++kills_mid_write;
  }
  EXPECT_GT(kills_mid_write, 0u) << "no kill landed in the middle of a write: the test shows nothing";
  EXPECT_EQ(last.size(), files.size()) << "every file was written at least once";

  // The next writes into those folders take away what the killed writers left. An empty
  // sibling is only taken once it is a few seconds old (its writer may not hold its lock
  // yet): the next start is later than that, so the leftovers are made older first.
  for (const std::string& left : temporaries(data_dir())) {
    const fs::path p = left.substr(0, left.rfind(" ("));
    fs::last_write_time(p, fs::last_write_time(p) - std::chrono::minutes(10));
  }
  AppConfig config = default_config();
  ASSERT_TRUE(write_config_file(config));
  Instance instance = default_instance();
  instance.id = crash::INSTANCE_ID;
  ASSERT_TRUE(write_instance(instance));
  ASSERT_TRUE(save_servers_dat(instance_game_dir(crash::INSTANCE_ID) / SERVERS_DAT_FILE, {}));
  ASSERT_TRUE(platform::write_file_atomic(version_json_path(crash::VERSION_ID), "{}"));
  ASSERT_TRUE(fetch_verified(server.url("/crash.jar"), download, 60, {.size = body.size(), .sha1 = sha1}));
  EXPECT_EQ(temporaries(data_dir()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kivo
