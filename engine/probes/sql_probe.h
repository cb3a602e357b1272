// CSqlProbe: one probe of an ODBC data source (the "SQL Query" profiles). It connects with
// the profile's login, runs the profile's statement once without fetching a result, and
// disconnects, timing the connect (response) and the whole exchange (completion), judged
// against the profile's thresholds into a status word. It keeps nothing between calls
// but the count of the calls that probes left in drivers, which all probes of the
// process share (under a lock), so the workers of one probe set may all run it at once.
#ifndef QX_ENGINE_PROBES_SQL_PROBE_H_
#define QX_ENGINE_PROBES_SQL_PROBE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/stop_signal.h"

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

// How long a statement still in its driver at the time-out has, after the probe's cancel,
// to end: one that has not ended by then is left in its driver (NO COMPLETION). So a
// probe's call ends by its time-out plus this grace whatever its driver and the database
// do.
inline constexpr std::chrono::milliseconds kSqlProbeGrace{1000};
// How long a call still in its driver at the stop has to end before the probe leaves it.
// Within the engine's wait for a stopping worker.
inline constexpr std::chrono::milliseconds kSqlProbeStopGrace{500};
// The calls (a connect, a statement with its cancel, a close) that probes may have left
// in the drivers of one data source, and of all data sources together, and that have not
// returned yet. While a data source, or the process, holds this many, a probe of it
// answers NO RESPONSE at once without calling its driver. Each holds a thread and a
// connection to the database, and a statement's also a second thread and connection for
// its cancel.
inline constexpr int kSqlCallsLeftPerSource = 4;
inline constexpr int kSqlCallsLeftInAll = 64;

// The calls that probes have left in the drivers of data source `source`, or of all data
// sources, and that have not returned and been freed yet.
int SqlCallsLeftInDrivers(const std::string& source);
int SqlCallsLeftInDrivers();

// Calls into a probe at three of its steps, so that a test can make the connect slow or
// start the statement late: `connected` once the connect has returned, before the probe
// takes its time (on the probe's thread); `beforeStatement` once the statement's watch
// runs, just before the statement goes to the driver (on the thread that calls the
// driver); `cancelled` after each cancel the watch has sent (on the watch's thread, which
// a probe whose statement has ended does not wait for). Empty ones are skipped.
struct SqlProbeSteps {
  std::function<void()> connected;
  std::function<void()> beforeStatement;
  std::function<void()> cancelled;
};

class CSqlProbe {
 public:
  // `stop` cancels a running statement (null: nothing can).
  explicit CSqlProbe(StopSignal stop, SqlProbeSteps steps = {});

  // Runs the probe. The data source, login and password go to the driver manager as
  // separate values, so no character in them can add to the connection's attributes.
  // Every call into the driver runs on a thread of the probe's, which the probe leaves
  // when the call has not returned in time, whatever the driver does (no thread is
  // killed): the connect at the time-out (asked of the driver as its login time-out too,
  // in whole seconds), the statement at the time-out plus kSqlProbeGrace (cancelled at
  // the time-out, and again at doubling intervals from 200 ms up to a minute until it
  // returns, however late it started), either of them kSqlProbeStopGrace after the stop
  // (which cancels the statement at once). A call so left keeps its handles until its
  // driver returns, then closes and frees them; until then it counts against its data
  // source (kSqlCallsLeftPerSource, kSqlCallsLeftInAll). Outcomes: a refused connect
  // "SQL ERROR" with both times "NULL"; a connect without an answer by the time-out or
  // the stop, a refusal after the time-out, a connect that failed without an error, a
  // time-out of 0 or less, or a data source (or process) at its bound of calls left in
  // drivers, "NO RESPONSE" with both "NULL"; a connect that ended after the time-out "NO
  // RESPONSE" with the response time, and no statement run; a failing statement "SQL
  // ERROR" with the response time; a statement cut off by the probe (a diagnostic that
  // says cancelled or timed out, or none, after the time-out or a cancel of the probe's
  // own) or left in its driver, "NO COMPLETION" with the response time, while one
  // cancelled by someone else within the time-out is an "SQL ERROR"; otherwise the
  // judgement of both times. A cancel still in the driver when the statement has ended is
  // not waited for: it keeps the connection, which it closes when it returns. Never
  // throws.
  SqlProbeResult Probe(const SqlProbeInput& input) const;

 private:
  SqlProbeResult ProbeOnce(const SqlProbeInput& input) const;

  StopSignal stop_;
  SqlProbeSteps steps_;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_SQL_PROBE_H_
