#include "platform/opener.hpp"
#include "platform/shell/shell.hpp"

int main() {
  kivo::shell::ShellSetup setup;
  setup.opener = [](const std::string& url) { return kivo::open_with_shell(url); };
  kivo::shell::run_desktop(std::move(setup));
}
