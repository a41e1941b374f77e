#pragma once
// How a command text of the user's own reaches the system's command interpreter, and
// how an argument vector is written as one Windows command line.
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_facts.hpp"

namespace kivo::platform {

// The interpreter's argument vector for one command text: {"cmd", "/C", command} on
// Windows, {"/bin/sh", "-c", command} on Linux. The whole text is one argument.
std::vector<std::string> interpreter_argv(std::string_view command, const PlatformFacts& facts = host_facts());

// The command line that Windows programs split back into `argv` by the usual
// convention: the program name in double quotes; an argument that is empty or holds a
// space or a tab in double quotes; a double quote inside an argument escaped with a
// backslash, the backslashes right before it doubled; and in a quoted argument the
// backslashes at its end doubled too. Arguments are separated by one space.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace kivo::platform
