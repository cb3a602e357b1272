#include "engine/scheduler/poll_workers.h"

#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/codes.h"
#include "engine/data_proxies.h"
#include "engine/probes/event_log_probe.h"
#include "engine/probes/perf_counter_probe.h"
#include "engine/probes/poll_shortage.h"
#include "engine/probes/web_transfer.h"
#include "engine/status_judge.h"
#include "engine/text_convert.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace engine {
namespace {

using qx::EqualsNoCase;

const std::string kNull(qx::kWordNull);

std::string OrNull(std::string text) { return text.empty() ? kNull : std::move(text); }

// The clients of a worker, made and used on its thread only. None of them keeps a
// database connection: the run's writer writes the rows.
struct WorkerClients {
  explicit WorkerClients(const ServicePorts& ports) : servicePorts(ports) {}
  CAlertProxy alert;
  CSystemUtilProxy util;
  const ServicePorts& servicePorts;  // TCP-port profiles look their port up here
  EventLogMark eventLogMark;         // event-log profiles: the newest event reported
};

// `slot` when the record has it, else -1.
template <class Record>
int32_t SlotWithin(int32_t slot) {
  return slot >= 0 && slot < Record::kSlots ? slot : -1;
}

// The five polls. Each probes the record's target, fills its row and answers the alert
// slot of the row's status (-1: none).

int32_t Poll(HttpProfileRecord& r, CProbeSet& probes, WorkerClients& clients) {
  std::string status, response, completion, throughput, include, update;
  const std::string& type = r.serviceType;
  if (EqualsNoCase(type, qx::kServiceHttp) || EqualsNoCase(type, qx::kServiceHttps)) {
    const char* scheme = EqualsNoCase(type, qx::kServiceHttp) ? "http://" : "https://";
    probes.RunHttpMonitor(r.profileName, scheme + r.target, r.timeout, r.responseThreshold,
                          r.completionThreshold, r.throughputThreshold, /*includes=*/0,
                          /*delete_file_after_monitor=*/1, &status, &response, &completion,
                          &throughput, &include, &update);
  } else if (EqualsNoCase(type, qx::kServicePing)) {
    probes.RunPing(r.target, r.timeout, r.responseThreshold, &status, &response, &update);
  } else {
    probes.RunPortScan(r.target, clients.servicePorts.PortOf(type), r.timeout, r.responseThreshold,
                       &status, &response, &update);
  }
  qx::MonitorResultRow& row = r.resultRow;
  row.profileName = r.profileName;
  row.serviceType = r.serviceType;
  row.target = r.target;
  // The slot follows the status as the probe gave it: an empty one raises no alert.
  row.statusWord = status.empty() ? std::string(qx::kWordNoResponse) : status;
  row.responseTime = OrNull(std::move(response));
  row.completionTime = OrNull(std::move(completion));
  row.throughput = OrNull(std::move(throughput));
  row.completionTimeInclude = OrNull(std::move(include));
  row.lastUpdate = std::move(update);
  return SlotWithin<HttpProfileRecord>(AlertSlotOf(qx::StatusCodeOf(status), type));
}

int32_t Poll(SqlProfileRecord& r, CProbeSet& probes, WorkerClients&) {
  std::string status, response, completion, throughput, update;
  probes.RunQuerySql(r.dataSource, r.sqlLogin, r.sqlPassword, r.sqlStatement, r.responseThreshold,
                     r.completionThreshold, r.throughputThreshold, r.timeout, &status, &response,
                     &completion, &throughput, &update);
  qx::MonitorResultRow& row = r.resultRow;
  row.profileName = r.profileName;
  row.serviceType = r.serviceType;
  row.target = r.dataSource;
  row.statusWord = status;
  row.responseTime = std::move(response);
  row.completionTime = std::move(completion);
  row.throughput = std::move(throughput);
  row.completionTimeInclude = kNull;
  row.lastUpdate = std::move(update);
  return SlotWithin<SqlProfileRecord>(AlertSlotOf(qx::StatusCodeOf(status), r.serviceType));
}

// The row of a probe that measures no time: status and time only.
void FillStatusRow(qx::MonitorResultRow& row, const std::string& name, const std::string& type,
                   const std::string& target, std::string status, std::string update) {
  row.profileName = name;
  row.serviceType = type;
  row.target = target;
  row.statusWord = std::move(status);
  row.responseTime = kNull;
  row.completionTime = kNull;
  row.throughput = kNull;
  row.completionTimeInclude = kNull;
  row.lastUpdate = std::move(update);
}

int32_t Poll(EventLogProfileRecord& r, CProbeSet& probes, WorkerClients& clients) {
  std::string update;
  std::string status = probes.RunNtEventLog(r.server, r.logType, r.sourceName, r.eventId,
                                            r.eventType, &update, clients.eventLogMark);
  // Only a new event alerts; a log that cannot be read shows in the row alone.
  int32_t slot = status == qx::kWordAlert ? 0 : -1;
  FillStatusRow(r.resultRow, r.profileName, r.serviceType, r.server, std::move(status),
                std::move(update));
  return slot;
}

int32_t Poll(ServiceProfileRecord& r, CProbeSet& probes, WorkerClients&) {
  std::string status, update;
  probes.RunQueryNtService(r.server, r.ntServiceName, &status, &update);
  int32_t slot =
      SlotWithin<ServiceProfileRecord>(AlertSlotOf(qx::StatusCodeOf(status), r.serviceType));
  FillStatusRow(r.resultRow, r.profileName, r.serviceType, r.server, std::move(status),
                std::move(update));
  return slot;
}

int32_t Poll(UtilizationProfileRecord& r, CProbeSet& probes, WorkerClients& clients) {
  std::string utilization, update;
  int32_t sampled = EqualsNoCase(r.serviceType, qx::kServiceCpu)
                        ? probes.RunCpuUsage(r.server, &utilization, &update, &clients.util)
                        : probes.RunMemoryUsage(r.server, &utilization, &update, &clients.util);
  std::string status(JudgeUtilization(r.serviceType, clients.util.CanMeasure(), sampled,
                                      utilization, r.utilizationThreshold));
  int32_t slot =
      SlotWithin<UtilizationProfileRecord>(AlertSlotOf(qx::StatusCodeOf(status), r.serviceType));
  FillStatusRow(r.resultRow, r.profileName, r.serviceType, r.server, std::move(status),
                std::move(update));
  r.resultRow.responseTime = OrNull(std::move(utilization));
  return slot;
}

// The descriptors a poll of a record holds at most at once: a socket for a TCP port or
// ping, the folder, page, object file and socket of a web page (and, while its host's
// name is looked up, the look-up thread's pair and its name-server socket), the helper's
// channel and its start for SQL, a journal's files, the bus of a service manager, a
// counter's file or agent socket.
size_t DescriptorsOf(const HttpProfileRecord& r) {
  const bool http = EqualsNoCase(r.serviceType, qx::kServiceHttp);
  if (!http && !EqualsNoCase(r.serviceType, qx::kServiceHttps)) return 1;
  return UrlHostIsName((http ? "http://" : "https://") + r.target) ? 7 : 4;
}
size_t DescriptorsOf(const SqlProfileRecord&) { return 3; }
size_t DescriptorsOf(const EventLogProfileRecord&) { return 8; }
size_t DescriptorsOf(const ServiceProfileRecord&) { return 2; }
size_t DescriptorsOf(const UtilizationProfileRecord&) { return 1; }

// Whether the poll log keeps the polls of a record.
int32_t CollectFlag(const HttpProfileRecord& r) { return r.collectData; }
int32_t CollectFlag(const SqlProfileRecord& r) { return r.collectData; }
int32_t CollectFlag(const EventLogProfileRecord&) { return 0; }
int32_t CollectFlag(const ServiceProfileRecord&) { return 0; }
int32_t CollectFlag(const UtilizationProfileRecord& r) { return r.collectData; }

// Whether a record is polled at all: a disk-utilization record only shows its row.
template <class Record>
bool IsPolled(const Record&) {
  return true;
}
bool IsPolled(const UtilizationProfileRecord& r) {
  return EqualsNoCase(r.serviceType, qx::kServiceCpu) ||
         EqualsNoCase(r.serviceType, qx::kServiceMemory);
}

// One worker: its record, its clients and its loop.
template <class Record>
class Worker {
 public:
  Worker(std::shared_ptr<MonitorRun> run, Record& record)
      : run_(std::move(run)),
        record_(record),
        row_(record.resultRow),
        descriptors_(DescriptorsOf(record)),
        clients_(run_->servicePorts) {}

