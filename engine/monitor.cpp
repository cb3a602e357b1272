/*
 * Turns the console's calls into work for two members: one-shot tests go to the probe set, while
 * starting, stopping, owner window and alarm calls go to the polling engine. Each call first
 * checks its output pointers and returns E_POINTER before anything runs, because the layers below
 * write through them unchecked. The HRESULT tells only whether the call was carried out; what a
 * test found is in the output texts and *result. One-shot tests pass through OneShot, which turns
 * a test that could not be made into E_FAIL.
 */
#include "engine/monitor.h"

#include "engine/host_folder.h"
#include "engine/probes/poll_shortage.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace engine {
namespace {

// Runs a one-shot test: E_FAIL, logged, when the engine could not make it for want of its
// own resources (it says nothing of the peer then).
template <class Test>
com::HRESULT OneShot(Test test) {
  // The test runs here, before OneShot returns, so the callers' lambdas can capture their
  // arguments and locals by reference. Only PollNotMade is caught; any other exception passes on
  // to the caller of the method.
  try {
    test();
    return com::S_OK;
  } catch (const PollNotMade& error) {
    qxlog::Error(std::string("a test not made: ") + error.what());
    // The exception came before the lambda's assignment, so *result still holds what the caller
    // put there and must not be read as an answer.
    return com::E_FAIL;
  }
}

}  // namespace

// The probe set gets no stop signal, and StopMonitor acts on engine_ alone, so stopping the engine
// does not cut a one-shot test short. The host folder is set here, before any web test can be run
// through this object.
CMonitor::CMonitor() : probes_(nullptr, WebProbeUse::kTest) { SetHostFolderFromProcess(); }

com::HRESULT CMonitor::HTTPMonitor(const std::string& name, const std::string& url,
                                   const std::string& timeout, const std::string& rtt,
                                   const std::string& ctt, const std::string& throughput_threshold,
                                   int32_t includes, int32_t delete_file_after_monitor,
                                   std::string* status, std::string* rt, std::string* ct,
                                   std::string* throughput, std::string* includes_completion_time,
                                   std::string* last_update_time, int32_t* result) {
  // All seven outputs are required, even those the caller has no use for.
  if (!status || !rt || !ct || !throughput || !includes_completion_time || !last_update_time ||
      !result) {
    return com::E_POINTER;
  }
  return OneShot([&] {
    *result = probes_.RunHttpMonitor(name, url, timeout, rtt, ctt, throughput_threshold, includes,
                                     delete_file_after_monitor, status, rt, ct, throughput,
                                     includes_completion_time, last_update_time);
  });
}

// Time-out and threshold travel as text down to the probe; nothing is parsed or range-checked at
// this level.
com::HRESULT CMonitor::Ping(const std::string& host, const std::string& timeout,
                            const std::string& response_time_threshold, std::string* status,
                            std::string* response_time, std::string* last_update_time,
                            int32_t* result) {
  if (!status || !response_time || !last_update_time || !result) return com::E_POINTER;
  return OneShot([&] {
    *result = probes_.RunPing(host, timeout, response_time_threshold, status, response_time,
                              last_update_time);
  });
}

// A port that does not answer is a finding, not a failure: a refused connect returns S_OK with
// *result 1, the status "NO RESPONSE" and the response time "NULL". A port number out of range,
// such as 65536, ends the same way.
com::HRESULT CMonitor::PortScan(const std::string& ip_or_host, const std::string& port,
                                const std::string& timeout,
                                const std::string& response_time_threshold, std::string* status,
                                std::string* response_time, std::string* last_update_time,
                                int32_t* result) {
  if (!status || !response_time || !last_update_time || !result) return com::E_POINTER;
  return OneShot([&] {
    *result = probes_.RunPortScan(ip_or_host, port, timeout, response_time_threshold, status,
                                  response_time, last_update_time);
  });
}

// Not wrapped in OneShot, since no single test is made here. The engine's own answer goes to
// *result, and S_OK says nothing about whether monitoring began.
com::HRESULT CMonitor::StartMonitor(int32_t alert_by_sound, int32_t* result) {
  if (!result) return com::E_POINTER;
  *result = engine_.StartMonitoring(alert_by_sound);
  return com::S_OK;
}

