// CSqlProbe: one probe of an ODBC data source (the "SQL Query" profiles). It connects with
// the profile's login, runs the profile's statement once without fetching a result, and
// disconnects, timing the connect (response) and the whole exchange (completion), judged
// against the profile's thresholds into a status word. Every call into ODBC runs in a
// helper process (sql_helper/pool.h), never in the probing process. It keeps nothing
// between calls, so the workers of one probe set may all run it at once.
#ifndef QX_ENGINE_PROBES_SQL_PROBE_H_
#define QX_ENGINE_PROBES_SQL_PROBE_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/stop_signal.h"
#include "platform/log/once_per_cause.h"

namespace engine {

// The texts of one SQL probe, as a profile stores them.
struct SqlProbeInput {
  std::string dataSource;
  std::string login;
  std::string password;
  std::string statement;
  std::string responseThreshold;    // milliseconds
  std::string completionThreshold;  // milliseconds
  std::string throughputThreshold;  // not used: the probe measures no throughput
  std::string timeout;              // milliseconds
};

// The results of one SQL probe; "NULL" stands for a value not measured.
struct SqlProbeResult {
  std::string status;
  std::string responseTime;    // decimal milliseconds
  std::string completionTime;  // decimal milliseconds
  std::string throughput;      // always "NULL"
  std::string lastUpdate;      // local time "%Y/%m/%d %H:%M:%S"
};

// The response and completion times (milliseconds) reported for a probe that started at
// t0, was connected at t1 and done at t2 (tick counts in milliseconds): a connect of at
// most 10 ms counts 10 ms more, and then an execution of at most 10 ms counts 20 ms more.
struct SqlTimes {
  int64_t response;
  int64_t completion;
};
SqlTimes AdjustSqlTimes(int64_t t0, int64_t t1, int64_t t2);

// How long past the time-out the probe waits for its helper's own answer: the helper's
// clock starts a moment after the probe's, and a statement it cut off at the time-out
// takes a moment to return. Past it the probe answers for a call still connecting or
// running ("NO RESPONSE" or "NO COMPLETION").
inline constexpr std::chrono::milliseconds kSqlProbeAnswerMargin{250};
// How long past the time-out a helper has to end a call the probe has answered for (a
// driver's own give-up at its login time-out, in whole seconds one more than the
// time-out's, may come up to 2 s after it; a statement's cancel returns at once): one
// that has not is ended (SIGKILL), with the connections it holds. So no call outlives
// its time-out plus this grace, whatever its driver and the database do.
inline constexpr std::chrono::milliseconds kSqlProbeGrace{3000};
// How long a call still running at the stop (which cancels its statement at once) has to
// end before its helper is ended. Within the engine's wait for a stopping worker.
inline constexpr std::chrono::milliseconds kSqlProbeStopGrace{500};

class CSqlProbe {
 public:
  // `stop` cancels a running statement (null: nothing can).
  explicit CSqlProbe(StopSignal stop);

  // Runs the probe in a helper (RunSqlCall in sql_helper/call.h says how the helper
  // connects, runs, cancels and judges the call's outcome), which measures the times
  // around its driver calls, so that no figure includes a process start. A call the
  // helper has not answered by the time-out plus kSqlProbeAnswerMargin is "NO RESPONSE"
  // (both times "NULL") when it had not connected by then, else "NO COMPLETION" (with the
  // response time); its helper is handed to the pool, which ends it (SIGKILL) unless it
  // ends the call by the time-out plus kSqlProbeGrace. At the stop, a helper that has not
  // answered within kSqlProbeStopGrace is ended at once. A helper that ends on its own
  // during the call (its driver crashed or aborted, or its memory passed its bound), or
  // sends what the channel refuses (sql_helper/channel.h), makes the probe "SQL ERROR",
  // with the response time when it had connected; the log says why (once while the
  // same fault lasts for the same data source, login and statement, qxlog::OncePerCause).
  // A time-out of 0 or less is "NO RESPONSE" with both times "NULL". Otherwise the
  // helper's status, or the judgement of both times. Nothing of the call stays in this
  // process. A helper that cannot start for a shortage of the engine's (or not before the
  // stop) is no poll of the data source: throws PollNotMade (poll_shortage.h); nothing
  // else is thrown. One that
  // cannot start for a fault of the install (its program missing or not executable,
  // models that end as they start) makes the poll "SQL ERROR", said once while it lasts.
  SqlProbeResult Probe(const SqlProbeInput& input) const;

 private:
  SqlProbeResult ProbeOnce(const SqlProbeInput& input) const;

  StopSignal stop_;
  mutable qxlog::OncePerCause faults_;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_SQL_PROBE_H_
