#pragma once
// Runs the test host (build/kivo-launcher-testhost) as the page would talk to it: the
// request lines go to its standard input, every output line comes back parsed.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivo::test {

inline const std::filesystem::path& testhost_path() {
  static const std::filesystem::path path = std::filesystem::path(KIVO_BINARY_DIR) / "kivo-launcher-testhost";
  return path;
}

struct HostRun {
  int status = -1;
  std::vector<nlohmann::json> lines;
  std::string err;
};

inline std::string slurp_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the host with `input` on its standard input, in the current (temporary) home;
// `dir` receives the input, output and error files.
inline HostRun run_host(const std::filesystem::path& dir, const std::string& input,
                        const std::string& options = "--stdio") {
  const auto in = dir / "in.txt", out = dir / "out.txt", err = dir / "err.txt";
  std::ofstream(in, std::ios::binary) << input;
  std::string cmd = "'" + testhost_path().string() + "' " + options + " < '" + in.string() + "' > '" + out.string() +
                    "' 2> '" + err.string() + "'";
  HostRun r;
  int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream lines(slurp_file(out));
  for (std::string line; std::getline(lines, line);) r.lines.push_back(nlohmann::json::parse(line));
  r.err = slurp_file(err);
  return r;
}

}  // namespace kivo::test
