#include "engine/probes/sql_probe.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/codes.h"
#include "engine/probes/poll_shortage.h"
#include "engine/sql_helper/channel.h"
#include "engine/sql_helper/pool.h"
#include "engine/status_judge.h"
#include "engine/text_convert.h"
#include "platform/com/variant.h"
#include "platform/log/log.h"
#include "platform/net/wait.h"

namespace engine {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The faults of the helpers' install, which every SQL profile meets alike.
constexpr char kHelpersSubject[] = "SQL helpers";
qxlog::OncePerCause& InstallFaults() {
  static auto* faults = new qxlog::OncePerCause;  // said by polls until the exit
  return *faults;
}
std::atomic<bool> install_fault_standing{false};  // spares each poll InstallFaults' lock

}  // namespace

SqlTimes AdjustSqlTimes(int64_t t0, int64_t t1, int64_t t2) {
  if (t1 - t0 <= 10) t1 += 10;
  if (t2 - t1 <= 10) t2 += 20;
  return {t1 - t0, t2 - t0};
}

CSqlProbe::CSqlProbe(StopSignal stop) : stop_(std::move(stop)) {}

SqlProbeResult CSqlProbe::Probe(const SqlProbeInput& input) const {
  try {
    return ProbeOnce(input);
  } catch (const PollNotMade&) {
    throw;
  } catch (const std::exception& e) {
    qxlog::Error("SQL probe of data source \"" + input.dataSource + "\" failed: " + e.what());
    const std::string null(qx::kWordNull);
    return {std::string(qx::kWordNoResponse), null, null, null, com::Date::Now().ToText()};
  }
}

SqlProbeResult CSqlProbe::ProbeOnce(const SqlProbeInput& input) const {
  const std::string null(qx::kWordNull);
  SqlProbeResult result{null, null, null, null, null};
  auto finish = [&result](std::string_view status) {
    result.status = status;
    result.lastUpdate = com::Date::Now().ToText();
    return result;
  };
  const int64_t timeout_ms = TextToInt(input.timeout);
  if (timeout_ms <= 0) return finish(qx::kWordNoResponse);
  const std::string where = "SQL probe of data source \"" + input.dataSource + "\": ";
  // The faults of one data source, login and statement are said once while they last.
  const std::string subject = input.dataSource + '\0' + input.login + '\0' + input.statement;
  SqlHelperTake take = TakeSqlHelper(stop_);
  if (!take.helper) {
    if (!take.installFault) {
      throw PollNotMade("the engine cannot start an SQL helper (" + take.why + ")");
    }
    // The install's fault, not the data source's: the poll reads it, as it would a driver
    // that cannot load, and it is said once while it lasts, whichever profile meets it.
    InstallFaults().Fault(kHelpersSubject, "SQL probes: no SQL helper can start: " + take.why);
    install_fault_standing.store(true);
    return finish(qx::kWordSqlError);
  }
  if (install_fault_standing.exchange(false)) {
    InstallFaults().Cleared(kHelpersSubject, "SQL probes: SQL helpers start again");
  }
  std::unique_ptr<SqlHelper> helper = std::move(take.helper);
  // The helper's times start when it reads the call, a moment after this.
  const Clock::time_point sent = Clock::now();
  const Clock::time_point timed_out = sent + milliseconds(timeout_ms + 1);
  const bool written = WriteSqlCall(helper->channel, {input.dataSource, input.login, input.password,
                                                      input.statement, timeout_ms});
  SqlChannelReader reader(helper->channel);
  bool connected = false;
  std::optional<Clock::time_point> stop_seen;
  for (;;) {
    if (!stop_seen && IsStopRequested(stop_)) {
      stop_seen = Clock::now();
      WriteSqlTag(helper->channel, 'X');
    }
    Clock::time_point until = timed_out + kSqlProbeAnswerMargin;
    if (stop_seen) until = std::min(until, *stop_seen + kSqlProbeStopGrace);
    // Until the stop comes, the wait ends at the answer, the stop or the time-out, whichever
    // is first, and the reader takes what has come.
    Clock::time_point wake = until;
    if (written && stop_ != nullptr && !stop_seen) {
      net::WaitForSocket(helper->channel, POLLIN, until, stop_.get());
      wake = Clock::now();
    }
    std::optional<SqlMessage> message =
        written ? reader.Next(wake) : std::optional<SqlMessage>(SqlMessage{});
    if (!message) {
      if (Clock::now() < until) continue;
      const std::string what = connected ? "statement not ended by its time-out"
                                         : "no answer to the connect within the time-out";
      if (stop_seen) {
        EndSqlHelper(std::move(helper));
        faults_.Fault(subject, where + what + " or the stop; its helper was ended");
      } else {
        // The driver may yet end the call itself (its own login time-out, or the cancel):
        // the helper is kept then, instead of a new one started for the next poll.
        DrainSqlHelper(std::move(helper), std::move(reader), timed_out + kSqlProbeGrace);
        faults_.Fault(subject, where + what +
                                   "; its helper is ended unless it ends the call within " +
                                   std::to_string(kSqlProbeGrace.count()) + " ms of it");
      }
      return finish(connected ? qx::kWordNoCompletion : qx::kWordNoResponse);
    }
    if (message->tag == 'C') {
      connected = true;
      result.responseTime = std::to_string(message->responseMs);
      continue;
    }
    if (message->tag != 'A') {
      // The helper ended on its own (or said what no helper says: it is ended).
      const int status = EndSqlHelper(std::move(helper));
      faults_.Fault(
          subject,
          where + (reader.refused().empty()
                       ? "its SQL helper ended during the call: " + DescribeSqlHelperEnd(status)
                       : "its SQL helper sent " + reader.refused() + "; it was ended"));
      return finish(qx::kWordSqlError);
    }
    const SqlAnswer& answer = message->answer;
    if (answer.fault.empty())
      faults_.Cleared(subject, where + "the call is answered again");
    else
      faults_.Fault(subject, where + answer.fault);
    ReturnSqlHelper(std::move(helper), answer);
    if (!answer.status.empty()) {
      result.responseTime = answer.responseMs >= 0 ? std::to_string(answer.responseMs) : null;
      return finish(answer.status);
    }
    const SqlTimes times = AdjustSqlTimes(0, answer.responseMs, answer.completionMs);
    result.responseTime = std::to_string(times.response);
    result.completionTime = std::to_string(times.completion);
    return finish(JudgeTimes(
        TextToFloat(input.timeout) / 1000, TextToFloat(input.responseThreshold) / 1000,
        static_cast<float>(times.response) / 1000, TextToFloat(input.completionThreshold) / 1000,
        static_cast<float>(times.completion) / 1000));
  }
}

}  // namespace engine
