// Starting programs without a shell: a program path or name and an argument list, never
// a command text. Started programs are reaped in the background. Safe from any thread.
#ifndef QX_PLATFORM_SHELL_PROCESS_H_
#define QX_PLATFORM_SHELL_PROCESS_H_

#include <optional>
#include <string>
#include <vector>

namespace shell {

struct StartOptions {
  // Handed to the program on its standard input, which then ends. Without it the
  // program's standard input is empty (/dev/null).
  std::optional<std::string> standard_input;
};

// The executable regular file that `program` names: a name holding "/" is a path, any
// other name is looked up in the folders of PATH (empty entries, which would mean the
// current folder, are skipped). nullopt when there is none.
std::optional<std::string> FindProgram(const std::string& program);

// Starts `program` (see FindProgram) with `args` as its arguments, in a session of its
// own, with default signal handling and no descriptors of this process but standard
// output and error. True once the program runs: it is reaped in the background when it
// ends, and an unsuccessful end is logged. False with `error` set when it cannot start.
bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                  const StartOptions& options, std::string* error);

}  // namespace shell

#endif  // QX_PLATFORM_SHELL_PROCESS_H_
