#include "accounts/account_command_table.hpp"

#include "accounts/microsoft_auth.hpp"
#include "accounts/password_sign_in.hpp"

namespace kivo {

// Each sign-in waits on the network (the Microsoft one on the browser too), so all four
// run on the blocking pool and answer when they are done.
void add_account_commands(std::vector<CommandSpec>& t) {
  t.push_back(async_command("login_microsoft", login_microsoft, arg::state{}));
  t.push_back(async_command("login_elyby", login_elyby, arg::text{"username"}, arg::text{"password"}, arg::state{}));
  t.push_back(async_command("login_kivoaccount", login_kivoaccount, arg::text{"username"}, arg::text{"password"},
                            arg::state{}));
  t.push_back(async_command("register_kivoaccount", register_kivoaccount, arg::text{"username"}, arg::text{"password"},
                            arg::state{}));
}

}  // namespace kivo