// In the probe set rtt and ctt become the response and completion thresholds, and rt and ct
// receive the measured response and completion times.
com::HRESULT CMonitor::QuerySQL(const std::string& dsn, const std::string& login,
                                const std::string& pwd, const std::string& sql,
                                const std::string& rtt, const std::string& ctt,
                                const std::string& throughput_threshold, const std::string& timeout,
                                std::string* status, std::string* rt, std::string* ct,
                                std::string* throughput, std::string* last_update_time,
                                int32_t* result) {
  if (!status || !rt || !ct || !throughput || !last_update_time || !result) {
    return com::E_POINTER;
  }
  return OneShot([&] {
    *result = probes_.RunQuerySql(dsn, login, pwd, sql, rtt, ctt, throughput_threshold, timeout,
                                  status, rt, ct, throughput, last_update_time);
  });
}

// Here *result is a text, the status of the search, where the other tests give a number.
com::HRESULT CMonitor::NTEventLog(const std::string& server, const std::string& log_type,
                                  const std::string& source_name, const std::string& event_id,
                                  const std::string& event_type, std::string* last_update_time,
                                  std::string* result) {
  if (!last_update_time || !result) return com::E_POINTER;
  // A one-shot test asks whether the logs hold a matching event at all: it searches each
  // log whole. Only the engine's polls look for events newer than their last find.
  EventLogMark whole_log(0);
  return OneShot([&] {
    *result = probes_.RunNtEventLog(server, log_type, source_name, event_id, event_type,
                                    last_update_time, whole_log);
  });
}

// *result tells whether the probe found the service; its state is in *status.
com::HRESULT CMonitor::QueryNTService(const std::string& server, const std::string& service_name,
                                      std::string* status, std::string* last_update_time,
                                      int32_t* result) {
  if (!status || !last_update_time || !result) return com::E_POINTER;
  return OneShot(
      [&] { *result = probes_.RunQueryNtService(server, service_name, status, last_update_time); });
}

// On a host that cannot measure, this still returns S_OK, with *result 0 and the utilization
// "NULL".
com::HRESULT CMonitor::CpuUsage(const std::string& server, std::string* utilization,
                                std::string* last_update_time, int32_t* result) {
  if (!utilization || !last_update_time || !result) return com::E_POINTER;
  return OneShot([&] { *result = probes_.RunCpuUsage(server, utilization, last_update_time); });
}

com::HRESULT CMonitor::MemoryUsage(const std::string& server, std::string* utilization,
                                   std::string* last_update_time, int32_t* result) {
  if (!utilization || !last_update_time || !result) return com::E_POINTER;
  return OneShot([&] { *result = probes_.RunMemoryUsage(server, utilization, last_update_time); });
}

// Polling is stopped before the results are cleared; in the other order a poll ending between the
// two steps could store a result again. A failed clear does not fail the call, so a caller who
// cares has to compare *result with 1.
com::HRESULT CMonitor::StopMonitor(int32_t* result) {
  if (!result) return com::E_POINTER;
  engine_.StopMonitoring();
  // The engine has stopped whatever this answers; 1 says that the latest results are gone.
  try {
    *result = engine_.ClearPollResults();
    // A refusal can come back as a value, which is passed on as it is, or as a com::Error, which
    // is turned into 0 below. Both are logged.
    if (*result != 1) {
      qxlog::Error(
          "latest poll results not deleted: the results object cannot be created or refused the "
          "delete");
    }
  } catch (const com::Error& error) {
    qxlog::Error("latest poll results not deleted: " + error.description());
    *result = 0;
  }
  return com::S_OK;
}

// Any handle is accepted, 0 included, and *result is 1 each time.
com::HRESULT CMonitor::SetOwner(window::HWND owner, int32_t* result) {
  if (!result) return com::E_POINTER;
  engine_.SetOwnerWindow(owner);
  *result = 1;
  return com::S_OK;
}

// The engine answers 0 when it has no such alarm to acknowledge, as for every index while it is
// idle.
com::HRESULT CMonitor::Acked(int32_t index, int32_t* result) {
  if (!result) return com::E_POINTER;
  *result = engine_.AcknowledgeAlarm(index);
  return com::S_OK;
}

// Any other interface gets S_FALSE, ISupportErrorInfo itself among them.
com::HRESULT CMonitor::InterfaceSupportsErrorInfo(const com::IID& iid) {
  return iid == qx::IMonitor::kIid ? com::S_OK : com::S_FALSE;
}

}  // namespace engine
