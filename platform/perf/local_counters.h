// This machine's load as the utilization probes measure it: CPU time from /proc/stat,
// committed memory from /proc/meminfo, disk space with statvfs. Every reader takes the
// path it reads, so tests can hand it captured samples. Safe on any thread.
#ifndef QX_PLATFORM_PERF_LOCAL_COUNTERS_H_
#define QX_PLATFORM_PERF_LOCAL_COUNTERS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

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

// The memory promised to processes (Committed_AS) as a share of what the kernel will
// promise (CommitLimit), in whole percent, rounded down. Above 100 when the kernel
// overcommits. From a /proc/meminfo file.
bool ReadMemoryInUse(const std::string& meminfo_path, int* percent, std::string* error);

// The used share of the file system that holds `path`, in whole percent, rounded down:
// used blocks over the blocks that are used or free for ordinary users (as df counts).
bool ReadDiskUse(const std::string& path, int* percent, std::string* error);

}  // namespace perf

#endif  // QX_PLATFORM_PERF_LOCAL_COUNTERS_H_
