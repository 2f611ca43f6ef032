/*
 * Prints one line to standard output and reports success.
 */
#include <cstdio>

int main() {
  std::puts("Quellmoor: the window is not built yet; the imaging core is in imaging/.");
  return 0;
}
