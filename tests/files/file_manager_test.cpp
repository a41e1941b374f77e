// "Show in folder" over D-Bus: a private session bus (dbus-daemon) with a stand-in
// org.freedesktop.FileManager1 that records what it is asked to show.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "files_fixture.hpp"
#include "platform/file_manager.hpp"
#include "support/recording_opener.hpp"

// Runs the desktop "show in folder" code against a message bus started for each test. The fixture
// launches the daemon, waits until it listens and points DBUS_SESSION_BUS_ADDRESS at it, so the
// code under test is steered away from the developer's own session. One test then puts a fake file
// manager on that bus, whose thread answers calls and stores the URIs under a mutex for the test
// thread to read. The other starts no fake and checks the fallback to the opener. The bus has to
// be up before the fake connects, and the fake, local to the test body, ends before the bus does.
extern char** environ;

namespace {

using namespace filestest;

// A dbus-daemon of our own, on a socket in a temporary folder.
class PrivateBus {
 public:
  // An empty address() is the failure signal: it stays empty when the pipe fails and is cleared
  // when the daemon cannot start or prints nothing.
  PrivateBus() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    address_ = "unix:path=" + (dir_ / "bus").string();
    std::string addr_arg = "--address=" + address_;
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", addr_arg.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon's standard output becomes the write end of the pipe, because --print-address=1
    // prints to descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The pid is reset on failure because the destructor signals and reaps whatever positive pid
    // it finds.
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buf[512];
    // The parent's write end is already closed here, so a daemon that exits without printing gives
    // end of file (n = 0) instead of blocking the read. The text itself is not used, only the fact
    // that some arrived.
    ssize_t n = pid_ > 0 ? ::read(fds[0], buf, sizeof buf) : -1;  // the daemon prints once it listens
    ::close(fds[0]);
    if (n <= 0) address_.clear();
  }
  // Waiting reaps the child, and it also means the daemon has gone before dir_, which holds its
  // socket, is destroyed.
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  kivo::test::TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

constexpr const char* kInterfaceXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "</interface></node>";

// Owns org.freedesktop.FileManager1 on the bus and records every ShowItems call.
class FakeFileManager {
 public:
  // Returns only after run() has finished its attempt to claim the name, so a test can call
  // ShowItems straight away. ready_ is set even when the connection fails, which turns that case
  // into a failed expectation rather than a hang.
  explicit FakeFileManager(const std::string& address) {
    ready_ = false;
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return ready_; });
  }
  ~FakeFileManager() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  std::vector<std::string> uris() {
    std::lock_guard lock(mutex_);
    return uris_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    if (g_strcmp0(method, "ShowItems") == 0) {
      GVariantIter* iter = nullptr;
      const gchar* startup = nullptr;
      // The array comes back as an iterator that has to be freed, while "&s" lends pointers into
      // params; emplace_back therefore copies each URI into a string of its own.
      g_variant_get(params, "(as&s)", &iter, &startup);
      const gchar* uri = nullptr;
      std::lock_guard lock(self->mutex_);
      while (g_variant_iter_next(iter, "&s", &uri)) self->uris_.emplace_back(uri);
      g_variant_iter_free(iter);
    }
    // A null value sends an empty reply, which fits a method with no out arguments. It goes out
    // after the URIs are stored, so a caller that waits for the reply can rely on uris() being
    // complete.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers method calls to the context that was the thread default at registration, so
    // this has to precede register_object for on_call to run in this thread's loop.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    if (bus != nullptr) {
      // The object is registered before the name is requested, so whoever sees the name owned also
      // finds the object behind it.
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      GVariant* r =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (r != nullptr) g_variant_unref(r);
    }
    {
      // Setting the flag under the mutex keeps the constructor from missing the wake-up between
      // its check and its wait, and publishes loop_, written earlier by this thread.
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  std::vector<std::string> uris_;
};

// Members are destroyed in reverse order: the environment override first, then the daemon, then
// the folder. A skip or failed assertion in SetUp keeps the test body from running.
class FileManagerBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tool("dbus-daemon")) GTEST_SKIP() << "dbus-daemon missing";
    bus_ = std::make_unique<PrivateBus>();
    ASSERT_FALSE(bus_->address().empty());
    env_ = std::make_unique<kivo::test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    spit(dir / "folder" / "options.txt", "o");
  }
  kivo::test::TempDir dir;
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<kivo::test::ScopedEnv> env_;
};

TEST_F(FileManagerBus, ShowItemsSelectsTheFile) {
  FakeFileManager fm(bus_->address());
  kivo::test::RecordingOpener opener;
  const fs::path file = dir / "folder" / "options.txt";
  ASSERT_TRUE(kivo::show_in_file_manager_desktop(file));
  EXPECT_EQ(fm.uris(), (std::vector<std::string>{"file://" + file.string()}));
  // The opener must stay unused: a successful D-Bus call may not open the folder a second time.
  EXPECT_TRUE(opener.targets().empty());
}

TEST_F(FileManagerBus, NoFileManagerOpensTheFolder) {
  kivo::test::RecordingOpener opener;
  const fs::path file = dir / "folder" / "options.txt";
  // The D-Bus step alone reports false here, which shows that the success on the next line comes
  // from the fallback.
  EXPECT_FALSE(kivo::show_item_over_dbus(file));
  ASSERT_TRUE(kivo::show_in_file_manager_desktop(file));
  EXPECT_EQ(opener.targets(), (std::vector<std::string>{(dir / "folder").string()}));
  // With the opener failing too, no further fallback is left and its error text reaches the caller
  // unchanged.
  opener.fail_with("no handler");
  EXPECT_EQ(kivo::show_in_file_manager_desktop(file).error(), "no handler");
}

}  // namespace
