#pragma once
// A deterministic fake of the game vendor's download world: a version manifest (v2),
// version metadata covering every library shape the rules know (OS and arch rules,
// natives classifiers old and new, "${arch}" classifiers, name-only libraries with and
// without a repository "url"), client jars, asset indexes with about 3,500 objects of
// which some share one hash, and native jars holding DLLs and .so files.
//
//   FakeServer server;
//   FakeWorld world(server.base());
//   world.serve(server);                       // every file, plus the mirror's paths
//   scope.services.set(...) for each of world.services()
//
// Paths on the server: /mc/game/version_manifest_v2.json, /v1/packages/<sha1>/<file>
// (metadata, asset indexes), /v1/objects/<sha1>/client.jar, /assets/<hh>/<hash>,
// /libraries/ (the vendor's library server), /maven2/ (Maven Central), /fabric/,
// /forge/, /neoforge/releases/, /fabric-meta/v2/ (the Fabric metadata service), /sponge/ (a repository named only by a
// library's "url"), and /mirror/... for the mirror (its /version/<id>/client, /assets/..., /libraries/... and a copy of
// the metadata paths).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivo::test {

class FakeServer;

// The bytes of a ZIP archive (a jar) holding `entries` in order, name -> content; a name
// ending in "/" is a folder entry.
std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries);

// group:artifact:version[:classifier] -> the Maven path of its jar.
std::string maven_path(const std::string& coordinates);

struct FakeWorldOptions {
  std::size_t asset_objects = 3500;  // names in the big asset index
  std::size_t share_every = 12;      // every n-th name reuses an earlier object's bytes
  std::uint64_t seed = 20260101;
  // The bytes of every version's client jar (a launch test's fake game); none: a small
  // jar of each version's own.
  std::optional<std::string> client_jar;
  // Sizes of a real 1.20.1 for the modern version instead of the toy's few bytes a file:
  // asset objects of a few KiB, some hundreds of KiB and a few of several MiB (about
  // 400 MB in all), 65 more libraries of 20 KiB to 20 MiB and a client jar of 23 MiB.
  bool real_sizes = false;

  // The benchmark's world: 3,900 objects of real sizes.
  static FakeWorldOptions realistic() { return {.asset_objects = 3900, .real_sizes = true}; }
};

class FakeWorld {
 public:
  static constexpr const char* MODERN = "1.20.1";
  static constexpr const char* LEGACY = "1.12.2";
  static constexpr const char* SNAPSHOT = "23w31a";
  // The game version of the legacy Forge installer (an old-style version, small assets).
  static constexpr const char* OLDEST = "1.7.10";

  explicit FakeWorld(std::string base, FakeWorldOptions options = {});

  const std::string& base() const { return base_; }
  // Every vendor-side file by its path on the server.
  const std::map<std::string, std::string, std::less<>>& files() const { return files_; }
  // The body served for a path (vendor or mirror side), if any.
  std::optional<std::string> body(const std::string& path) const;
  // The same without a copy; null when there is none. Valid until the world changes.
  const std::string* find(std::string_view path) const;
  const nlohmann::json& manifest() const { return manifest_; }
  const nlohmann::json& version(const std::string& id) const { return versions_.at(id); }
  // URL path of a version's metadata document.
  const std::string& version_path(const std::string& id) const { return version_paths_.at(id); }
  // The asset index of a version, parsed.
  const nlohmann::json& asset_index(const std::string& id) const { return asset_indexes_.at(id); }

  // Service-table entries that point every install address at this world.
  nlohmann::json services() const { return services_for(base_); }
  // The same for a world served at `base` (by another process, for example).
  static nlohmann::json services_for(const std::string& base);

  // Adds or replaces one file served at `path` (vendor side, or "/mirror/..." for a file
  // only the mirror has). Call it before the requests that should see it.
  void put(const std::string& path, std::string bytes);
  void remove(const std::string& path);
  // A library jar below the repository folder `repo` ("/libraries/", "/fabric/", ...),
  // also offered by the mirror under /mirror/libraries/<path>.
  void put_library(const std::string& repo, const std::string& path, std::string bytes);

  // Routes every request of `server` to this world (404 for anything else). The world
  // must outlive the server's use of it.
  void serve(FakeServer& server) const;

 private:
  void add(const std::string& path, std::string bytes);

  std::string base_;
  std::map<std::string, std::string, std::less<>> files_;
  std::map<std::string, std::string, std::less<>> mirror_libraries_;  // Maven path -> bytes
  std::map<std::string, nlohmann::json> versions_;
  std::map<std::string, std::string> version_paths_;
  std::map<std::string, nlohmann::json> asset_indexes_;
  nlohmann::json manifest_;
};

}  // namespace kivo::test
