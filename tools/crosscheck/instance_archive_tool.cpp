// Drives instance export and import from the command line, for the archive
// cross-check and the export benchmark. The data folder is the usual one under
// $HOME (or $USERPROFILE).
//
//   kivo-instance-archive make <id> <name> <mc_version>   writes the instance record
//   kivo-instance-archive export <id>                      prints the archive's path
//   kivo-instance-archive import <archive>                 prints the new instance's id
#include <cstdio>
#include <string>

#include "core/config_store.hpp"
#include "instances/export_import.hpp"
#include "instances/instance_manager.hpp"

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "make" && argc == 5) {
    kivo::Instance inst = kivo::default_instance();
    inst.id = argv[2];
    inst.name = argv[3];
    inst.mc_version = argv[4];
    if (auto st = kivo::write_instance(inst); !st) {
      std::fprintf(stderr, "%s\n", st.error().c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "export" && argc == 3) {
    auto path = kivo::export_instance(argv[2]);
    if (!path) {
      std::fprintf(stderr, "%s\n", path.error().c_str());
      return 1;
    }
    std::printf("%s\n", path->c_str());
    return 0;
  }
  if (cmd == "import" && argc == 3) {
    kivo::ConfigState state;
    auto inst = kivo::import_instance(argv[2], state);
    if (!inst) {
      std::fprintf(stderr, "%s\n", inst.error().c_str());
      return 1;
    }
    std::printf("%s\n", inst->id.c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: kivo-instance-archive make <id> <name> <version> | export <id> | import <zip>\n");
  return 2;
}
