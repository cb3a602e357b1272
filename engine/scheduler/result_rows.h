// Result rows on their way to the owner window: the reset of a row, the poster that
// hands owned copies of rows to the window, and the extra rows of disabled profiles.
// ResultPoster may be used from any thread; ExtraRows is locked inside.
#ifndef QX_ENGINE_SCHEDULER_RESULT_ROWS_H_
#define QX_ENGINE_SCHEDULER_RESULT_ROWS_H_

#include <atomic>
#include <string>
#include <vector>

#include "common/monitor_result_row.h"
#include "common/mutex.h"
#include "engine/stop_signal.h"
#include "platform/window/window.h"

namespace engine {

// Sets the measurements, status and time to "NULL", the profile number to -1 and the
// alarm flag to 0; service type, profile name and target stay.
void ResetResultRow(qx::MonitorResultRow& row);

// Posts WM_MONITOR_RESULT with a copy of a row (and WM_MONITOR_SAVE) to the owner window;
// the window's sink owns the copy, and a copy that cannot be delivered is freed.
class ResultPoster {
 public:
  // `stop` is the engine's stop signal: while it is set only forced posts go out.
  explicit ResultPoster(StopSignal stop);

  // The window that receives rows; 0 stops all posting.
  void SetOwnerWindow(window::HWND owner);

  // Posts a copy of `row` unless the stop is requested (and `forced` is false) or no
  // live owner window is set; then no copy is made.
  void PostResultRow(const qx::MonitorResultRow& row, bool forced) const;
  // Posts WM_MONITOR_SAVE: the results cannot be saved to `database` (`why`), or are saved
  // again (`why` empty). Also while the stop is requested: the stop's last writes count.
  void PostSaveState(const std::string& database, const std::string& why) const;

 private:
  StopSignal stop_;
  std::atomic<window::HWND> owner_{0};
};

// The rows of disabled profiles, which have no worker: added and posted by the profile
// loader, reset and posted again when monitoring stops.
class ExtraRows {
 public:
  explicit ExtraRows(const ResultPoster& poster) : poster_(poster) {}

  // Appends a "DISABLED" row (profile number 0, every other text "NULL") and posts it.
  void AddDisabledRow(const std::string& profileName, const std::string& serviceType,
                      const std::string& target);
  // Posts every row, in order, unless the stop is requested.
  void PostAllRows() const;
  // Sets every row's status to "NULL" and posts each, even while the stop is requested.
  void ResetAndPostRows();
  void Clear();
  std::vector<qx::MonitorResultRow> Rows() const;

 private:
  const ResultPoster& poster_;
  mutable qx::Mutex mutex_;
  std::vector<qx::MonitorResultRow> rows_ QX_GUARDED_BY(mutex_);
};

}  // namespace engine

#endif  // QX_ENGINE_SCHEDULER_RESULT_ROWS_H_
