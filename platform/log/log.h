// Diagnostics of the system: one line per event on standard error, for failures that
// have no caller to report to. Safe to call from any thread.
#ifndef QX_PLATFORM_LOG_LOG_H_
#define QX_PLATFORM_LOG_LOG_H_

#include <string_view>

namespace qxlog {

enum class Level { kInfo, kWarning, kError };

// Writes one line "quolvanix[<pid>] <level>: <message>" to standard error. Lines from
// different threads never interleave. Control characters of the message are written as
// "\r", "\n" or "\xNN", so that a text from outside (a host, a subject, a peer's
// answer) can neither break a line nor forge one.
void Write(Level level, std::string_view message);

inline void Info(std::string_view message) { Write(Level::kInfo, message); }
inline void Warning(std::string_view message) { Write(Level::kWarning, message); }
inline void Error(std::string_view message) { Write(Level::kError, message); }

}  // namespace qxlog

#endif  // QX_PLATFORM_LOG_LOG_H_