  void Run() {
    run_->poster.PostResultRow(row_, false);  // shows "MONITORING ..."
    if (!IsPolled(record_)) return;
    while (!run_->IsStopRequested()) {
      // A poll whose rows the writer could not take in time waits before it starts.
      if (!run_->writer.AwaitRoom(
              [this](std::chrono::milliseconds wait) { return !run_->stopEvent->Wait(wait); }))
        break;
      if (!PollOnce()) break;
      if (!Sleep()) break;
    }
    // The stop resets the row once more and posts it; nothing is posted from here.
    ResetRowAtStop(row_);
    run_->poster.PostResultRow(row_, false);
  }

 private:
  // Probes, alerts, logs and posts once; false when the stop came during the probe.
  // A poll that fails unexpectedly is logged and the worker polls again later. A poll
  // the engine could not make changes nothing of the profile: its row, status and alarm
  // stay as the last poll left them, nothing is logged of it in the poll log, and it is
  // counted in the run's shortages.
  bool PollOnce() {
    try {
      int32_t slot = -1;
      try {
        DescriptorBudget::Ticket descriptors = run_->descriptors.Take(descriptors_);
        slot = Poll(record_, run_->probes, clients_);
      } catch (const PollNotMade& shortage) {
        if (!run_->IsStopRequested()) run_->shortages.NotMade(shortage.what());
        return !run_->IsStopRequested();
      }
      run_->shortages.Flush();
      if (run_->IsStopRequested()) return false;
      const bool alerted = slot >= 0 && Alert(slot);
      // An alert that went out is logged also when the stop came meanwhile. The writer
      // shows the row once it has written it.
      if (SavePollData(alerted, !run_->IsStopRequested()) == 1) {
        alarmUnsaved_ = false;
      } else {
        run_->poster.PostResultRow(row_, false);
      }
    } catch (const std::exception& error) {
      qxlog::Error("poll of profile \"" + record_.profileName + "\" failed: " + error.what());
    }
    return true;
  }

