/*
 * Resets result rows and sends copies of them to the owner window. ExtraRows keeps its rows under
 * a mutex and posts them through ResultPoster while holding it, so they go out in stored order.
 * Once a stop is requested, unforced posts are dropped and just the forced ones still go out.
 */
#include "engine/scheduler/result_rows.h"

namespace engine {

void ResetResultRow(qx::MonitorResultRow& row) {
  const std::string null(qx::kWordNull);
  row.responseTime = null;
  row.completionTime = null;
  row.throughput = null;
  row.statusWord = null;
  row.completionTimeInclude = null;
  row.lastUpdate = null;
  row.profileId = -1;
  row.alarmFlag = 0;
}

ResultPoster::ResultPoster(StopSignal stop) : stop_(std::move(stop)) {}

void ResultPoster::SetOwnerWindow(window::HWND owner) { owner_ = owner; }

void ResultPoster::PostResultRow(const qx::MonitorResultRow& row, bool forced) const {
  if (!forced && IsStopRequested(stop_)) return;
  // Read once, so that the test and the post use the same window even if another thread sets a new
  // one in between.
  window::HWND owner = owner_;
  if (!window::IsWindow(owner)) return;
  // A window that went away since the test frees the copy.
  window::PostMessage(owner, qx::WM_MONITOR_RESULT, 0, window::Payload::Of(row));
}

void ResultPoster::PostSaveState(const std::string& database, const std::string& why) const {
  window::HWND owner = owner_;
  if (!window::IsWindow(owner)) return;
  window::PostMessage(owner, qx::WM_MONITOR_SAVE, 0,
                      window::Payload::Of(qx::ResultSaveState{database, why}));
}

void ExtraRows::AddDisabledRow(const std::string& profileName, const std::string& serviceType,
                               const std::string& target) {
  qx::MonitorResultRow row;
  ResetResultRow(row);
  // Set after the reset, which leaves -1 here.
  row.profileId = 0;
  row.profileName = profileName;
  row.serviceType = serviceType;
  row.target = target;
  row.statusWord = qx::kWordDisabled;
  qx::MutexLock lock(mutex_);
  rows_.push_back(row);
  // Still under the lock, so that a reset on another thread cannot post this row's "NULL" before
  // its "DISABLED".
  poster_.PostResultRow(rows_.back(), false);
}

void ExtraRows::PostAllRows() const {
  qx::MutexLock lock(mutex_);
  for (const qx::MonitorResultRow& row : rows_) poster_.PostResultRow(row, false);
}

void ExtraRows::ResetAndPostRows() {
  qx::MutexLock lock(mutex_);
  for (qx::MonitorResultRow& row : rows_) {
    row.statusWord = qx::kWordNull;
    // Forced, since an unforced post would be dropped while the stop is requested.
    poster_.PostResultRow(row, true);
  }
}

void ExtraRows::Clear() {
  qx::MutexLock lock(mutex_);
  rows_.clear();
}

std::vector<qx::MonitorResultRow> ExtraRows::Rows() const {
  qx::MutexLock lock(mutex_);
  return rows_;
}

}  // namespace engine
