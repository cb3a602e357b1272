// The stalls of the user-interface thread as the console benchmarks measure them: the
// longest lateness of a 10 ms timer on that thread (the process's peak resident set size,
// started afresh for each case, is in bench_support.h). User-interface thread only.
#ifndef QX_BENCH_STALL_METER_H_
#define QX_BENCH_STALL_METER_H_

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "bench/bench_support.h"

namespace qxbench {

// The longest lateness of a 10 ms timer since the last Reset.
class StallMeter {
 public:
  using Clock = std::chrono::steady_clock;

  StallMeter() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      worst_ = std::max(worst_, now - last_ - std::chrono::milliseconds(10));
      last_ = now;
    });
    timer_.start(10);
  }
  void Reset() {
    last_ = Clock::now();
    worst_ = {};
  }
  double WorstMs() const { return Ms(worst_); }

 private:
  QTimer timer_;
  Clock::time_point last_ = Clock::now();
  Clock::duration worst_{};
};

}  // namespace qxbench

#endif  // QX_BENCH_STALL_METER_H_
