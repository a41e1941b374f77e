/*
 * Passes the account to upsert_account with the context's settings state, and throws when the
 * context has none.
 */
#include "accounts/sign_in_store.hpp"

#include <stdexcept>
#include <utility>

#include "core/config_store.hpp"

namespace kivo {

Result<AppConfig> store_signed_in_account(const WorkContext& ctx, Account account) {
  if (ctx.state == nullptr) throw std::logic_error("sign-in: no settings to store the account into");
  return upsert_account(*ctx.state, std::move(account));
}

}  // namespace kivo
