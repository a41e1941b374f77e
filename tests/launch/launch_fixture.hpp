#pragma once
// Shared pieces of the launch tests: a private home with version documents, library
// files and client jars laid down as an install leaves them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/paths.hpp"
#include "support/temp_home.hpp"
#include "support/test_files.hpp"

namespace kivo::test {

inline void put_version(const std::string& id, const nlohmann::json& doc) {
  write_bytes(version_json_path(id), doc.dump(2));
}

inline void put_jar(const std::string& id) {
  write_bytes(version_jar_path(id), "jar of " + id);
}

inline std::filesystem::path put_library(const std::string& relative) {
  auto file = libraries_dir() / relative;
  write_bytes(file, "library " + relative);
  return file;
}

// Every file a document's libraries name below the libraries folder (artifacts and
// classifier jars alike), written with `content` of its relative path.
template <class Content>
void put_all_libraries(const nlohmann::json& doc, Content content) {
  if (!doc.contains("libraries")) return;
  for (const auto& library : doc["libraries"]) {
    if (!library.contains("downloads")) continue;
    const auto& downloads = library["downloads"];
    std::vector<std::string> paths;
    if (downloads.contains("artifact")) paths.push_back(downloads["artifact"]["path"]);
    if (downloads.contains("classifiers"))
      for (const auto& [name, c] : downloads["classifiers"].items()) paths.push_back(c["path"]);
    for (const auto& p : paths) write_bytes(libraries_dir() / p, content(p));
  }
}

inline void put_all_libraries(const nlohmann::json& doc) {
  put_all_libraries(doc, [](const std::string& p) { return "library " + p; });
}

// Whether an argument vector holds `item`, and the argument after `flag` ("<missing>"
// when there is none).
inline bool has_arg(const std::vector<std::string>& args, const std::string& item) {
  return std::find(args.begin(), args.end(), item) != args.end();
}
inline std::string arg_after(const std::vector<std::string>& args, const std::string& flag) {
  auto it = std::find(args.begin(), args.end(), flag);
  return it == args.end() || it + 1 == args.end() ? "<missing>" : *(it + 1);
}

class LaunchHomeTest : public ::testing::Test {
 protected:
  TempHome home_;
};

}  // namespace kivo::test
