/*
 * Picks a content folder, creates it and downloads one file into it. The steps are separate calls
 * that share no state: a caller takes the folder from the first and hands it to the other two.
 */
#include "accounts/catalogue_files.hpp"

#include <system_error>

#include "core/fetch.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/work.hpp"
#include "instances/instance_manager.hpp"
#include "platform/os_error.hpp"

namespace kivo {

namespace fs = std::filesystem;

Result<fs::path> catalogue_target_folder(const std::optional<std::string>& instance_id, std::string_view content) {
  const std::string id = instance_id ? text::trim(*instance_id) : std::string();
  // A blank id such as "  " trims to nothing and takes this way, so it never meets the id check.
  if (id.empty()) return data_dir() / std::string(content);
  auto game_dir = checked_instance_game_dir(id);
  if (!game_dir) return fail(game_dir.error());
  return *game_dir / std::string(content);
}

Status create_catalogue_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(platform::os_error_text(ec));
  return {};
}

Status fetch_catalogue_file(std::string_view url, const fs::path& folder, std::string_view name,
                            const std::optional<std::string>& sha1) {
  const WorkContext ctx;
  Status fetched = fetch_scheduled(ctx, url, folder / std::string(name), CATALOGUE_FILE_TIMEOUT, {.sha1 = sha1});
  // The kind of failure is told from the error text and the url, so rewording that text affects
  // this branch.
  if (!fetched && is_verification_failure(fetched.error(), url)) {
    return fail("файл " + std::string(name) + " не прошёл проверку SHA-1 и не сохранён: " + fetched.error());
  }
  return fetched;
}

}  // namespace kivo
