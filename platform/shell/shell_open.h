// The "open" of the system: a program with its parameters, a web address or a document,
// each the way this host handles it, never through a shell. Safe from any thread.
#ifndef QX_PLATFORM_SHELL_SHELL_OPEN_H_
#define QX_PLATFORM_SHELL_SHELL_OPEN_H_

#include <chrono>
#include <string>

namespace shell {

struct OpenOptions {
  // How long a web address may take to answer.
  std::chrono::milliseconds url_timeout{30000};
};

// Opens `target`:
// - an http or https address is requested (RequestUrl);
// - a program (FindProgram) is started (StartProgram) with `parameters` split into its
//   arguments (SplitProgramParameters);
// - an existing file or folder, or an address of another scheme (mailto:, ftp:, ...), is
//   handed to xdg-open, when that is installed.
// `parameters` count for programs only. True when the request was answered or the
// program started; false with `error` set otherwise.
bool Open(const std::string& target, const std::string& parameters, const OpenOptions& options,
          std::string* error);

}  // namespace shell

#endif  // QX_PLATFORM_SHELL_SHELL_OPEN_H_
