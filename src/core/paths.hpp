#pragma once
// The data folder and the shared layout inside it. The functions without a root compute
// the data folder afresh from the environment; none creates anything or can fail. An id passed
// in is one plain path component (no separator, not "." or ".."); callers check it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

using Path = std::filesystem::path;

// The folder name of the data folder below the user's home folder.
inline constexpr std::string_view DATA_DIR_NAME = ".rezedarozada";

// <home>/.rezedarozada, where <home> is USERPROFILE, else HOME, else ".". A variable
// whose value is not valid UTF-8 counts as unset; an empty one counts as set.
Path data_dir();

// The layout below a data folder `root`. Long work carries its root in its context
// (core/work.hpp) and passes it; the forms without a root use data_dir().
Path assets_dir(const Path& root);                              // <root>/assets
Path versions_dir(const Path& root);                            // <root>/versions
Path libraries_dir(const Path& root);                           // <root>/libraries
Path runtime_dir(const Path& root);                             // <root>/runtime
Path version_json_path(const Path& root, std::string_view id);  // <root>/versions/<id>/<id>.json
Path version_jar_path(const Path& root, std::string_view id);   // <root>/versions/<id>/<id>.jar
Path natives_dir(const Path& root, std::string_view id);        // <root>/versions/<id>/natives

Path assets_dir();     // <data>/assets
Path versions_dir();   // <data>/versions
Path libraries_dir();  // <data>/libraries
Path runtime_dir();    // <data>/runtime
Path instances_dir();  // <data>/instances

Path version_json_path(std::string_view id);  // <data>/versions/<id>/<id>.json
Path version_jar_path(std::string_view id);   // <data>/versions/<id>/<id>.jar
Path natives_dir(std::string_view id);        // <data>/versions/<id>/natives
Path instance_dir(std::string_view id);       // <data>/instances/<id>
Path instance_game_dir(std::string_view id);  // <data>/instances/<id>/.minecraft

// A name taken from a server, metadata or an archive (version id, asset index id, loader
// version, file name) that may be used as one path component: not empty, not "." or
// "..", without "/", "\", ":" or a NUL byte.
bool is_plain_name(std::string_view name);

// A file name from a service reduced to one plain path component: the text after its last
// "/", "\" or ":", or `fallback` when that is not a plain name (empty, "." or "..", a NUL
// byte). "../../evil.jar" gives "evil.jar".
std::string plain_file_name(std::string_view name, std::string_view fallback);

// A path written as text for status lines, placeholders and command lines: its bytes
// read as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string path_text(const Path& path);

// Ids of the installed versions (a folder under versions holding <id>.json as a file),
// ascending by UTF-8 bytes. An unreadable versions folder gives an empty list.
std::vector<std::string> list_installed_versions();

// True when version_json_path(id) is an existing file (links followed); any error is false.
bool version_installed(const Path& root, std::string_view id);
bool version_installed(std::string_view id);

}  // namespace kivo
