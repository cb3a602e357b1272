// web_engine: the monitoring engine in a process of its own, on the install that
// QUOLVANIX_REGISTRY names, as the desktop console runs it beside the web console.
// Starts monitoring, prints "monitoring" on one line, and stops monitoring when its
// standard input ends.
#include <unistd.h>

#include <cstdio>

#include "common/monitor.h"
#include "platform/com/class_registry.h"

int main() {
  com::ComPtr<qx::IMonitor> monitor;
  if (com::Failed(com::CreateInstance(qx::kProgIdMonitor, &monitor))) {
    std::fprintf(stderr, "web_engine: the monitoring engine cannot be made\n");
    return 1;
  }
  int32_t result = 0;
  if (com::Failed(monitor->StartMonitor(0, &result)) || result != 1) {
    std::fprintf(stderr, "web_engine: monitoring did not start\n");
    return 1;
  }
  std::printf("monitoring\n");
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  monitor->StopMonitor(&result);
  return result == 1 ? 0 : 1;
}
