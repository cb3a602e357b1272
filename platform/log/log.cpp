#include "platform/log/log.h"

#include <unistd.h>

#include <string>

namespace qxlog {

void Write(Level level, std::string_view message) {
  const char* word = level == Level::kError ? "error" : level == Level::kWarning ? "warning" : "info";
  std::string line = "quolvanix[" + std::to_string(::getpid()) + "] " + word + ": ";
  line.append(message);
  line.push_back('\n');
  // One write call per line keeps lines of concurrent threads whole.
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace qxlog
