// Small helpers shared by the benchmark programs: failing with the program's name and
// turning steady-clock durations into milliseconds. Any thread.
#ifndef QX_BENCH_BENCH_SUPPORT_H_
#define QX_BENCH_BENCH_SUPPORT_H_

#include <errno.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace qxbench

#endif  // QX_BENCH_BENCH_SUPPORT_H_
