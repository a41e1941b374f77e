#pragma once
// The program as a whole: the composition root that hands the settings state and the
// command table to the desktop shell.

namespace kivo {

// Prepares the settings (core/lib.hpp), registers the link opener, the settings state and
// the program's command table with the desktop shell and runs it until the window
// closes. Never returns; the process ends from inside the shell (status 101 with a
// message on the error output when the shell cannot start).
[[noreturn]] void run();

}  // namespace kivo
