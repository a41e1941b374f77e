// What launch_game decides before the launch: instance, version, loader, account, the
// saved selection and the working copy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/config_store.hpp"
#include "instances/instance_manager.hpp"
#include "launch/launch_game.hpp"
#include "launch/launch_world.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Runs prepare_launch against a temporary home with default settings in memory and no settings
// file at first, so a test can tell whether a call saved anything.
class PrepareLaunch : public test::LaunchHomeTest {
 protected:
  void SetUp() override {
    fs::create_directories(instances_dir());
    // The marker file is in place before any call, as in a home where the migration has already
    // been done.
    test::write_bytes(instances_dir() / std::string(MIGRATION_MARKER), "");
    app_.config = std::make_shared<ConfigState>(default_config());
  }
  // The version and loader given here are only the request's; an instance that has its own keeps
  // them. Quick play stays unset.
  Result<LaunchContext> prepare(std::optional<std::string> id, std::string version = "1.20.1",
                                std::string loader = "vanilla") {
    LaunchRequest r{std::move(version), std::move(loader), std::move(id), std::nullopt, std::nullopt};
    return prepare_launch(r, app_);
  }
  App app_;
};

// The missing settings file and the still empty selection show that the error comes before
// anything is stored, on disk or in memory.
TEST_F(PrepareLaunch, NoInstanceIsAnErrorAndSavesNothing) {
  auto r = prepare(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "сначала создай инстанс");
  EXPECT_FALSE(fs::exists(config_file_path()));
  EXPECT_EQ(app_.config->snapshot().selected_instance, "");
}

// The request's id is tried first, trimmed, so "  beta " finds beta; without an id the saved
// selection is used. An id that matches nothing, like "missing" or "gone", falls to the first
// listed instance, alpha.
TEST_F(PrepareLaunch, InstanceChoiceAndSavedSelection) {
  test::make_instance("alpha", "1.12.2", "forge");
  test::make_instance("beta", "", "");
  struct Case {
    std::optional<std::string> request_id;
    std::string selected;
    std::string launched;
    std::string version;
    std::string loader;
  };
  const Case cases[] = {
      {"  beta ", "", "beta", "1.20.1", "vanilla"},  // the request's version and loader fill the blanks
      {"missing", "", "alpha", "1.12.2", "forge"},   // an unknown instance: the first listed
      {std::nullopt, "beta", "beta", "1.20.1", "vanilla"},
      {std::nullopt, "   ", "alpha", "1.12.2", "forge"},
      {"", "gone", "alpha", "1.12.2", "forge"},
  };
  for (const auto& c : cases) {
    // Each call stores its own choice, so the selection is set anew for each case and does not
    // carry over from the one before.
    AppConfig s = app_.config->snapshot();
    s.selected_instance = c.selected;
    app_.config->replace(s);
    auto r = prepare(c.request_id);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->instance.id, c.launched);
    EXPECT_EQ(r->version, c.version);
    EXPECT_EQ(r->loader, c.loader);
    AppConfig now = app_.config->snapshot();
    EXPECT_EQ(now.selected_instance, c.launched);
    EXPECT_EQ(now.last_version, c.version);
    EXPECT_EQ(now.last_loader, c.loader);
    // The file is read back as well, since the state in memory could be right without having been
    // written.
    auto file = read_config_file();
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->selected_instance, c.launched);
  }
  // Neither side has a version here: beta's is empty and the request's is only spaces, which
  // counts as none.
  auto blank = prepare("beta", "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "у инстанса не выбрана версия Minecraft");
}

TEST_F(PrepareLaunch, SelectionKeptInMemoryWhenTheFileCannotBeWritten) {
  if (::geteuid() == 0) {
    // root writes into a read-only folder; a folder in place of the file stops the write.
    fs::create_directories(config_file_path());
  } else {
    // Without write permission on the data folder the settings file cannot be created, yet the
    // launch must still be prepared.
    fs::permissions(data_dir(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  test::make_instance("solo", "1.20.1");
  auto r = prepare(std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(app_.config->snapshot().selected_instance, "solo");
  EXPECT_FALSE(fs::is_regular_file(config_file_path()));
  // Gives the owner full access again, so that the temporary home can be removed afterwards.
  fs::permissions(data_dir(), fs::perms::owner_all);
}

// The instance's "STEVE" finds the account steve regardless of case and wins over the selected
// alex. Its 6144 MB go into the returned config only, while the shared settings keep 4096.
TEST_F(PrepareLaunch, WorkingCopyAccountAndQuickPlay) {
  Instance inst = test::make_instance("main", "1.19.4");
  inst.ram_mb = 6144;
  inst.account_username = "STEVE";
  ASSERT_TRUE(write_instance(inst));
  AppConfig s = app_.config->snapshot();
  s.accounts = {offline_account("alex"), offline_account("steve")};
  s.selected_account = 0;
  app_.config->replace(s);
  LaunchRequest r{"x", "vanilla", "main", "world", "My World"};
  auto cx = prepare_launch(r, app_);
  ASSERT_TRUE(cx) << cx.error();
  EXPECT_EQ(cx->config.ram, 6144);
  EXPECT_EQ(app_.config->snapshot().ram, 4096) << "the overrides stay in the working copy";
  EXPECT_EQ(cx->account.username, "steve");
  EXPECT_EQ(cx->quick_play_kind, "") << "1.19.4 cannot open a world";
  EXPECT_EQ(cx->quick_play_value, "My World");
  // The version limit concerns worlds only, so the same 1.19.4 instance keeps the kind "server".
  r.quick_play_kind = "server";
  cx = prepare_launch(r, app_);
  ASSERT_TRUE(cx);
  EXPECT_EQ(cx->quick_play_kind, "server");
}

}  // namespace
}  // namespace kivo
