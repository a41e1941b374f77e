#include "core/lib.hpp"

int main() {
  kivo::run();
}
