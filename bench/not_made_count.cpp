/*
 * Puts a pipe in place of standard error, and a reader thread passes the bytes on to the saved
 * descriptor while it adds up the counts found in whole lines. Stop restores the descriptor, lets
 * the reader drain the pipe and joins it, after which the totals can be read without a lock.
 */
#include "bench/not_made_count.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <regex>

#include "bench/bench_support.h"

namespace qxbench {

NotMadeCount::NotMadeCount() : saved_(::dup(2)) {
  int ends[2];
  if (saved_ < 0 || ::pipe2(ends, O_CLOEXEC) != 0) Fail("no pipe for standard error");
  read_ = ends[0];
  ::dup2(ends[1], 2);  // helpers started from here on write there too
  ::close(ends[1]);
  reader_ = std::thread([this] { Read(); });
}

long NotMadeCount::Stop() {
  if (reader_.joinable()) {
    ::dup2(saved_, 2);
    // Set only after standard error is restored, so this process's later writes bypass the pipe.
    // An idle reader notices within its 100 ms poll.
    stop_ = true;
    reader_.join();
    ::close(saved_);
    ::close(read_);
  }
  return polls_;
}

void NotMadeCount::Read() {
  const std::regex count("(\\d+) polls? not made in the last ");
  std::string pending;
  // Until the end, and then what is left to read (helpers still alive keep the pipe).
  for (bool last = false; !last;) {
    last = stop_.load();
    pollfd ready{read_, POLLIN, 0};
    if (::poll(&ready, 1, last ? 0 : 100) <= 0) continue;
    char bytes[4096];
    const ssize_t n = ::read(read_, bytes, sizeof bytes);
    if (n <= 0) continue;
    // Data came, so another pass must find the pipe empty before the loop may end.
    last = false;
    [[maybe_unused]] const ssize_t passed = ::write(saved_, bytes, static_cast<size_t>(n));
    pending.append(bytes, static_cast<size_t>(n));
    // A line cut by the read stays in pending until its newline comes.
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      std::smatch said;
      if (std::regex_search(line, said, count)) {
        polls_ += std::stol(said[1]);
      } else if (line.find("a poll not made: ") != std::string::npos) {
        ++polls_;
        if (first_.empty()) first_ = line;
      }
    }
  }
}

}  // namespace qxbench
