// Small helpers shared by the benchmark programs: failing with the program's name,
// turning steady-clock durations into milliseconds, CPU time, the process's peak resident
// set size, and printf-style text for the tables' cells. Any thread.
#ifndef QX_BENCH_BENCH_SUPPORT_H_
#define QX_BENCH_BENCH_SUPPORT_H_

#include <errno.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qxbench {

// Prints "<program>: <what>" on standard error and ends the benchmark with status 1.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

// `d` in milliseconds.
inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The CPU seconds (user and system) that getrusage counts for `who`: RUSAGE_SELF, or
// RUSAGE_CHILDREN for the children reaped so far.
inline double UsageCpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Starts the peak resident set size afresh at the current size.
inline void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident set size since the start or the last ResetPeakRss, in MB.
inline double PeakRssMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// `pattern` filled in as printf does, cut at 255 characters.
std::string Format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

}  // namespace qxbench

#endif  // QX_BENCH_BENCH_SUPPORT_H_
