#pragma once
// The instance's own commands (pre-launch, post-exit): a text of the user's, run by the
// system's command interpreter in the instance's game folder; its output and outcome
// become log lines. Running it is the whole point, so the text goes to the interpreter
// as it stands.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/events.hpp"
#include "platform/os_facts.hpp"
#include "platform/process.hpp"

namespace kivo {

// The lines a finished command shows: "[{kind}] {line}" for each line of its standard
// output, then of its standard error (decoded as UTF-8 with ill-formed sequences
// replaced, trailing white space removed, empty lines dropped), then
// "{kind}-команда завершилась с кодом {code}" when the code is not 0.
std::vector<std::string> instance_command_report(std::string_view kind, const platform::CapturedRun& run);

// Runs the trimmed command, if anything remains of it: "выполняю {kind}-команду
// инстанса...", then, once it has ended (no time limit), its report, or "не удалось
// выполнить {kind}-команду: {error}" when it could not be run. The interpreter's
// standard input reads nothing. Never fails; the caller goes on whatever happens.
asio::awaitable<void> run_instance_command(std::string command, std::filesystem::path game_dir, std::string kind,
                                           LogSinkPtr log, PlatformFacts facts = host_facts());

}  // namespace kivo
