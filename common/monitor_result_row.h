// MonitorResultRow: the latest result of one monitored profile, and WM_MONITOR_RESULT,
// the message that carries an owned copy of a row to the engine's owner window (the
// payload is a MonitorResultRow; the receiver frees it by dropping the message);
// WM_MONITOR_SAVE tells the same window whether the results can be saved. A row
// is a value written by one thread, except `alarmFlag`, which another thread may clear.
#ifndef QX_COMMON_MONITOR_RESULT_ROW_H_
#define QX_COMMON_MONITOR_RESULT_ROW_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "common/codes.h"
#include "platform/window/window.h"

namespace qx {

inline constexpr uint32_t WM_MONITOR_RESULT = window::WM_USER + 200;

// Texts that were not measured hold "NULL"; times are decimal milliseconds.
struct MonitorResultRow {
  MonitorResultRow() = default;
  MonitorResultRow(const MonitorResultRow& other) { *this = other; }
  MonitorResultRow(MonitorResultRow&& other) noexcept { *this = std::move(other); }
  MonitorResultRow& operator=(const MonitorResultRow& other) {
    profileId = other.profileId;
    serviceType = other.serviceType;
    profileName = other.profileName;
    target = other.target;
    responseTime = other.responseTime;
    completionTime = other.completionTime;
    throughput = other.throughput;
    statusWord = other.statusWord;
    completionTimeInclude = other.completionTimeInclude;
    lastUpdate = other.lastUpdate;
    alarmFlag = other.alarmFlag.load(std::memory_order_relaxed);
    return *this;
  }
  MonitorResultRow& operator=(MonitorResultRow&& other) noexcept {
    profileId = other.profileId;
    serviceType = std::move(other.serviceType);
    profileName = std::move(other.profileName);
    target = std::move(other.target);
    responseTime = std::move(other.responseTime);
    completionTime = std::move(other.completionTime);
    throughput = std::move(other.throughput);
    statusWord = std::move(other.statusWord);
    completionTimeInclude = std::move(other.completionTimeInclude);
    lastUpdate = std::move(other.lastUpdate);
    alarmFlag = other.alarmFlag.load(std::memory_order_relaxed);
    return *this;
  }

  // -1 after a reset, 0 in the row of a disabled profile.
  int32_t profileId = -1;
  std::string serviceType;  // the service type name as stored
  std::string profileName;
  std::string target;  // URL without its scheme, host, data source or server polled
  std::string responseTime{kWordNull};  // for CPU and memory the utilization, e.g. "45%"
  std::string completionTime{kWordNull};
  std::string throughput{kWordNull};
  std::string statusWord{kWordNull};
  std::string completionTimeInclude{kWordNull};  // including the page's objects
  std::string lastUpdate{kWordNull};             // local time "%Y/%m/%d %H:%M:%S"
  // 1 while an alert of this profile was sent and is not acknowledged, else 0.
  std::atomic<int32_t> alarmFlag{0};
};

// Posted when the engine's results cannot be saved any more (`why` says why), and when
// they are saved again (`why` empty). Payload: ResultSaveState. The results meanwhile
// are kept by the engine and written once the database takes them.
inline constexpr uint32_t WM_MONITOR_SAVE = window::WM_USER + 203;

struct ResultSaveState {
  std::string database;  // the database file's path
  std::string why;
};

}  // namespace qx

#endif  // QX_COMMON_MONITOR_RESULT_ROW_H_
