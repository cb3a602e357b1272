// Linked into the tests' ODBC driver to make a driver whose library, when loaded, starts
// a thread that lives as long as the process, as the libraries of some drivers start one
// (a timer, a pool of their own). The thread takes and gives back heap memory now and
// then, so that a copy of a process made without the C library's fork handling may find
// the allocator's lock held. Each load is written down: with QX_DRIVER_LOADS set in the
// loading process's environment, the library's constructor adds that process's id as a
// line to the file it names, which tells a test which processes loaded the library
// themselves (a copy of a process that had loaded it did not). With QX_DRIVER_LOAD_GATE
// set too, the load then waits while the file that it names is missing (up to a minute),
// so that a test holds a process in its load, once written down, until it opens the gate.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void* Linger(void*) {
  for (;;) {
    delete[] new char[4096];
    ::usleep(1000);
  }
}

__attribute__((constructor)) void StartThreadOnLoad() {
  if (const char* loads = std::getenv("QX_DRIVER_LOADS")) {
    const int file = ::open(loads, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file >= 0) {
      const std::string line = std::to_string(::getpid()) + "\n";
      [[maybe_unused]] const ssize_t written = ::write(file, line.data(), line.size());
      ::close(file);
    }
  }
  if (const char* gate = std::getenv("QX_DRIVER_LOAD_GATE")) {
    for (int wait = 0; wait < 6000 && ::access(gate, F_OK) != 0; ++wait) ::usleep(10000);
  }
  pthread_t thread;
  if (::pthread_create(&thread, nullptr, Linger, nullptr) == 0) ::pthread_detach(thread);
}

}  // namespace
