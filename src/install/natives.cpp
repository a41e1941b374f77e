/*
 * Collects the native libraries of a version and its parents into one flat folder. Each library of
 * the chain is resolved to a jar path, and each jar found there is unpacked entry by entry.
 * Libraries that do not apply or have no usable path are skipped, whereas a jar that cannot be
 * opened or unpacked stops the whole run.
 */
#include "install/natives.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "install/libraries.hpp"
#include "platform/os_error.hpp"
#include "platform/zip.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

// Unpacks one native jar into `folder`.
Status unpack_native_jar(const fs::path& jar, const fs::path& folder) {
  auto file = zip::Reader::open_file(jar);
  if (!file) return fail(file.error());
  auto reader = zip::Reader::open(*file);
  if (!reader) return fail(reader.error());
  for (std::size_t i = 0; i < reader->size(); ++i) {
    auto name = native_entry_file_name(reader->entry(i).name);
    if (!name) continue;
    if (auto st = reader->extract_file(i, folder / *name); !st) return st;
  }
  return {};
}

bool regular_file_at(const fs::path& p) {
  // The error_code overload turns a failed lookup into false instead of an exception.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

Status extract_natives(const WorkContext& ctx, const VersionJson& version, const std::string& id) {
  // The id becomes part of the folder path below, so it is checked before any path is built from
  // it.
  if (!is_plain_name(id)) return fail(fmt::format("некорректный идентификатор версии: {}", id));
  const PlatformFacts& facts = *ctx.facts;
  auto chain = walk_version_chain(version, id, versions_dir(ctx.root));
  if (!chain) return fail(chain.error());

  const fs::path folder = natives_dir(ctx.root, id);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(platform::os_error_text(ec));

  const fs::path libraries = libraries_dir(ctx.root);
  for (const VersionJson& doc : *chain) {
    const Json* list = json_member(doc, "libraries");
    if (list == nullptr || !list->is_array()) continue;
    for (const Library& library : *list) {
      if (!library_rules_allow(library, facts)) continue;
      ArtifactChoice choice = select_library_artifact(library, facts);
      if (!choice.value || !choice.native) continue;
      auto relative = library_relative_path(*choice.value, library_name(library));
      if (!relative) continue;
      fs::path jar = libraries / *relative;
      // An absent jar is no error, so a library that failed to download does not block the rest.
      if (!regular_file_at(jar)) continue;
      if (auto st = unpack_native_jar(jar, folder); !st) return st;
    }
  }
  return {};
}

}  // namespace kivo
