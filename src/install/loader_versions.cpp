#include "install/loader_versions.hpp"

#include <atomic>
#include <fstream>
#include <random>

#include <fmt/format.h>

namespace kivo {

namespace fs = std::filesystem;

Result<std::string> serialize_version_json(const Json& doc) {
  try {
    return doc.dump(2);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

namespace {

std::string unique_suffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random(std::random_device{}());
  return fmt::format("{:016x}{:x}", random(), counter.fetch_add(1));
}

std::string errno_text() {
  return std::error_code(errno, std::generic_category()).message();
}

// Replaces `target` with `bytes` so that a crash leaves either the old or the new file.
Status write_file_replacing(const fs::path& target, std::string_view bytes) {
  fs::path temp = target;
  temp += ".tmp-" + unique_suffix();
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return fail(errno_text());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::string error = errno_text();
      std::error_code ignored;
      fs::remove(temp, ignored);
      return fail(error);
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(ec.message());
  }
  return {};
}

}  // namespace

Status write_version_json(const fs::path& versions_dir, const std::string& id, const Json& doc) {
  if (!is_plain_name(id)) return fail(fmt::format("некорректный идентификатор версии: {}", id));
  fs::path folder = versions_dir / id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  auto bytes = serialize_version_json(doc);
  if (!bytes) return fail(bytes.error());
  return write_file_replacing(folder / (id + ".json"), *bytes);
}

namespace {

std::optional<std::string> plain(std::string id) {
  if (!is_plain_name(id)) return std::nullopt;
  return id;
}

}  // namespace

std::optional<std::string> fabric_version_id(std::string_view loader_version, std::string_view game_version) {
  return plain(fmt::format("fabric-loader-{}-{}", loader_version, game_version));
}

std::optional<std::string> forge_version_id(std::string_view forge_version) {
  return plain(fmt::format("forge-{}", forge_version));
}

std::optional<std::string> neoforge_version_id(std::string_view neoforge_version) {
  return plain(fmt::format("neoforge-{}", neoforge_version));
}

std::optional<std::string> optifine_version_id(std::string_view game_version, std::string_view type,
                                               std::string_view patch) {
  return plain(fmt::format("{}-OptiFine_{}_{}", game_version, type, patch));
}

}  // namespace kivo
