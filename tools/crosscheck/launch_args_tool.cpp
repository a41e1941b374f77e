// Prints the game's argument vector that our command-line builder makes for an installed
// version, as JSON, for the launch cross-check (tools/crosscheck/launch.test.mjs).
//
//   kivo-launch-args --version ID --facts windows|linux --game-dir DIR
//                    [--name N] [--uuid U] [--token T] [--width W] [--height H]
//                    [--server ADDRESS] [--world NAME] [--jvm ARG]...
//
// The data folder is the usual one (HOME/.rezedarozada). Output: {"argv": [...],
// "own_jvm": the number of JVM options the launch itself put after the program}.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launch/launch_command.hpp"

namespace {

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "kivo-launch-args: " << why << "\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  kivo::CommandLineInputs in;
  in.player_name = "Steve";
  in.access_token = "0";
  const kivo::PlatformFacts* facts = &kivo::host_facts();
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (i + 1 >= argc) usage(std::string(a) + " needs a value");
    std::string v = argv[++i];
    if (a == "--version") {
      in.version_id = v;
    } else if (a == "--facts") {
      if (v != "windows" && v != "linux") usage("--facts is windows or linux");
      facts = v == "windows" ? &kivo::windows_facts() : &kivo::linux_facts();
    } else if (a == "--game-dir") {
      in.game_dir = v;
    } else if (a == "--name") {
      in.player_name = v;
    } else if (a == "--uuid") {
      in.player_uuid = v;
    } else if (a == "--token") {
      in.access_token = v;
    } else if (a == "--width") {
      in.resolution_width = std::stoll(v);
    } else if (a == "--height") {
      in.resolution_height = std::stoll(v);
    } else if (a == "--server") {
      in.quick_play_kind = "server";
      in.quick_play_value = v;
    } else if (a == "--world") {
      in.quick_play_kind = "world";
      in.quick_play_value = v;
    } else if (a == "--jvm") {
      in.jvm_args.push_back(v);
    } else {
      usage("unknown option " + std::string(a));
    }
  }
  auto line = kivo::build_command_line(in, *facts);
  if (!line) {
    std::cerr << line.error() << "\n";
    return 1;
  }
  nlohmann::json out = {{"argv", *line}, {"own_jvm", in.jvm_args.size()}};
  std::cout << out.dump() << "\n";
  return 0;
}
