// The stalls of the user-interface thread as the console benchmarks measure them: the
// longest lateness of a 10 ms timer on that thread; and the process's peak resident set
// size, which can be started afresh for each case. User-interface thread only.
#ifndef QX_BENCH_STALL_METER_H_
#define QX_BENCH_STALL_METER_H_

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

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

// Starts the peak resident set size afresh at the current size.
inline void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident set size since the start or the last ResetPeakRss, in MB.
inline double PeakRssMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

}  // namespace qxbench

#endif  // QX_BENCH_STALL_METER_H_
