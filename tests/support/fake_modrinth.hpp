#pragma once
// A fake Modrinth (API version 2) on a FakeServer, answering from the fixtures in
// tests/support/modrinth/ with the shapes of the real service:
//
//   GET /v2/search?query&facets&index&offset&limit   hits of search_index.json that
//       match every word of the query (title, description, slug) and the facets (a JSON
//       array of OR groups joined by AND, "key:value" on project_type, versions,
//       categories, project_id, license, author, title, client_side, server_side);
//       index relevance (fixture order), downloads, follows, newest or updated; limit
//       10 by default and at most 100. {"hits", "offset", "limit", "total_hits"}.
//   GET /v2/project/{id|slug}                          projects.json
//   GET /v2/project/{id|slug}/version?loaders&game_versions&featured   versions.json,
//       newest first as the fixture lists them, filtered by the JSON lists given
//   GET /v2/tag/game_version                           game_versions.json
//   GET /data/{project}/versions/{version}/{file}      the file's bytes (the CDN)
//
// Bad input gets 400 {"error":"invalid_input","description":...}, an unknown project
// 404 {"error":"not_found",...}. File addresses in the replies point at this server;
// every file's bytes are made from its name and published size, and the published
// sha1 and sha512 in versions.json are their digests (checked when the fake is made).
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_server.hpp"

namespace kivo::test {

class FakeModrinth {
 public:
  // `base` is the origin the fake is served on (server.base()).
  explicit FakeModrinth(std::string base);

  // Puts the routes on `server`; a test may add its own later routes over them.
  void serve(FakeServer& server);

  // The MODRINTH_API value that points at the fake.
  const std::string& api() const { return base_; }

  const nlohmann::json& projects() const { return projects_; }
  const nlohmann::json& versions() const { return versions_; }
  const nlohmann::json& search_index() const { return search_index_; }
  const nlohmann::json& game_versions() const { return game_versions_; }

  // The bytes served for a file of versions.json, by its file name.
  std::string file_bytes(const std::string& filename) const;
  // From now on the file is served with other bytes than its published digests say.
  void tamper(const std::string& filename);

 private:
  Reply search(const RecordedRequest& r) const;
  Reply project_route(const RecordedRequest& r) const;
  Reply file_route(const RecordedRequest& r) const;
  const nlohmann::json* find_project(const std::string& id_or_slug) const;

  std::string base_;
  nlohmann::json projects_, versions_, search_index_, game_versions_;
  std::map<std::string, std::size_t> sizes_;  // file name -> published size
  mutable std::mutex mutex_;
  std::set<std::string> tampered_;
};

// The fixture folder (tests/support/modrinth).
std::string modrinth_fixture_dir();

// Parses a raw query string ("a=1&b=%5B%5D") into its decoded pairs ("+" is a space).
std::multimap<std::string, std::string> parse_query(const std::string& raw);

}  // namespace kivo::test
