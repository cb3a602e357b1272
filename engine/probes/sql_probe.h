// CSqlProbe: one probe of an ODBC data source (the "SQL Query" profiles). It connects with
// the profile's login, runs the profile's statement once without fetching a result, and
// disconnects, timing the connect (response) and the whole exchange (completion), judged
// against the profile's thresholds into a status word. It keeps nothing between calls,
// so the workers of one probe set may all run it at once.
#ifndef QX_ENGINE_PROBES_SQL_PROBE_H_
#define QX_ENGINE_PROBES_SQL_PROBE_H_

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

// Calls into a probe at three of its steps, so that a test can make the connect slow or
// start the statement late: `connected` once the connect has returned, before the probe
// takes its time; `beforeStatement` once the statement's watch runs, just before the
// statement goes to the driver (both on the probe's thread); `cancelled` after each cancel
// the watch has sent (on the watch's thread, which a probe whose statement has ended does
// not wait for). Empty ones are skipped.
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
  // The time-out bounds the connect (asked of the driver as its login time-out, in whole
  // seconds; the connect runs on a thread of its own, which the probe leaves at the
  // time-out, or half a second after the stop, whatever the driver does) and the
  // statement (cancelled when the
  // time-out has passed or the stop is set, and again at growing intervals until it
  // returns, however late it started). Outcomes: a refused connect "SQL ERROR" with both
  // times "NULL"; a connect without an answer by the time-out or the stop, a refusal after
  // the time-out, a connect that failed without an error, or a time-out of 0 or less, "NO
  // RESPONSE" with both "NULL"; a data source whose earlier connect was left and has still
  // no answer, "NO RESPONSE" at once without a connect; a connect that ended after the
  // time-out "NO RESPONSE" with the response time, and no statement run; a failing
  // statement "SQL ERROR" with the response time; a statement cut off by the probe (a
  // diagnostic that says cancelled or timed out, or none, after the time-out or a cancel of
  // the probe's own) "NO COMPLETION" with the response time, while one cancelled by
  // someone else within the time-out is an "SQL ERROR"; otherwise the judgement of both
  // times. A cancel still in the driver when the statement has ended is not waited for: it
  // keeps the connection, which it closes when it returns. Never throws.
  SqlProbeResult Probe(const SqlProbeInput& input) const;

 private:
  SqlProbeResult ProbeOnce(const SqlProbeInput& input) const;

  StopSignal stop_;
  SqlProbeSteps steps_;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_SQL_PROBE_H_
