// web_fixture: a scratch install with the real page host running on it, for the
// browser tests. Prints the host's base address ("http://127.0.0.1:PORT") on one line
// and the install folder (ending in "/") on the next, then keeps the host running until
// its standard input ends or it gets SIGTERM or SIGINT; then stops the host and removes
// the folder.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <thread>

#include "tests/web/scratch_install.h"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    qxwebtest::ScratchInstall install;
    qxwebtest::HostProcess host(install);
    std::printf("%s\n%s\n", host.base_url().c_str(), install.folder().c_str());
    std::fflush(stdout);
    // Standard input's end arrives as SIGTERM from a reader thread of its own.
    std::thread([] {
      char c;
      while (::read(STDIN_FILENO, &c, 1) > 0) {
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();
    int signal = 0;
    sigwait(&stop, &signal);
    int status = host.Stop();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "web_fixture: %s\n", e.what());
    return 1;
  }
}
