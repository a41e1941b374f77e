#pragma once
// A home for launches that start real Java: an installed version made of a vendor's
// real metadata document with the fake game as its client jar and small real ZIP files
// for its libraries and native jars, instances, the settings file, and the fake game's
// script and record in the instance's game folder.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/config.hpp"
#include "core/digest.hpp"
#include "core/paths.hpp"
#include "instances/instance_manager.hpp"
#include "launch/launch_fixture.hpp"
#include "platform/zip.hpp"

namespace kivo::test {

inline std::filesystem::path fakegame_jar() {
  return std::filesystem::path(KIVO_FAKEGAME_DIR) / "client.jar";
}
inline std::filesystem::path fakeagent_jar() {
  return std::filesystem::path(KIVO_FAKEGAME_DIR) / "agent.jar";
}

// A small real jar holding one file named after the library, so that the class path
// opens and the natives extraction finds something to unpack.
inline void put_zip_library(const std::filesystem::path& target) {
  std::filesystem::create_directories(target.parent_path());
  auto w = zip::Writer::create(target);
  ASSERT_TRUE(w) << w.error();
  ASSERT_TRUE(w->add_file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"));
  ASSERT_TRUE(w->add_file("lib" + target.stem().string() + ".so", "fake native"));
  ASSERT_TRUE(w->finish());
}

// Installs the vendor's version `id` as an install leaves it, with the fake game as jar.
// Its logging configuration is put in place too (a small file of our own, the document's
// digest changed to match it), so that no launch fetches the vendor's.
inline void install_vendor_version(const std::string& id) {
  nlohmann::json doc = vendor_version(id);
  if (doc.contains("logging") && doc["logging"].contains("client")) {
    nlohmann::json& file = doc["logging"]["client"]["file"];
    const std::string config = "<Configuration status=\"WARN\"/>\n";
    write_bytes(assets_dir() / "log_configs" / file["id"].get<std::string>(), config);
    file["sha1"] = digest_hex(DigestKind::sha1, config);
    file["size"] = config.size();
  }
  put_version(id, doc);
  std::filesystem::copy_file(fakegame_jar(), version_jar_path(id), std::filesystem::copy_options::overwrite_existing);
  std::vector<std::filesystem::path> files;
  put_all_libraries(doc, [&](const std::string& relative) {
    files.push_back(libraries_dir() / relative);
    return std::string();
  });
  for (const auto& f : files) put_zip_library(f);
}

inline Instance make_instance(const std::string& id, const std::string& version,
                              const std::string& loader = "vanilla") {
  Instance inst = default_instance();
  inst.id = id;
  inst.name = "Инстанс " + id;
  inst.mc_version = version;
  inst.loader = loader;
  EXPECT_TRUE(write_instance(inst));
  EXPECT_TRUE(ensure_instance_layout(id));
  return inst;
}

// Settings that keep real Java light: the smallest heap, no G1 flags, Java from the search path.
inline AppConfig launch_settings() {
  AppConfig c = default_config();
  c.ram = 1024;  // the least the settings keep
  c.optimized = false;
  c.java_auto = false;
  c.java_path = "";
  return c;
}

// The fake game's script for instance `id` (one command a line).
inline void game_script(const std::string& id, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  write_bytes(instance_game_dir(id) / "fakegame.txt", text);
}

// What the fake game of instance `id` recorded at its start, waiting for it a while.
inline std::optional<nlohmann::json> game_record(const std::string& id,
                                                 std::chrono::seconds deadline = std::chrono::seconds(30)) {
  const auto file = instance_game_dir(id) / "fakegame-argv.json";
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (std::filesystem::exists(file)) return nlohmann::json::parse(read_bytes(file));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace kivo::test
