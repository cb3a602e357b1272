// The poll cycle of the engine's workers: each enabled profile has a thread of its own
// that probes its target on the profile's period, fills the profile's row, sends the
// alert of the row's status once until it is acknowledged, logs the poll and posts the
// row to the owner window. A worker creates its clients of the other servers on its own
// thread; it shares only the run (MonitorRun) with the other threads.
#ifndef QX_ENGINE_SCHEDULER_POLL_WORKERS_H_
#define QX_ENGINE_SCHEDULER_POLL_WORKERS_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/scheduler/monitor_run.h"

namespace engine {

// The step in which a worker sleeps between two polls. A stop ends the sleep at once.
inline constexpr std::chrono::milliseconds kSleepStep{1000};

// The steps a worker sleeps after a poll of a profile with the polling period
// `pollPeriod` (decimal milliseconds): (n + 500) / 1000 + 1, so 60000 gives 61, 1499
// gives 2 and 0 gives 1; never fewer than one, also for a negative period.
int64_t SleepSteps(std::string_view pollPeriod);

// A row as a stop leaves it: measurements and status "NULL", alarm flag 0; profile,
// target and time of the last poll stay.
void ResetRowAtStop(qx::MonitorResultRow& row);

// Starts one worker per record of `run`, in the order HTTP, SQL, event log, Windows
// service, utilization, and lists each in run->workers; stops starting once the run is
// closed. Each worker waits before a poll while the run's writer is behind
// (PollWriter::AwaitRoom). A worker that cannot be started is listed without a thread, and
// its row stays as loaded: one that found no thread (the process's threads or memory ran
// out) is tried again every kSleepStep until it starts or the run stops, each try a poll
// not made (run->shortages); one that failed otherwise is logged and not tried again.
// Called on the run's master thread after the load; returns once every worker started, or
// at the stop.
void StartProfileThreads(const std::shared_ptr<MonitorRun>& run);

}  // namespace engine

#endif  // QX_ENGINE_SCHEDULER_POLL_WORKERS_H_
