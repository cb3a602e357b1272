// The desktop console. Its windows are not part of this build yet; the program says so
// instead of pretending to run.
#include <cstdio>

int main() {
  std::fprintf(stderr, "Quolvanix: the desktop console is not part of this build yet.\n");
  return 1;
}
