#include "platform/shell/shell.hpp"

int main() {
  kivo::shell::run_desktop({});
}
