#include "platform/perf/local_counters.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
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

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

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
    if (line.rfind("cpu ", 0) != 0) continue;
    // user nice system idle iowait irq softirq steal guest guest_nice; guest time is
    // already part of user time. Older kernels write fewer columns.
    std::istringstream columns(line.substr(4));
    std::vector<uint64_t> v;
    uint64_t value = 0;
    while (v.size() < 8 && columns >> value) v.push_back(value);
    if (v.size() < 4) return Fail(error, "no CPU times in the cpu line of " + stat_path);
    v.resize(8, 0);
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
  std::optional<int> busy = BusyPercent({after.busy - before.busy, after.idle - before.idle});
  if (!busy) return Fail(error, "no CPU time passed between two readings of " + stat_path);
  *percent = *busy;
  return true;
}

bool ReadMemoryInUse(const std::string& meminfo_path, int* percent, std::string* error) {
  std::ifstream file(meminfo_path);
  if (!file) return Fail(error, SystemError("cannot read " + meminfo_path));
  std::optional<uint64_t> committed, limit;
  std::string name;
  uint64_t kib = 0;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    if (!(fields >> name >> kib)) continue;
    if (name == "Committed_AS:") committed = kib;
    if (name == "CommitLimit:") limit = kib;
  }
  if (!committed || !limit) {
    return Fail(error, "no Committed_AS or CommitLimit in " + meminfo_path);
  }
  if (*limit == 0) return Fail(error, "the commit limit in " + meminfo_path + " is 0");
  *percent = static_cast<int>(*committed * 100 / *limit);
  return true;
}

bool ReadDiskUse(const std::string& path, int* percent, std::string* error) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return Fail(error, SystemError("cannot measure " + path));
  uint64_t used = static_cast<uint64_t>(fs.f_blocks - fs.f_bfree);
  uint64_t usable = used + fs.f_bavail;
  if (usable == 0) return Fail(error, "the file system of " + path + " has no blocks");
  *percent = static_cast<int>(used * 100 / usable);
  return true;
}

}  // namespace perf
