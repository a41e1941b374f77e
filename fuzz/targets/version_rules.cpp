// Version metadata from the network, one library entry or argument list at a time: the
// OS and feature rules answer for both platforms, the artifact choice and its place below
// the libraries folder never climb out of it, and placeholders fill without looping.
#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "install/assets.hpp"
#include "install/libraries.hpp"
#include "install/sources.hpp"
#include "install/version_meta.hpp"
#include "launch/launch_arguments.hpp"
#include "platform/os_facts.hpp"

namespace {

using kivo::fuzz::require;

// Takes a value as one library entry for one platform. The caller passes the whole input here as
// well as real list entries, so the readers must cope with a value of the wrong shape. Calls cast
// to void have no rule to check; they run only so that a crash or a hang shows.
void check_library(const kivo::Json& library, const kivo::PlatformFacts& facts) {
  (void)kivo::library_rules_allow(library, facts);
  const kivo::ArtifactChoice choice = kivo::select_library_artifact(library, facts);
  const auto name = kivo::library_name(library);
  if (name) {
    const std::string maven = kivo::maven_path_from_coordinates(*name);
    // The answer is not required to be yes: a path built from a name may be unsafe here. Only the
    // place worked out below, the one with the artifact chosen, must be safe.
    if (!maven.empty()) (void)kivo::is_safe_relative_path(maven);
  }
  if (choice.value) {
    if (auto place = kivo::library_relative_path(*choice.value, name)) {
      require(kivo::is_safe_relative_path(*place), "a library's place stays below the libraries folder");
    }
    (void)kivo::library_download_candidates(name, choice, "ru");
    (void)kivo::library_download_candidates(name, choice, "");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto doc = nlohmann::json::parse(kivo::fuzz::text_of(data, size), nullptr, false);
  if (doc.is_discarded()) return 0;
  // Each value looks like a placeholder or the start of one. A filler that scanned its own output
  // again would find "${auth_player_name}" in it without end.
  const kivo::PlaceholderMap values = {
      {"auth_player_name", "${auth_player_name}"}, {"version_name", "$"}, {"game_directory", "${"}};
  for (const kivo::PlatformFacts& facts : {kivo::windows_facts(), kivo::linux_facts()}) {
    // The same input is tried as a single entry and, below, as a version file with a "libraries"
    // list, so it reaches the library rules without a wrapper.
    check_library(doc, facts);
    if (const kivo::Json* libraries = kivo::json_member(doc, "libraries"); libraries && libraries->is_array()) {
      for (const kivo::Json& library : *libraries) check_library(library, facts);
    }
    (void)kivo::os_rule_applies(doc, facts);
    if (doc.is_array()) (void)kivo::argument_rules_allow(doc, facts);
    if (const kivo::Json* arguments = kivo::json_member(doc, "arguments")) {
      for (const char* list : {"jvm", "game"}) {
        if (const kivo::Json* l = kivo::json_member(*arguments, list))
          (void)kivo::expand_version_arguments(*l, values, facts);
      }
    }
    (void)kivo::expand_version_arguments(doc, values, facts);
  }
  if (auto text = kivo::json_text(doc, "minecraftArguments")) {
    (void)kivo::substitute_legacy_placeholders(*text, values);
    (void)kivo::substitute_placeholders(*text, values);
  }
  // Input that gives no index record is no failure; the name rule holds only for a record that was
  // read.
  if (auto record = kivo::asset_index_record(doc))
    require(kivo::is_plain_name(record->id), "an index id is a plain name");
  if (auto objects = kivo::asset_objects(doc)) {
    for (const auto& object : *objects) require(!object.sizes.empty(), "every listed hash has a size entry");
  }
  (void)kivo::release_versions_from_manifest(doc);
  (void)kivo::manifest_version_url(doc, "1.20.1");
  return 0;
}
