// The polls not made that an engine of this process says on standard error, counted for
// a benchmark. Made and stopped on one thread.
#ifndef QX_BENCH_NOT_MADE_COUNT_H_
#define QX_BENCH_NOT_MADE_COUNT_H_

#include <atomic>
#include <string>
#include <thread>

namespace qxbench {

// Counts "a poll not made: ..." (the first of a cause) and "N polls not made in the last
// ..." (the later ones, once a minute and at the engine's stop) from its construction to
// Stop: standard error goes through a pipe that a thread of its own reads, counts and
// passes on. The first cause said is kept.
class NotMadeCount {
 public:
  NotMadeCount();
  ~NotMadeCount() { Stop(); }
  NotMadeCount(const NotMadeCount&) = delete;
  NotMadeCount& operator=(const NotMadeCount&) = delete;
  // Standard error as it was, once all that was said before is read: the polls counted.
  long Stop();
  // The first line that said a poll not made, once stopped; empty when none did.
  const std::string& first() const { return first_; }

 private:
  void Read();

  const int saved_;
  int read_ = -1;
  std::atomic<bool> stop_{false};
  long polls_ = 0;     // the reader's until it is joined
  std::string first_;  // the reader's until it is joined
  std::thread reader_;
};

}  // namespace qxbench

#endif  // QX_BENCH_NOT_MADE_COUNT_H_
