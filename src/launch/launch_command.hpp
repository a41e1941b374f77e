#pragma once
// The game's command line: from an installed version's metadata chain to the program
// and arguments the game process is started with (class path, placeholders, the
// version's JVM and game arguments, quick play, the wrapper in front).
//
// It reads the version files and tests which library, jar and logging configuration
// files exist; it fetches nothing and changes no file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.hpp"
#include "core/result.hpp"
#include "launch/launch_arguments.hpp"
#include "platform/os_facts.hpp"

namespace kivo {

inline constexpr std::string_view DEFAULT_MAIN_CLASS = "net.minecraft.launchwrapper.Launch";
inline constexpr std::string_view DEFAULT_ASSET_INDEX = "legacy";
inline constexpr std::string_view DEFAULT_VERSION_TYPE = "release";
inline constexpr std::string_view LAUNCHER_NAME = "kivo launcher";

struct CommandLineInputs {
  std::filesystem::path data_root = data_dir();  // the data folder the version is installed in
  std::string version_id;                        // the installed version (a loader's id for a loader)
  std::vector<std::string> jvm_args;             // the launch's own JVM options, first on the line
  std::string player_name;
  std::string player_uuid;
  std::string access_token;
  std::string user_type = "legacy";  // "msa" for a Microsoft account
  std::filesystem::path game_dir;
  std::string server_address;  // the instance's own server
  std::string quick_play_kind;
  std::string quick_play_value;
  std::optional<std::filesystem::path> java_program;  // none: "java" from the search path
  std::int64_t resolution_width = 0;
  std::int64_t resolution_height = 0;
  std::string wrapper;  // a command line put in front of Java, or blank
};

// The argument vector: the program first. Fails when the version's own metadata is
// missing ("версия {id} не установлена") or a document of the chain cannot be read or
// parsed (that error's text).
Result<std::vector<std::string>> build_command_line(const CommandLineInputs& inputs,
                                                    const PlatformFacts& facts = host_facts());

// True for the ids the OptiFine installer gives its versions ("...-OptiFine_...").
bool is_optifine_version(std::string_view id);

// The key under which a later library replaces an earlier one on the class path:
// group:artifact, plus the classifier for four or more parts; a one-part name whole.
std::string library_key(std::string_view name);

// The class path as texts, in order, without entries whose lower-cased text repeats an
// earlier one.
std::vector<std::string> dedupe_classpath(const std::vector<std::filesystem::path>& entries);

// A server address split into host and optional port ("[::1]:25565", "host:25565").
struct ServerAddress {
  std::string host;
  std::optional<std::string> port;
  bool operator==(const ServerAddress&) const = default;
};
ServerAddress parse_server_address(std::string_view address);

}  // namespace kivo
