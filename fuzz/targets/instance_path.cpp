// Paths from the page into an instance's game folder: normalising keeps only plain parts
// (no "..", no root, no drive, no ":"), settles after one pass, and resolving a path in a
// game folder full of links (out of the folder, inside it, up, dangling, in a loop) never
// gives a place outside the folder.
#include <filesystem>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "instances/files.hpp"
#include "instances/instance_manager.hpp"
#include "platform/beneath.hpp"

namespace fs = std::filesystem;

namespace {

fs::path g_root;  // the game folder, canonical

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path home = kivo::fuzz::private_home();
  kivo::Instance instance = kivo::default_instance();
  instance.id = "fuzz";
  instance.name = "Fuzz";
  if (!kivo::write_instance(instance)) std::abort();
  const fs::path game = kivo::instance_game_dir("fuzz");
  fs::create_directories(home / "outside");
  fs::create_symlink(home / "outside", game / "out");
  fs::create_symlink("mods", game / "in");
  fs::create_symlink("..", game / "up");
  fs::create_symlink("loop", game / "loop");
  fs::create_symlink("nowhere/file", game / "dangling");
  fs::create_symlink("../../../outside/x", game / "config" / "far");
  g_root = fs::canonical(game);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::require;
  const std::string_view text = kivo::fuzz::text_of(data, size);
  auto rel = kivo::normalize_relative_path(text);
  if (rel) {
    require(!rel->has_root_path(), "a normalised path is relative");
    for (const fs::path& part : *rel) {
      const std::string p = part.string();
      require(!p.empty() && p != "." && p != ".." && p.find_first_of(":\\") == std::string::npos,
              "a normalised path holds plain parts only");
    }
    // The whole text is trimmed first, so a name that begins or ends the path with white
    // space is only reached through a "./" in front (and not at all at the end).
    const std::string shown = rel->generic_string();
    if (kivo::text::trim(shown) == shown) {
      auto again = kivo::normalize_relative_path(shown);
      require(again && *again == *rel, "normalising settles after one pass");
    }
  }
  auto resolved = kivo::resolve_instance_path("fuzz", text);
  if (resolved) {
    require(resolved->root == g_root, "the root is the canonical game folder");
    require(kivo::platform::path_within(g_root, resolved->real_abs()), "the real place lies inside the game folder");
    require(kivo::platform::path_within(g_root, resolved->entry_abs()), "the entry lies inside the game folder");
  }
  return 0;
}
