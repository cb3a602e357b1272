// This machine's load as the utilization probes measure it: CPU time from /proc/stat,
// memory in use from /proc/meminfo and the kernel's overcommit mode, disk space with
// statvfs. Every reader takes the path it reads, so tests can hand it captured samples.
// Safe on any thread.
#ifndef QX_PLATFORM_PERF_LOCAL_COUNTERS_H_
#define QX_PLATFORM_PERF_LOCAL_COUNTERS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sync/event.h"

namespace perf {

// Processor time, in the kernel's ticks, summed over every processor.
struct CpuTicks {
  uint64_t busy = 0;  // user, nice, system, interrupts, soft interrupts, stolen
  uint64_t idle = 0;  // idle and waiting for I/O
};

// Waits `interval`; false, as soon as it is noticed, when `stop` (may be null) is set.
bool Pause(std::chrono::milliseconds interval, const qxsync::Event* stop);

// The busy share of `elapsed` (the ticks that passed between two readings) in whole
// percent, rounded down; nullopt when no time passed.
std::optional<int> BusyPercent(const CpuTicks& elapsed);

// The "cpu" line of a /proc/stat file. False with *error set when the file cannot be
// read or has no such line.
bool ReadCpuTicks(const std::string& stat_path, CpuTicks* ticks, std::string* error);

// The CPU load over `interval`: two readings of `stat_path` that far apart. The wait
// ends early, and the sample fails, when `stop` (may be null) is set.
bool SampleCpu(const std::string& stat_path, std::chrono::milliseconds interval,
               const qxsync::Event* stop, int* percent, std::string* error);

// Where this machine's memory figures are.
inline constexpr char kMeminfoPath[] = "/proc/meminfo";
inline constexpr char kOvercommitPath[] = "/proc/sys/vm/overcommit_memory";

// The overcommit mode under which the kernel refuses to promise more memory than its
// commit limit; under the others (0 heuristic, 1 always) the limit is not enforced and
// what processes were promised often passes it.
inline constexpr int kOvercommitNever = 2;

// The memory in use, in whole percent from 0 to 100, rounded down, from the text of a
// /proc/meminfo file and the overcommit mode. Where the limit is enforced it is the
// memory promised to processes (Committed_AS) over the commit limit (CommitLimit), at
// most 100; elsewhere the memory that new work cannot have, (MemTotal - MemAvailable)
// over MemTotal. Kernels before 3.14 write no MemAvailable: MemFree + Buffers + Cached,
// at most MemTotal, stands in for it. False with *error set when a figure it needs is
// missing or its divisor is 0.
bool MemoryInUse(std::string_view meminfo, int overcommit_mode, int* percent, std::string* error);

// MemoryInUse of a /proc/meminfo file and a file holding the overcommit mode
// (/proc/sys/vm/overcommit_memory). An error names the file it concerns.
bool ReadMemoryInUse(const std::string& meminfo_path, const std::string& overcommit_path,
                     int* percent, std::string* error);

// The used share of the file system that holds `path`, in whole percent, rounded down:
// used blocks over the blocks that are used or free for ordinary users (as df counts).
bool ReadDiskUse(const std::string& path, int* percent, std::string* error);

}  // namespace perf

#endif  // QX_PLATFORM_PERF_LOCAL_COUNTERS_H_
