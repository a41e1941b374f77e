/*
 * Formats system errors as text: errno 2 reads "No such file or directory (os error 2)" in
 * English.
 */
#include "platform/os_error.hpp"

#include <fmt/format.h>

#include <cerrno>

namespace kivo::platform {

std::string os_error_text(int errnum) {
  return fmt::format("{} (os error {})", std::system_category().message(errnum), errnum);
}

// The message comes from the code's own category, not necessarily the system one.
std::string os_error_text(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

std::string last_os_error_text() {
  return os_error_text(errno);
}

}  // namespace kivo::platform
