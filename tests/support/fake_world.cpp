/*
 * Builds a whole download world in memory and serves it to GET requests. The constructor does all
 * the building: each file goes into one table keyed by its server path, and the record that points
 * to it carries the digest, size and URL of those same bytes. Files therefore come before the
 * documents that name them: jars and assets first, then version documents, then the manifest.
 * Library bytes also go into a second table keyed by Maven path alone, which the mirror's library
 * paths read. At request time the server's handler asks for a body, and the lookup tries the exact
 * path before it translates a mirror path into a vendor one.
 */
#include "support/fake_world.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "core/digest.hpp"
#include "platform/zip.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"

namespace kivo::test {

namespace {

using Json = nlohmann::json;
using Entries = std::vector<std::pair<std::string, std::string>>;

std::string sha1_of(const std::string& bytes) {
  return digest_hex(DigestKind::sha1, bytes);
}

// splitmix64: small, fast and the same on every machine.
struct Random {
  // The generator's whole state. Pass it by reference, since a copy would repeat the same numbers.
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::string bytes(std::size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(next() & 0xff);
    return out;
  }
  // The same kind of bytes eight at a time, for the big files of a realistic world.
  std::string many_bytes(std::size_t n) {
    std::string out(n, '\0');
    // One draw fills up to eight bytes, and the last copy is cut to what remains: n = 20 copies 8,
    // 8 and 4.
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t v = next();
      std::memcpy(out.data() + i, &v, std::min<std::size_t>(8, n - i));
    }
    return out;
  }
  // Both ends are included and high must not be below low: between(1, 3) adds 0, 1 or 2 to 1.
  std::size_t between(std::size_t low, std::size_t high) { return low + next() % (high - low + 1); }
};

// The size of asset object i of a world with real sizes: one in a hundred of 2-8 MiB
// (music), one in six of 100-500 KiB (sounds), the rest of 1-8 KiB (textures, texts).
std::size_t real_object_size(std::size_t i, Random& rng) {
  // The first two cases never meet: numbers such as 50, 150 and 250 are even, while 1, 7 and 13
  // are odd. Either way one number is drawn for the size.
  if (i % 100 == 50) return rng.between(2u << 20, 8u << 20);
  if (i % 6 == 1) return rng.between(100u << 10, 500u << 10);
  return rng.between(1u << 10, 8u << 10);
}

// Without os and arch the rule has no "os" object and so names no condition. With both, they share
// one object: rule("allow", "windows", "x86") gives
// {"action":"allow","os":{"name":"windows","arch":"x86"}}.
Json rule(const std::string& action, const std::string& os = {}, const std::string& arch = {}) {
  Json r{{"action", action}};
  if (!os.empty()) r["os"]["name"] = os;
  if (!arch.empty()) r["os"]["arch"] = arch;
  return r;
}

}  // namespace

// Needs at least group, artifact and version, as these parts are indexed without a check. Dots
// become slashes in the group only: "org.lwjgl:lwjgl:3.3.1:natives-linux" gives
// "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar".
std::string maven_path(const std::string& coordinates) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t colon; (colon = coordinates.find(':', start)) != std::string::npos; start = colon + 1) {
    parts.push_back(coordinates.substr(start, colon - start));
  }
  // The last part has no colon after it, so the loop leaves it over.
  parts.push_back(coordinates.substr(start));
  std::string group = parts[0];
  for (char& c : group) {
    if (c == '.') c = '/';
  }
  std::string file = parts[1] + "-" + parts[2] + (parts.size() > 3 ? "-" + parts[3] : "") + ".jar";
  return group + "/" + parts[1] + "/" + parts[2] + "/" + file;
}

