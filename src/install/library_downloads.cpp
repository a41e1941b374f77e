/*
 * Brings the missing libraries of a version document onto the disk in two phases. First each
 * applicable entry becomes a LibraryJob, and jobs with the same relative path are gathered in one
 * group. Then run_transfers handles the groups by index, and fetch_library walks a job's addresses
 * until one succeeds. The transfers count through atomics and only read the groups, which are
 * complete by then.
 */
#include "install/library_downloads.hpp"

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "install/libraries.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

// Given to each address tried, not to the library as a whole.
constexpr std::uint64_t LIBRARY_TIMEOUT_SECONDS = 600;

struct LibraryJob {
  std::string relative;
  std::vector<std::string> candidates;
  ExpectedFile expected;
};

// Tries the candidates one after the other; the error names the last failure.
Status fetch_library(const LibraryJob& job, const fs::path& target, std::stop_token stop) {
  // Stays empty when a job has no candidates; the failure below then has nothing between its
  // parentheses.
  std::string last_error;
  for (const std::string& url : job.candidates) {
    if (stop.stop_requested()) return WorkContext::stop_failure();
    auto st = fetch_verified(url, target, LIBRARY_TIMEOUT_SECONDS, job.expected, stop);
    if (st) return {};
    last_error = st.error();
  }
  return fail(fmt::format("не удалось скачать библиотеку {} ({})", job.relative, last_error));
}

}  // namespace

LibraryDownloadSummary download_libraries(const WorkContext& ctx, const VersionJson& version) {
  const PlatformFacts& facts = *ctx.facts;
  LibraryDownloadSummary summary;
  if (!has_members(version)) return summary;
  const Json* list = json_member(version, "libraries");
  if (list == nullptr || !list->is_array()) return summary;

  auto report = [&](const std::string& error) { ctx.status(fmt::format("библиотека не скачалась: {}", error)); };

  // One group of jobs per target, in the order of first appearance, so that two entries
  // naming one file never write it at the same time.
  std::vector<std::vector<LibraryJob>> groups;
  std::map<std::string, std::size_t> group_of;
  for (const Library& library : *list) {
    if (!library_rules_allow(library, facts)) continue;
    ArtifactChoice choice = select_library_artifact(library, facts);
    // Nothing to fetch, for example a native jar of another system, is not counted as a failure.
    if (!choice.value) continue;
    auto name = library_name(library);
    auto relative = library_relative_path(*choice.value, name);
    if (!relative) {
      report("нет пути для библиотеки");
      ++summary.failed;
      continue;
    }
    LibraryJob job{*relative, library_download_candidates(name, choice, ctx.mirror, *ctx.services), {}};
    if (choice.value->is_object()) {
      const Json* sha1 = json_member(*choice.value, "sha1");
      const Json* size = json_member(*choice.value, "size");
      job.expected = expected_file(sha1 ? *sha1 : Json(), size ? *size : Json());
    }
    // groups.size() is the index a new group is about to get. For a known path try_emplace keeps
    // the stored index, and the job joins that group.
    auto [it, fresh] = group_of.try_emplace(*relative, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(std::move(job));
  }

  const fs::path root = libraries_dir(ctx.root);
  std::atomic<std::size_t> fetched{0}, failed{0};
  run_transfers(ctx, groups.size(), [&](std::size_t g) {
    for (const LibraryJob& job : groups[g]) {
      fs::path target = root / job.relative;
      // Tested again for each job of the group: once one has put the file in place the rest skip
      // it, and after a failure the next tries its own addresses.
      if (file_present(target)) continue;
      if (auto st = fetch_library(job, target, ctx.stop); !st) {
        // A stop also makes the fetch fail, so it is told apart here and neither reported nor
        // counted.
        if (ctx.stopped()) return;
        report(st.error());
        ++failed;
      } else {
        ++fetched;
      }
    }
  });
  summary.fetched += fetched;
  summary.failed += failed;
  return summary;
}

}  // namespace kivo