  // Sends the slot's alert unless an earlier alert of the profile waits for its
  // acknowledgement; sets the row's alarm flag to whether an alert is standing. True
  // when an alert went out.
  bool Alert(int32_t slot) {
    int32_t seen = row_.alarmFlag.load();
    if (seen != 0) {
      // An alert not handed to the writer yet is not known to the database; what it
      // holds says nothing about this alert's acknowledgement.
      if (alarmUnsaved_) return false;
      // The writer first writes what this profile's earlier polls queued.
      int32_t pending = run_->writer.IsAlarmPending(row_.profileId);
      // An acknowledgement by the owner since `seen` was read stands.
      row_.alarmFlag.compare_exchange_strong(seen, pending);
      if (row_.alarmFlag.load() != 0) return false;
    }
    AlertSlot& s = record_.alertSlots[slot];
    s.body = ComposeAlertBody(record_);
    s.shortText = ComposeAlertSummary(record_);
    s.message =
        "Quolvanix Alert  Service Name: " + record_.profileName + " Status: " + row_.statusWord;
    if (DispatchAlert(s, clients_.alert, clients_.util, run_->stop, run_->sound) == 1) {
      row_.alarmFlag.store(1);
      alarmUnsaved_ = true;
      return true;
    }
    row_.alarmFlag.store(0);  // the next poll with a slot tries again
    return false;
  }

  // Hands the poll's rows and the row to the run's writer: the alarm log when
  // `alerted`, and with `results` the poll log (when the profile collects data) and the
  // latest results. 1 when the latest results were handed on, 0 when not (the run has
  // stopped, or `results` is false), -1 on an error (logged).
  int32_t SavePollData(bool alerted, bool results) {
    if (!alerted && !results) return 0;
    try {
      PollRows rows = RowsOfPoll(row_);
      rows.alarmLog = alerted;
      rows.logPoll = results && CollectFlag(record_) != 0;
      rows.latestResults = results;
      // While the database does not hold the last alert, the flag is written as it is.
      rows.alertSent = alarmUnsaved_;
      saveFailing_ = false;
      return run_->writer.Queue(std::move(rows)) && results ? 1 : 0;
    } catch (const com::Error& error) {
      if (!saveFailing_) {
        // One line per series of failures, so that a row that stays unreadable does
        // not fill the log with a line per poll.
        saveFailing_ = true;
        qxlog::Error("poll of profile \"" + record_.profileName +
                     "\" not logged (failures that follow are not logged until a poll is "
                     "logged): " +
                     error.description());
      }
      return -1;
    }
  }