// The archive is written to a temporary file and read back, because the writer works on a path. A
// failed step throws, so a caller never gets half an archive.
std::string zip_bytes(const Entries& entries) {
  TempDir dir;
  auto file = dir / "x.jar";
  auto w = zip::Writer::create(file);
  if (!w) throw std::runtime_error(w.error());
  for (const auto& [name, data] : entries) {
    // A fixed time keeps the clock out of the bytes; digests, and the paths built from them, would
    // otherwise change from run to run.
    zip::EntryOptions o{.mtime = 1700000000};
    // For a folder entry the content of the pair is ignored.
    auto st = name.ends_with('/') ? w->add_directory(name, o) : w->add_file(name, data, o);
    if (!st) throw std::runtime_error(st.error());
  }
  // A ZIP's directory stands at its end, so the archive must be finished before the file is read.
  if (auto st = w->finish(); !st) throw std::runtime_error(st.error());
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Paths are appended to `base` as they are and start with a slash, so `base` must not end in one.
FakeWorld::FakeWorld(std::string base, FakeWorldOptions options) : base_(std::move(base)) {
  // One generator serves the whole build, so the order of draws is part of the result: asset
  // objects, then the extra libraries, then the big client jar. A new draw in between changes all
  // random bytes after it.
  Random rng{options.seed};

  // A library file on the server below `repo` ("/libraries/", "/maven2/", ...) and its
  // artifact record.
  auto library_file = [&](const std::string& repo, const std::string& path, const std::string& bytes) {
    add(repo + path, bytes);
    mirror_libraries_[path] = bytes;
    return Json{{"path", path}, {"sha1", sha1_of(bytes)}, {"size", bytes.size()}, {"url", base_ + repo + path}};
  };
  // The library's name goes into its jar, so that different names give different bytes and
  // digests. Null rules leave the "rules" key out altogether.
  auto plain = [&](const std::string& name, Json rules = nullptr) {
    std::string path = maven_path(name);
    Json lib{
        {"name", name},
        {"downloads", {{"artifact", library_file("/libraries/", path, zip_bytes({{"x/" + name + ".class", name}}))}}}};
    if (!rules.is_null()) lib["rules"] = std::move(rules);
    return lib;
  };
  auto native = [&](const std::string& name, const Entries& entries, Json rules) {
    return Json{{"name", name},
                {"downloads", {{"artifact", library_file("/libraries/", maven_path(name), zip_bytes(entries))}}},
                {"rules", std::move(rules)}};
  };
  // The record has no "downloads", hence no digest or size; a reader must work out the path from
  // the name. The artifact record from library_file is dropped, as only the stored file matters
  // here.
  auto name_only = [&](const std::string& name, const std::string& repo, bool with_url) {
    std::string path = maven_path(name);
    library_file(repo, path, zip_bytes({{"y/" + name + ".class", name}}));
    Json lib{{"name", name}};
    if (with_url) lib["url"] = base_ + repo;
    return lib;
  };
  const Entries meta_inf{{"META-INF/", ""}, {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}};
  // Takes the entries by value, so the folder and manifest are put in front of a copy.
  auto with_meta = [&](Entries entries) {
    entries.insert(entries.begin(), meta_inf.begin(), meta_inf.end());
    return entries;
  };

  // Asset objects: deterministic bytes, every share_every-th name reusing an earlier one.
  std::vector<std::pair<std::string, std::string>> objects;  // name -> bytes
  for (std::size_t i = 0; i < options.asset_objects; ++i) {
    std::string name = fmt::format("minecraft/sounds/block{}/sample_{}.ogg", i % 40, i);
    // Needs an earlier object to choose from, hence i > 0. With share_every = 12, object 12 takes
    // the bytes of one of 0 to 11, so two names in the index lead to one hash and one file.
    if (options.share_every > 0 && i > 0 && i % options.share_every == 0) {
      objects.emplace_back(std::move(name), objects[rng.next() % objects.size()].second);
    } else if (options.real_sizes) {
      objects.emplace_back(std::move(name), rng.many_bytes(real_object_size(i, rng)));
    } else {
      // Toy sizes run from 32 to 2031 bytes.
      objects.emplace_back(std::move(name), rng.bytes(32 + rng.next() % 2000));
    }
  }
  // Stops at the end of the objects even when count asks for more. Indexes that start at 0
  // overlap, so a smaller one stores again the same bytes under the same hash paths, which changes
  // nothing.
  auto asset_index = [&](const std::string& id, std::size_t from, std::size_t count) {
    Json index{{"objects", Json::object()}};
    for (std::size_t i = from; i < from + count && i < objects.size(); ++i) {
      const auto& [name, bytes] = objects[i];
      std::string hash = sha1_of(bytes);
      index["objects"][name] = {{"hash", hash}, {"size", bytes.size()}};
      add("/assets/" + hash.substr(0, 2) + "/" + hash, bytes);
    }
    std::string text = index.dump();
    // The path holds the digest of the finished text, so the index must not change after the dump.
    std::string path = "/v1/packages/" + sha1_of(text) + "/" + id + ".json";
    add(path, text);
    asset_indexes_[id] = index;
    return Json{
        {"id", id}, {"sha1", sha1_of(text)}, {"size", text.size()}, {"totalSize", text.size()}, {"url", base_ + path}};
  };
  auto client = [&](const std::string& id) {
    // A given client jar is used for each version, and since the path comes from the digest, they
    // then all share one path.
    std::string bytes = options.client_jar ? *options.client_jar
                                           : zip_bytes({{"net/minecraft/client/main/Main.class", "client " + id},
                                                        {"version.json", Json{{"id", id}}.dump()}});
    // Real sizes win over a given client jar for the modern version; the others keep theirs.
    if (options.real_sizes && id == MODERN) {
      bytes = zip_bytes({{"version.json", Json{{"id", id}}.dump()}, {"data.bin", rng.many_bytes(23u << 20)}});
    }
    std::string path = "/v1/objects/" + sha1_of(bytes) + "/client.jar";
    add(path, bytes);
    return Json{{"client", {{"sha1", sha1_of(bytes)}, {"size", bytes.size()}, {"url", base_ + path}}}};
  };

  // The modern version: new-style natives named by their classifier.
  Json modern_libraries = Json::array({
      plain("com.mojang:logging:1.1.1"),
      plain("org.ow2.asm:asm:9.6"),
      plain("org.lwjgl:lwjgl:3.3.1"),
      native("org.lwjgl:lwjgl:3.3.1:natives-windows",
             with_meta({{"windows/x64/org/lwjgl/lwjgl.dll", "lwjgl dll"},
                        {"windows/x64/org/lwjgl/lwjgl.dll.sha1", "sum"},
                        {"windows/x64/org/lwjgl/jemalloc.dll", "old jemalloc"}}),
             Json::array({rule("allow", "windows")})),
      native("org.lwjgl:lwjgl:3.3.1:natives-windows-x86", with_meta({{"windows/x86/org/lwjgl/lwjgl32.dll", "x86"}}),
             Json::array({rule("allow", "windows", "x86")})),
      native("org.lwjgl:lwjgl-jemalloc:3.3.1:natives-windows",
             with_meta({{"windows/x64/org/lwjgl/jemalloc.dll", "jemalloc dll"}}),
             Json::array({rule("allow", "windows")})),
      native("org.lwjgl:lwjgl:3.3.1:natives-linux", with_meta({{"linux/x64/org/lwjgl/liblwjgl.so", "lwjgl so"}}),
             Json::array({rule("allow", "linux")})),
      native("org.lwjgl:lwjgl-jemalloc:3.3.1:natives-linux",
             with_meta({{"linux/x64/org/lwjgl/libjemalloc.so", "jemalloc so"}}), Json::array({rule("allow", "linux")})),
      native("org.lwjgl:lwjgl:3.3.1:natives-macos", with_meta({{"macos/x64/org/lwjgl/liblwjgl.dylib", "dylib"}}),
             Json::array({rule("allow", "osx")})),
      plain("com.example:winonly:1.0", Json::array({rule("allow", "windows")})),
      plain("com.example:linuxonly:1.0", Json::array({rule("allow", "linux")})),
      plain("com.example:notosx:1.0", Json::array({rule("allow"), rule("disallow", "osx")})),
      plain("com.example:x86only:1.0", Json::array({rule("allow", "windows", "x86")})),
      name_only("net.fabricmc:tiny-mappings-parser:0.3.0", "/fabric/", true),
      name_only("org.spongepowered:mixin:0.8.5", "/sponge/", true),
      name_only("org.example:central-only:2.0", "/maven2/", false),
  });
  modern_libraries.push_back(modern_libraries[0]);  // listed twice: one file
  if (options.real_sizes) {
    // A real version's other libraries: most of 20-500 KiB, one in eight of 1-5 MiB, one of 20 MiB.
    for (std::size_t i = 0; i < 65; ++i) {
      // Of the 65, number 0 has 20 MiB, the eight numbers 1, 9, ... 57 have 1 to 5 MiB, and the
      // other 56 are small.
      const std::size_t size = i == 0       ? 20u << 20
                               : i % 8 == 1 ? rng.between(1u << 20, 5u << 20)
                                            : rng.between(20u << 10, 500u << 10);
      const std::string name = fmt::format("com.example.real:library-{}:1.0", i);
      modern_libraries.push_back(
          {{"name", name},
           {"downloads", {{"artifact", library_file("/libraries/", maven_path(name), rng.many_bytes(size))}}}});
    }
  }
  // Puts the same bytes on a second repository, so this library can also be had from there. It
  // must follow the library list, which stores the first copy; at() throws if that name is no
  // longer in it.
  add("/maven2/" + maven_path("org.ow2.asm:asm:9.6"), files_.at("/libraries/" + maven_path("org.ow2.asm:asm:9.6")));

  Json modern{
      {"id", MODERN},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"minimumLauncherVersion", 21},
      {"releaseTime", "2023-06-12T13:25:51+00:00"},
      {"time", "2023-06-12T13:25:51+00:00"},
      {"complianceLevel", 1},
      {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
      {"arguments",
       {{"game", Json::array({"--username", "${auth_player_name}", "--version", "${version_name}"})},
        {"jvm", Json::array({"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})}}},
      {"assets", "5"},
      {"assetIndex", asset_index("5", 0, options.asset_objects)},
      {"downloads", client(MODERN)},
      {"libraries", modern_libraries},
  };

  // The legacy version: old-style natives with a classifier map and "${arch}".
  std::string platform = "org.lwjgl.lwjgl:lwjgl-platform:2.9.4-nightly-20150209";
  // Adds the classifier as the fourth coordinate, so each jar lies beside the plain one with a
  // suffix such as "-natives-linux" in its file name.
  auto classifier = [&](const std::string& name, const std::string& cls, const Entries& entries) {
    return library_file("/libraries/", maven_path(name + ":" + cls), zip_bytes(entries));
  };
  // "natives" maps a system to a key of "classifiers", so both must be changed together. There is
  // no "artifact" record: this library consists of natives alone.
  Json legacy_platform{
      {"name", platform},
      {"natives", {{"linux", "natives-linux"}, {"osx", "natives-osx"}, {"windows", "natives-windows"}}},
      {"extract", {{"exclude", Json::array({"META-INF/"})}}},
      {"downloads",
       {{"classifiers",
         {{"natives-linux", classifier(platform, "natives-linux",
                                       with_meta({{"liblwjgl64.so", "lwjgl2 so"}, {"libopenal64.so", "openal so"}}))},
          {"natives-osx", classifier(platform, "natives-osx", with_meta({{"liblwjgl.dylib", "lwjgl2 dylib"}}))},
          {"natives-windows",
           classifier(platform, "natives-windows",
                      with_meta({{"lwjgl64.dll", "lwjgl2 dll"}, {"OpenAL64.dll", "openal dll"}}))}}}}},
  };
  // The plain jar of the platform's name sits on the library server too: a repository
  // candidate built from the name finds it, and it fails the classifier's digest.
  add("/libraries/" + maven_path(platform), zip_bytes({{"wrong.txt", "the plain jar, not the natives"}}));
  std::string twitch = "tv.twitch:twitch-platform:6.5";
  // With "${arch}" filled in as 32 or 64, the Windows name meets one of the two keys below. Linux
  // has no natives here, and the rules exclude it as well.
  Json legacy_twitch{
      {"name", twitch},
      {"natives", {{"osx", "natives-osx"}, {"windows", "natives-windows-${arch}"}}},
      {"rules", Json::array({rule("allow"), rule("disallow", "linux")})},
      {"downloads",
       {{"classifiers",
         {{"natives-osx", classifier(twitch, "natives-osx", with_meta({{"libtwitchsdk.dylib", "t"}}))},
          {"natives-windows-32", classifier(twitch, "natives-windows-32", with_meta({{"twitchsdk.dll", "t32"}}))},
          {"natives-windows-64", classifier(twitch, "natives-windows-64", with_meta({{"twitchsdk.dll", "t64"}}))}}}}},
  };
  // Uses the single "minecraftArguments" string where the modern version has an "arguments"
  // object. Its index takes the first tenth of the objects, 350 of the default 3500; with fewer
  // than ten objects it is empty.
  Json legacy{
      {"id", LEGACY},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"minimumLauncherVersion", 18},
      {"releaseTime", "2017-09-18T08:39:46+00:00"},
      {"time", "2017-09-18T08:39:46+00:00"},
      {"javaVersion", {{"component", "jre-legacy"}, {"majorVersion", 8}}},
      {"minecraftArguments", "--username ${auth_player_name} --version ${version_name}"},
      {"assets", "1.12"},
      {"assetIndex", asset_index("1.12", 0, options.asset_objects / 10)},
      {"downloads", client(LEGACY)},
      {"libraries", Json::array({plain("com.mojang:patchy:1.1"), plain("org.lwjgl.lwjgl:lwjgl:2.9.4-nightly-20150209"),
                                 legacy_platform, legacy_twitch})},
  };

  // The oldest version: the parent of the legacy Forge installer's version.
  Json oldest{
      {"id", OLDEST},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"minimumLauncherVersion", 13},
      {"releaseTime", "2014-05-14T17:29:23+00:00"},
      {"time", "2014-05-14T17:29:23+00:00"},
      {"minecraftArguments", "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory}"},
      {"assets", "1.7.10"},
      {"assetIndex", asset_index("1.7.10", 0, options.asset_objects / 20)},
      {"downloads", client(OLDEST)},
      {"libraries", Json::array({plain("com.mojang:realms:1.3.5"), plain("com.paulscode:soundsystem:20120107")})},
  };

  // Has no downloads, libraries or times. The manifest entry below falls back to fixed times for
  // it, and the mirror finds no client jar.
  Json snapshot{{"id", SNAPSHOT}, {"type", "snapshot"}, {"mainClass", "net.minecraft.client.main.Main"}};

  manifest_ = {{"latest", {{"release", MODERN}, {"snapshot", SNAPSHOT}}}, {"versions", Json::array()}};
  for (const auto& [id, doc] :
       {std::pair<std::string, Json>{SNAPSHOT, snapshot}, {MODERN, modern}, {LEGACY, legacy}, {OLDEST, oldest}}) {
    // The digest must be taken from exactly the text that is served; another indent would give
    // another digest and path.
    std::string text = doc.dump(2);
    std::string path = "/v1/packages/" + sha1_of(text) + "/" + id + ".json";
    add(path, text);
    versions_[id] = doc;
    version_paths_[id] = path;
    manifest_["versions"].push_back({{"id", id},
                                     {"type", doc["type"]},
                                     {"url", base_ + path},
                                     {"time", doc.value("time", "2023-07-31T12:00:00+00:00")},
                                     {"releaseTime", doc.value("releaseTime", "2023-07-31T12:00:00+00:00")},
                                     {"sha1", sha1_of(text)},
                                     {"complianceLevel", 1}});
  }
  // Comes last, since the manifest needs the digest and path of each version document.
  add("/mc/game/version_manifest_v2.json", manifest_.dump());
}

void FakeWorld::add(const std::string& path, std::string bytes) {
  files_[path] = std::move(bytes);
}

// Changes the served file only. Records keep their old digest and size, so other bytes at a
// recorded path no longer match them, and the mirror's library copy stays as it was; use
// put_library to change both.
void FakeWorld::put(const std::string& path, std::string bytes) {
  files_[path] = std::move(bytes);
}

// An unknown path is ignored. A removed library stays on the mirror, while a removed asset, client
// jar or metadata file is gone there too, because the mirror reads those from the same table.
void FakeWorld::remove(const std::string& path) {
  files_.erase(path);
}

void FakeWorld::put_library(const std::string& repo, const std::string& path, std::string bytes) {
  // This copy must come before the move in the next line.
  mirror_libraries_[path] = bytes;
  files_[repo + path] = std::move(bytes);
}

std::optional<std::string> FakeWorld::body(const std::string& path) const {
  if (const std::string* b = find(path)) return *b;
  return std::nullopt;
}

const std::string* FakeWorld::find(std::string_view path) const {
  // The exact path comes first, so a file put under "/mirror/..." wins over the translation below.
  if (auto it = files_.find(path); it != files_.end()) return &it->second;
  constexpr std::string_view mirror = "/mirror/";
  if (!path.starts_with(mirror)) return nullptr;
  // Keeps the prefix's last slash: "/mirror/assets/x" becomes "/assets/x", which has the form of a
  // vendor path.
  std::string_view rest = path.substr(mirror.size() - 1);
  if (rest.starts_with("/version/") && rest.ends_with("/client")) {
    // 9 and 7 are the lengths of "/version/" and "/client": "/version/1.20.1/client" has 22
    // characters, which leaves 6 for the id.
    std::string id(rest.substr(9, rest.size() - 9 - 7));
    auto v = versions_.find(id);
    // The version is a const document, where operator[] must not be used on a missing key; the
    // snapshot has no "downloads".
    if (v == versions_.end() || !v->second.contains("downloads")) return nullptr;
    std::string url = v->second["downloads"]["client"]["url"];
    // Without the base, the recorded URL is a vendor path. Looking it up again means that a
    // replaced or removed client jar shows on the mirror too.
    return find(std::string_view(url).substr(base_.size()));
  }
  if (rest.starts_with("/libraries/")) {
    // The key is the Maven path without a repository, so libraries of all repositories lie in one
    // folder here. A miss ends the search and does not fall through to the vendor's files.
    auto it = mirror_libraries_.find(rest.substr(11));
    return it != mirror_libraries_.end() ? &it->second : nullptr;
  }
  if (auto it = files_.find(rest); it != files_.end()) return &it->second;
  return nullptr;
}

// `base_` is the argument here, as a static method has no member to read. Library and Maven
// addresses end in a slash and the others do not; keep each form, because callers append paths to
// them. "/sponge/" is absent, since only a library's own "url" leads there.
Json FakeWorld::services_for(const std::string& base_) {
  return {
      {"VERSION_MANIFEST_URL", base_ + "/mc/game/version_manifest_v2.json"},
      {"VENDOR_META_BASE", base_},
      {"VENDOR_ASSETS_URL", base_ + "/assets"},
      {"VENDOR_LIBRARIES_URL", base_ + "/libraries/"},
      {"MAVEN_CENTRAL_URL", base_ + "/maven2/"},
      {"FABRIC_MAVEN_URL", base_ + "/fabric/"},
      {"FORGE_MAVEN_URL", base_ + "/forge/"},
      {"NEOFORGE_MAVEN_URL", base_ + "/neoforge/releases/"},
      {"MIRROR_BASE", base_ + "/mirror"},
      {"FABRIC_META_URL", base_ + "/fabric-meta/v2"},
  };
}

void FakeWorld::serve(FakeServer& server) const {
  // The handler keeps a pointer to this world and looks the path up at each request, so files put
  // or removed after this call count as well.
  server.otherwise([this](const RecordedRequest& r) {
    // Anything but GET is refused before the lookup, even for a path that exists.
    if (r.method != "GET") return Reply::status_only(405);
    if (auto b = body(r.path)) {
      bool json = r.path.ends_with(".json");
      return json ? Reply::text(*b, "application/json") : Reply::bytes(*b);
    }
    return Reply::status_only(404, "not found");
  });
}

}  // namespace kivo::test
