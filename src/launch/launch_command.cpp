/*
 * Builds the full command line of a launch from the version documents on disk and the caller's
 * inputs. build_command_line loads the inheritance chain, collects libraries and then game jars
 * into one class path, and makes the placeholder map from it before any argument is expanded.
 * Lists are gathered from the root toward the requested version, so later documents add to or
 * replace earlier ones; single values such as the main class come from the nearest document that
 * has them. The result is ordered wrapper, Java, JVM options, main class, game arguments.
 */
#include "launch/launch_command.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "install/downloads.hpp"
#include "install/libraries.hpp"
#include "launch/log_config.hpp"

namespace kivo {

namespace fs = std::filesystem;

namespace {

using Chain = std::vector<VersionJson>;  // root first, the requested version last

// The class path list while it is built: a later library with the same key takes the
// place of the first one.
class ClassPath {
 public:
  // `positions_` holds the index of a key's file in `entries_`; entries are never removed, so the
  // indexes stay valid. When the root's asm 9.3 sits at index 2 and a child brings asm 9.6, the
  // child's file takes index 2 and the order is unchanged.
  void put_library(const std::string& key, fs::path file) {
    auto [it, fresh] = positions_.try_emplace(key, entries_.size());
    if (fresh) {
      entries_.push_back(std::move(file));
    } else {
      entries_[it->second] = std::move(file);
    }
  }
  void add_jar(const fs::path& jar) {
    if (std::find(entries_.begin(), entries_.end(), jar) == entries_.end()) entries_.push_back(jar);
  }
  const std::vector<fs::path>& entries() const { return entries_; }

