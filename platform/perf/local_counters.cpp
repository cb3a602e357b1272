/*
 * Measures CPU, memory and disk use as whole percentages, rounded down, from kernel text files and
 * statvfs. SampleCpu takes two ReadCpuTicks readings around a Pause and gives their difference to
 * BusyPercent; ReadMemoryInUse loads two files and leaves the arithmetic to MemoryInUse. The
 * functions that take an error pointer write through it without a null check when they fail, and
 * set their result only on success.
 */
#include "platform/perf/local_counters.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/net/wait.h"

namespace perf {
namespace {

bool Fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

// Reads errno, so it has to run before another call can change it.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool ReadWhole(const std::string& path, std::string* text, std::string* error) {
  std::ifstream file(path);
  if (!file) return Fail(error, SystemError("cannot read " + path));
  std::ostringstream content;
  // An empty file sets failbit on content, not on file, so it comes back as empty text and the
  // caller reports the missing figure.
  content << file.rdbuf();
  if (file.bad()) return Fail(error, SystemError("cannot read " + path));
  *text = content.str();
  return true;
}

}  // namespace

// Sleeps in slices of at most kStopCheckInterval, so 120 ms passes as about 50, 50 and 20. The
// stop is tested before the time left, so one set during the last slice still gives false.
bool Pause(std::chrono::milliseconds interval, const qxsync::Event* stop) {
  auto deadline = std::chrono::steady_clock::now() + interval;
  for (;;) {
    if (stop != nullptr && stop->IsSet()) return false;
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, net::kStopCheckInterval));
  }
}

std::optional<int> BusyPercent(const CpuTicks& elapsed) {
  uint64_t total = elapsed.busy + elapsed.idle;
  if (total == 0) return std::nullopt;
  return static_cast<int>(elapsed.busy * 100 / total);
}

bool ReadCpuTicks(const std::string& stat_path, CpuTicks* ticks, std::string* error) {
  std::ifstream file(stat_path);
  if (!file) return Fail(error, SystemError("cannot read " + stat_path));
  std::string line;
  while (std::getline(file, line)) {
    // The trailing space picks the line that sums all processors and passes over cpu0, cpu1 and so
    // on.
    if (line.rfind("cpu ", 0) != 0) continue;
    // user nice system idle iowait irq softirq steal guest guest_nice; guest time is
    // already part of user time. Older kernels write fewer columns.
    std::istringstream columns(line.substr(4));
    std::vector<uint64_t> v;
    uint64_t value = 0;
    while (v.size() < 8 && columns >> value) v.push_back(value);
    // User, nice, system and idle are the least that will do; later columns that are absent count
    // as 0.
    if (v.size() < 4) return Fail(error, "no CPU times in the cpu line of " + stat_path);
    v.resize(8, 0);
    // Time spent waiting for I/O counts as idle, and steal as busy. Reading stopped after eight
    // columns, so guest time is not added twice.
    ticks->busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
    ticks->idle = v[3] + v[4];
    return true;
  }
  return Fail(error, "no cpu line in " + stat_path);
}

bool SampleCpu(const std::string& stat_path, std::chrono::milliseconds interval,
               const qxsync::Event* stop, int* percent, std::string* error) {
  CpuTicks before, after;
  if (!ReadCpuTicks(stat_path, &before, error)) return false;
  if (!Pause(interval, stop)) return Fail(error, "the CPU sample was stopped");
  if (!ReadCpuTicks(stat_path, &after, error)) return false;
  // The counters run from boot, so only their difference describes the interval. Going from 1000
  // busy and 9000 idle to 1030 and 9090 leaves 30 and 90, which is 3000 / 120 = 25 percent.
  std::optional<int> busy = BusyPercent({after.busy - before.busy, after.idle - before.idle});
  if (!busy) return Fail(error, "no CPU time passed between two readings of " + stat_path);
  *percent = *busy;
  return true;
}

bool MemoryInUse(std::string_view meminfo, int overcommit_mode, int* percent, std::string* error) {
  std::map<std::string, uint64_t, std::less<>> kib;  // "MemTotal" -> its value
  std::istringstream lines{std::string(meminfo)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    uint64_t value = 0;
    // Skips lines that do not start with a name ending in a colon and a number. The unit after the
    // number is left unread, because it cancels out in the percentage.
    if (!(fields >> name >> value) || name.size() < 2 || name.back() != ':') continue;
    name.pop_back();
    kib[name] = value;
  }
  auto figure = [&kib](std::string_view name) -> std::optional<uint64_t> {
    auto found = kib.find(name);
    if (found == kib.end()) return std::nullopt;
    return found->second;
  };
  uint64_t used = 0, whole = 0;
  // In this mode the kernel refuses memory by what is promised, not by what is touched, so the
  // share is taken of the commit limit.
  if (overcommit_mode == kOvercommitNever) {
    std::optional<uint64_t> committed = figure("Committed_AS"), limit = figure("CommitLimit");
    if (!committed || !limit) return Fail(error, "no Committed_AS or CommitLimit");
    if (*limit == 0) return Fail(error, "the commit limit is 0");
    // A limit lowered below what was already promised leaves Committed_AS above it.
    used = std::min(*committed, *limit);
    whole = *limit;
  } else {
    std::optional<uint64_t> total = figure("MemTotal");
    if (!total) return Fail(error, "no MemTotal");
    if (*total == 0) return Fail(error, "MemTotal is 0");
    std::optional<uint64_t> available = figure("MemAvailable");
    if (!available) {
      // Older kernels do not report MemAvailable; free memory plus buffers and page cache stands
      // in for it, with either of the last two taken as 0 if absent.
      std::optional<uint64_t> free = figure("MemFree");
      if (!free) return Fail(error, "no MemAvailable or MemFree");
      available = *free + figure("Buffers").value_or(0) + figure("Cached").value_or(0);
    }
    // The min keeps the unsigned subtraction from wrapping when the available figure exceeds the
    // total. A total of 1000 with 400 available gives 600 used, or 60 percent.
    used = *total - std::min(*available, *total);
    whole = *total;
  }
  *percent = static_cast<int>(used * 100 / whole);
  return true;
}

bool ReadMemoryInUse(const std::string& meminfo_path, const std::string& overcommit_path,
                     int* percent, std::string* error) {
  std::string mode_text, meminfo;
  // Stops at the first file that fails, so *error names that one.
  if (!ReadWhole(overcommit_path, &mode_text, error) || !ReadWhole(meminfo_path, &meminfo, error))
    return false;
  std::istringstream mode_field(mode_text);
  int mode = 0;
  if (!(mode_field >> mode)) return Fail(error, "no overcommit mode in " + overcommit_path);
  if (!MemoryInUse(meminfo, mode, percent, error)) {
    *error += " in " + meminfo_path;
    return false;
  }
  return true;
}

bool ReadDiskUse(const std::string& path, int* percent, std::string* error) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return Fail(error, SystemError("cannot measure " + path));
  uint64_t used = static_cast<uint64_t>(fs.f_blocks - fs.f_bfree);
  // f_bavail leaves out blocks reserved for privileged users, which f_bfree includes. With 100
  // blocks, 20 free and 15 available, used is 80 of 95, or 84 percent, and the figure reaches 100
  // when ordinary users have no room left.
  uint64_t usable = used + fs.f_bavail;
  // Virtual file systems such as proc report no blocks, which would otherwise divide by zero.
  if (usable == 0) return Fail(error, "the file system of " + path + " has no blocks");
  *percent = static_cast<int>(used * 100 / usable);
  return true;
}

}  // namespace perf
