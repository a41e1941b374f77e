#pragma once
// The logging configuration the game vendor publishes for each version ("logging" ->
// "client" in its metadata: a file and the JVM argument that names it). The game's old
// log4j releases (up to the versions of late 2021) look up "${...}" expressions in every
// message they log, a chat line among them, and can be made to load code from a remote
// server that way; the vendor's configuration turns that off. A launch fetches the file
// once into assets/log_configs/ (checked against its SHA-1) and hands it to the game.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json_value.hpp"
#include "core/result.hpp"
#include "core/work.hpp"

namespace kivo {

struct LogConfigFile {
  std::string id;   // the file's name, a plain name
  std::string url;  // where the vendor serves it
  Json sha1;        // as the metadata gives them (checked by the fetch)
  Json size;
  std::string argument;  // the JVM argument, "${path}" standing for the file
};

// The nearest document of `chain` (the version first, then its parents) whose
// "logging"."client" names a file with an "id" that is a plain name, a "url" and an
// "argument" text holding "${path}"; none when no document does.
std::optional<LogConfigFile> log_config_of(const std::vector<Json>& chain);

// <root>/assets/log_configs/<id>.
std::filesystem::path log_config_path(const std::filesystem::path& root, const LogConfigFile& file);

// Makes sure the file is in place and matches its SHA-1 and size: a file that does not
// match is removed and fetched again (through the download region's mirror). Fails with
// the check's or the fetch's text; the file is then absent.
Status ensure_log_config(const WorkContext& ctx, const LogConfigFile& file);

// The argument with "${path}" replaced by `path`.
std::string log_config_argument(const LogConfigFile& file, const std::filesystem::path& path);

}  // namespace kivo