 private:
  std::vector<fs::path> entries_;
  std::map<std::string, std::size_t> positions_;
};

void add_libraries(ClassPath& cp, const Chain& chain, const fs::path& root, const PlatformFacts& facts) {
  const fs::path libraries = libraries_dir(root);
  for (const VersionJson& doc : chain) {
    const Json* list = json_member(doc, "libraries");
    if (list == nullptr || !list->is_array()) continue;
    for (const Library& library : *list) {
      if (!library_rules_allow(library, facts)) continue;
      ArtifactChoice choice = select_library_artifact(library, facts);
      if (!choice.value || choice.native) continue;
      std::optional<std::string> name = library_name(library);
      std::optional<std::string> relative = library_relative_path(*choice.value, name);
      if (!relative) continue;
      fs::path file = libraries / *relative;
      // Tested before put_library, so a missing file of a child version does not push out an
      // ancestor's file that is there.
      if (!file_present(file)) continue;
      cp.put_library(library_key(name.value_or("")), std::move(file));
    }
  }
}

// Whether the chain's JVM arguments tell Forge's or NeoForge's bootstrap to leave the jar
// named after the version ("${version_name}.jar" in its -DignoreList) out of its module
// layer. Such a version takes the game from the loader's patched jars in the libraries
// folder; a game jar under another name on the class path would become a second module
// with the game's packages, and the game would not start.
bool bootstrap_ignores_version_jar(const Chain& chain) {
  constexpr std::string_view flag = "-DignoreList=";
  for (const VersionJson& doc : chain) {
    const Json* arguments = json_member(doc, "arguments");
    const Json* jvm = arguments != nullptr ? json_member(*arguments, "jvm") : nullptr;
    if (jvm == nullptr || !jvm->is_array()) continue;
    // The raw metadata is read here, before placeholders are filled, so the comparison below is
    // with the literal text "${version_name}.jar". Entries given as objects with rules are not
    // looked into.
    for (const Json& entry : *jvm) {
      if (!entry.is_string()) continue;
      std::string_view list = entry.get_ref<const std::string&>();
      if (!list.starts_with(flag)) continue;
      list.remove_prefix(flag.size());
      for (std::size_t start = 0;;) {
        std::size_t end = list.find(',', start);
        // At the last item `end` is npos; the huge length is then cut to what remains.
        if (list.substr(start, end - start) == "${version_name}.jar") return true;
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
    }
  }
  return false;
}

// The version's own jar; an OptiFine version also takes every ancestor's jar after its
// own. A version without a jar of its own (a Fabric version, an older Forge one) runs on
// the game classes of its nearest ancestor that has one, unless its bootstrap would leave
// its own jar out anyway.
void add_client_jars(ClassPath& cp, const Chain& chain, const fs::path& root, const std::string& version_id) {
  fs::path own = version_jar_path(root, version_id);
  bool has_own = file_present(own);
  if (has_own) cp.add_jar(own);
  const bool optifine = is_optifine_version(version_id);
  if (has_own && !optifine) return;
  if (!optifine && bootstrap_ignores_version_jar(chain)) return;
  for (auto doc = chain.rbegin(); doc != chain.rend(); ++doc) {
    std::optional<std::string> id = json_text(*doc, "id");
    // The id becomes part of a path, so anything but a plain name is passed over.
    if (!id || *id == version_id || !is_plain_name(*id)) continue;
    fs::path jar = version_jar_path(root, *id);
    if (!file_present(jar)) continue;
    cp.add_jar(jar);
    if (!optifine) return;
  }
}

// The first document from the requested version toward the root whose member passes `take`.
template <class T, class Take>
std::optional<T> nearest(const Chain& chain, Take take) {
  for (auto doc = chain.rbegin(); doc != chain.rend(); ++doc) {
    if (std::optional<T> value = take(*doc)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> nearest_text(const Chain& chain, std::string_view key) {
  return nearest<std::string>(chain, [&](const VersionJson& doc) { return json_text(doc, key); });
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

PlaceholderMap launch_placeholders(const CommandLineInputs& in, const Chain& chain, const std::string& classpath,
                                   const PlatformFacts& facts) {
  // Decided per document: an assetIndex without a text id is passed over and the search moves on
  // to the parent.
  std::string asset_index = nearest<std::string>(chain, [](const VersionJson& doc) -> std::optional<std::string> {
                              const Json* index = json_member(doc, "assetIndex");
                              return index != nullptr ? json_text(*index, "id") : std::nullopt;
                            }).value_or(std::string(DEFAULT_ASSET_INDEX));
  const std::string assets = path_text(assets_dir(in.data_root));
  // Matched to LAUNCH_PLACEHOLDERS by position: the third value fills the third name,
  // "game_directory". The static_assert below catches a wrong count but not two swapped entries,
  // so a new placeholder must go to the same place in both lists.
  const std::string values[] = {
      in.player_name,
      in.version_id,
      path_text(in.game_dir),
      assets,
      asset_index,
      assets,
      in.player_uuid,
      in.access_token,
      in.access_token,
      "",
      in.user_type,
      "{}",
      nearest_text(chain, "type").value_or(std::string(DEFAULT_VERSION_TYPE)),
      in.access_token,
      in.version_id,
      path_text(natives_dir(in.data_root, in.version_id)),
      classpath,
      facts.classpath_separator,
      path_text(libraries_dir(in.data_root)),
      std::string(LAUNCHER_NAME),
      std::string(LAUNCHER_VERSION),
      std::to_string(in.resolution_width),
      std::to_string(in.resolution_height),
      in.java_program ? path_text(*in.java_program) : std::string("java"),
  };
  static_assert(std::size(values) == LAUNCH_PLACEHOLDERS.size());
  PlaceholderMap map;
  for (std::size_t i = 0; i < LAUNCH_PLACEHOLDERS.size(); ++i) map.emplace(LAUNCH_PLACEHOLDERS[i], values[i]);
  return map;
}

void append(std::vector<std::string>& to, std::vector<std::string> items) {
  to.insert(to.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

void add_quick_play(std::vector<std::string>& game, const CommandLineInputs& in) {
  std::string server;
  // A quick-play server wins over the configured address; when it is blank, the configured one is
  // used.
  if (in.quick_play_kind == "server") server = text::trim(in.quick_play_value);
  if (server.empty()) server = text::trim(in.server_address);
  if (!server.empty() && std::find(game.begin(), game.end(), "--server") == game.end()) {
    ServerAddress address = parse_server_address(server);
    game.push_back("--server");
    game.push_back(address.host);
    // The port is present but empty for an address such as "host:", which then gets no --port.
    if (address.port && !address.port->empty()) {
      game.push_back("--port");
      game.push_back(*address.port);
    }
  }
  std::string world = text::trim(in.quick_play_value);
  if (in.quick_play_kind == "world" && !world.empty()) {
    game.push_back("--quickPlaySingleplayer");
    game.push_back(world);
  }
}

}  // namespace

bool is_optifine_version(std::string_view id) {
  // 1.20.1-OptiFine_HD_U_I6 matches; the leading dash and the underscore are part of the test, and
  // letter case counts.
  return id.find("-OptiFine_") != std::string_view::npos;
}

// Leaves the version out so that two versions of one library share a key, but keeps a fourth part
// so that classified files stay apart: "org.lwjgl:lwjgl:3.3.1:natives-linux" gives
// "org.lwjgl:lwjgl:natives-linux". A name without a colon is its own key.
std::string library_key(std::string_view name) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = name.find(':', start);
    parts.push_back(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() == 1) return std::string(name);
  std::string key = std::string(parts[0]) + ":" + std::string(parts[1]);
  if (parts.size() >= 4) key += ":" + std::string(parts[3]);
  return key;
}

std::vector<std::string> dedupe_classpath(const std::vector<fs::path>& entries) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const fs::path& entry : entries) {
    std::string written = path_text(entry);
    // Compared in lower case but kept as first written: of libs/A.jar and libs/a.jar only the
    // first stays.
    if (seen.insert(text::to_lower(written)).second) out.push_back(std::move(written));
  }
  return out;
}

// Brackets enclose an IPv6 host and are removed: "[::1]:25565" gives host "::1" and port "25565".
// Without brackets the last colon splits, provided only digits follow it; "host:abc" stays whole
// as the host, and so does an address whose bracket never closes.
ServerAddress parse_server_address(std::string_view address) {
  if (address.starts_with('[')) {
    std::size_t close = address.find(']');
    if (close == std::string_view::npos) return {std::string(address), std::nullopt};
    ServerAddress out{std::string(address.substr(1, close - 1)), std::nullopt};
    if (close + 1 < address.size() && address[close + 1] == ':') out.port = std::string(address.substr(close + 2));
    return out;
  }
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return {std::string(address), std::nullopt};
  std::string_view port = address.substr(colon + 1);
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {std::string(address), std::nullopt};
  return {std::string(address.substr(0, colon)), std::string(port)};
}

Result<std::vector<std::string>> build_command_line(const CommandLineInputs& in, const PlatformFacts& facts) {
  auto loaded = load_version_chain(in.version_id, versions_dir(in.data_root));
  if (!loaded) return fail(loaded.error());
  // Read before the next statement moves the documents out of `loaded`.
  const std::optional<LogConfigFile> log_config = log_config_of(*loaded);
  // The loaded list starts with the requested version; the class path and the argument lists
  // depend on the reversed order.
  Chain chain(std::make_move_iterator(loaded->rbegin()), std::make_move_iterator(loaded->rend()));

  ClassPath cp;
  add_libraries(cp, chain, in.data_root, facts);
  add_client_jars(cp, chain, in.data_root, in.version_id);
  const std::string classpath = join(dedupe_classpath(cp.entries()), facts.classpath_separator);

  const PlaceholderMap values = launch_placeholders(in, chain, classpath, facts);
  std::vector<std::string> jvm = in.jvm_args;
  std::vector<std::string> game;
  // One document with "arguments" is enough to treat the whole chain as modern; minecraftArguments
  // is then not read.
  const bool modern = std::any_of(chain.begin(), chain.end(),
                                  [](const VersionJson& doc) { return json_member(doc, "arguments") != nullptr; });
  if (modern) {
    for (const VersionJson& doc : chain) {
      const Json* arguments = json_member(doc, "arguments");
      if (arguments == nullptr || !arguments->is_object()) continue;
      if (const Json* list = json_member(*arguments, "jvm"))
        append(jvm, expand_version_arguments(*list, values, facts));
      if (const Json* list = json_member(*arguments, "game"))
        append(game, expand_version_arguments(*list, values, facts));
    }
  } else {
    // The legacy form has no JVM list, so the natives folder and the class path are given here; in
    // the modern form they have to come from the "jvm" lists.
    jvm.push_back("-Djava.library.path=" + values.at("natives_directory"));
    jvm.push_back("-cp");
    jvm.push_back(classpath);
    if (std::optional<std::string> legacy = nearest_text(chain, "minecraftArguments")) {
      // Split before filling, so a game folder with spaces in its path stays one argument. Only
      // the nearest minecraftArguments counts; an ancestor's is not added to it.
      for (const std::string& arg : split_arguments(*legacy))
        game.push_back(substitute_legacy_placeholders(arg, values));
    }
  }
  add_quick_play(game, in);
  // The vendor's logging configuration, where the launch has put it in place.
  if (log_config) {
    const auto path = log_config_path(in.data_root, *log_config);
    if (file_present(path)) jvm.push_back(log_config_argument(*log_config, path));
  }

  std::vector<std::string> out;
  // The wrapper becomes the program that is started, with Java and all that follows as its
  // arguments; a blank wrapper leaves Java first.
  if (!text::trim(in.wrapper).empty()) out = split_arguments(in.wrapper);
  out.push_back(values.at("java"));
  append(out, std::move(jvm));
  // Java hands everything after the main class to the game, so the JVM options must be complete by
  // this point.
  out.push_back(nearest_text(chain, "mainClass").value_or(std::string(DEFAULT_MAIN_CLASS)));
  append(out, std::move(game));
  return out;
}

}  // namespace kivo
