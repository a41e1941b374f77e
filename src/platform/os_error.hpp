#pragma once
// Operating-system error texts in the one form the launcher shows them:
// the system's own message, then " (os error N)".
#include <string>
#include <system_error>

namespace kivo::platform {

// "<message> (os error N)" for an errno value.
std::string os_error_text(int errnum);

// The same for an error code from the standard library (std::filesystem and friends).
std::string os_error_text(const std::error_code& ec);

// The same for the current value of errno; read it right after the failing call.
std::string last_os_error_text();

}  // namespace kivo::platform
