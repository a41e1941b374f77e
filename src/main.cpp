/*
 * Hands over to kivo::run() and exits with status 0 when it returns.
 */
#include "app/run.hpp"

int main() {
  kivo::run();
}