  // Sleeps SleepSteps steps; false when the stop came first.
  bool Sleep() {
    const auto start = std::chrono::steady_clock::now();
    const int64_t steps = SleepSteps(record_.pollPeriod);
    for (int64_t i = 1; i <= steps; ++i) {
      // Steps count from the start, so that waking late never adds up.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(start + i * kSleepStep -
                                                               std::chrono::steady_clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds(0);
      if (run_->stopEvent->Wait(left)) return false;
    }
    return true;
  }

  const std::shared_ptr<MonitorRun> run_;
  Record& record_;
  qx::MonitorResultRow& row_;
  // What each poll takes of the run's descriptors: the record's target, which decides it,
  // stays as loaded.
  const size_t descriptors_;
  WorkerClients clients_;
  // An alert went out and the latest results have not recorded it yet.
  bool alarmUnsaved_ = false;
  bool saveFailing_ = false;
};

// Starts the worker of `record` into `worker`, under run->threadsMutex. False when its
// thread cannot be made (counted in the run's shortages when for want of a thread,
// logged otherwise).
template <class Record>
bool StartWorker(const std::shared_ptr<MonitorRun>& run, Record& record, WorkerThread& worker) {
  run->live.Started();
  try {
    worker.thread =
        qxsync::Thread("worker of profile \"" + record.profileName + "\"", [run, &record] {
          struct Ending {
            LiveWorkers& live;
            ~Ending() { live.Ended(); }
          } ending{run->live};
          Worker<Record>(run, record).Run();
        });
    return true;
  } catch (const std::system_error& error) {
    run->live.Ended();
    if (!IsShortage(error.code().value())) throw;
    run->shortages.NotMade(ShortageCause(error.code().value()));
  } catch (const std::exception& error) {
    run->live.Ended();
    qxlog::Error("profile \"" + record.profileName +
                 "\" is not monitored: its worker cannot be started: " + error.what());
  }
  return false;
}

// Starts the workers of `records`, and lists each in run->workers, in order (one without
// a thread too). Answers the indexes (in run->workers) and records of those that could
// not start for want of a thread.
template <class Record>
void StartWorkers(const std::shared_ptr<MonitorRun>& run, std::vector<Record>& records,
                  std::vector<std::function<bool()>>& retries) {
  for (Record& record : records) {
    qx::MutexLock lock(run->threadsMutex);
    if (run->closed) return;
    run->workers.push_back(WorkerThread{{}, &record.resultRow, record.resultRow});
    const size_t index = run->workers.size() - 1;
    bool started = false;
    try {
      started = StartWorker(run, record, run->workers[index]);
    } catch (const std::system_error& error) {
      qxlog::Error("profile \"" + record.profileName +
                   "\" is not monitored: its worker cannot be started: " + error.what());
      continue;
    }
    if (started) continue;
    // Tried again until it starts: a poll not made each time. The caller holds
    // threadsMutex and has checked that the run is open.
    retries.push_back([run, &record, index] {
      try {
        return StartWorker(run, record, run->workers[index]);
      } catch (const std::system_error&) {
        return false;
      }
    });
  }
}

}  // namespace

void ResetRowAtStop(qx::MonitorResultRow& row) {
  row.responseTime = kNull;
  row.completionTime = kNull;
  row.throughput = kNull;
  row.statusWord = kNull;
  row.completionTimeInclude = kNull;
  row.alarmFlag.store(0);
}

int64_t SleepSteps(std::string_view pollPeriod) {
  int64_t steps = (static_cast<int64_t>(TextToInt(pollPeriod)) + 500) / 1000;
  return (steps < 0 ? 0 : steps) + 1;
}

void StartProfileThreads(const std::shared_ptr<MonitorRun>& run) {
  ProfileRecordArrays& records = run->records;
  std::vector<std::function<bool()>> retries;
  StartWorkers(run, records.http, retries);
  StartWorkers(run, records.sql, retries);
  StartWorkers(run, records.eventLog, retries);
  StartWorkers(run, records.service, retries);
  StartWorkers(run, records.utilization, retries);
  // Workers that found no thread are tried again every step, as their polls would be.
  while (!retries.empty() && !run->stopEvent->Wait(kSleepStep)) {
    qx::MutexLock lock(run->threadsMutex);
    if (run->closed) return;
    std::erase_if(retries, [](const std::function<bool()>& retry) { return retry(); });
  }
}

}  // namespace engine
