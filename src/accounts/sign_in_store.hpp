#pragma once
// The last step of every sign-in command: the signed-in account goes into the settings
// of the work context with upsert_account (replacing the entry of the same type and
// username, else appended; selected; the file written; memory swapped only then).
#include "core/config.hpp"
#include "core/result.hpp"
#include "core/work.hpp"

namespace kivo {

// The new settings, or the settings write's error text. A context without settings is
// a programming error (std::logic_error).
Result<AppConfig> store_signed_in_account(const WorkContext& ctx, Account account);

}  // namespace kivo
