/*
 * Builds the start-up settings: the defaults, replaced whole by the file's when it reads, then
 * sanitised last so that either source is covered.
 */
#include "core/lib.hpp"

#include <filesystem>
#include <system_error>

#include "core/paths.hpp"

namespace kivo {

AppConfig load_startup_config() {
  std::error_code ignored;
  std::filesystem::create_directories(data_dir(), ignored);
  AppConfig config = default_config();
  if (auto read = read_config_file()) config = std::move(*read);
  sanitize_config(config);
  return config;
}

std::shared_ptr<ConfigState> prepare_config_state() {
  return std::make_shared<ConfigState>(load_startup_config());
}

}  // namespace kivo
