// kivo-crash-writer URL SHA1 SIZE FIRST_GENERATION
//
// Writes, over and over until it is killed, the files that must survive a sudden death:
// the settings file, an instance.json, its servers.dat, a version document, and a
// verified download of URL into the libraries folder, all below the data folder of
// $HOME. Generation g (FIRST_GENERATION, then one more each round) gives every record the
// contents of tests/crash/crash_content.hpp. Prints "ready" once the first round begins.
// The crash test (tests/crash) kills it at random moments and checks what is on disk.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config.hpp"
#include "core/paths.hpp"
#include "crash/crash_content.hpp"
#include "install/downloads.hpp"
#include "install/loader_versions.hpp"
#include "instances/instance_manager.hpp"
#include "instances/nbt.hpp"
#include "instances/server_list.hpp"

namespace {

using namespace kivo;

void write_round(std::uint64_t g, const std::string& url, const ExpectedFile& expected) {
  AppConfig config = default_config();
  config.custom_name = crash::generation_name(g);
  config.custom_css = crash::payload(g, crash::SETTINGS_PAYLOAD);
  config.accounts = {{"offline", "Steve", "", "0", "", false}};
  (void)write_config_file(config);

  Instance instance = default_instance();
  instance.id = crash::INSTANCE_ID;
  instance.name = crash::generation_name(g);
  instance.notes = crash::payload(g, crash::INSTANCE_PAYLOAD);
  (void)write_instance(instance);

  NbtCompound server;
  nbt_compound_set(server, "name", crash::generation_name(g));
  nbt_compound_set(server, "ip", "mc.example.org");
  nbt_compound_set(server, "icon", crash::payload(g, crash::SERVERS_PAYLOAD));
  NbtList servers{.element_tag = NbtTag::Compound, .items = {}};
  servers.items.emplace_back(std::move(server));
  NbtCompound root;
  root.append("servers", NbtValue(std::move(servers)));
  (void)save_servers_dat(instance_game_dir(crash::INSTANCE_ID) / SERVERS_DAT_FILE, root);

  const Json doc = {{"id", crash::VERSION_ID}, {"generation", g}, {"pad", crash::payload(g, crash::VERSION_PAYLOAD)}};
  (void)write_version_json(crash::VERSION_ID, doc);

  (void)fetch_verified(url, libraries_dir() / crash::DOWNLOAD_PATH, 60, expected);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kivo-crash-writer URL SHA1 SIZE FIRST_GENERATION\n");
    return 2;
  }
  const std::string url = argv[1];
  const ExpectedFile expected{.size = std::strtoull(argv[3], nullptr, 10), .sha1 = std::string(argv[2])};
  std::uint64_t g = std::strtoull(argv[4], nullptr, 10);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;; ++g) write_round(g, url, expected);
}
