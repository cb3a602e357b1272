/*
 * Builds each log line in memory, escaping control bytes as it copies the message, then hands the
 * finished line to standard error.
 */
#include "platform/log/log.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace qxlog {

void Write(Level level, std::string_view message) {
  const char* word = level == Level::kError     ? "error"
                     : level == Level::kWarning ? "warning"
                                                : "info";
  std::string line = "quolvanix[" + std::to_string(::getpid()) + "] " + word + ": ";
  line.reserve(line.size() + message.size() + 1);
  for (char c : message) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20;
    // unsigned, UTF-8 text stays unescaped.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      line += hex;
    } else {
      line.push_back(c);
    }
  }
  line.push_back('\n');
  // One write call per line keeps lines of concurrent threads whole.
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    // An interrupted write is tried again; any other failure drops the rest of the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace qxlog
