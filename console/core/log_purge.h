// Purges of the history logs (poll log, alarm log, system log) over a range of calendar
// days, run off the user-interface thread so that the window stays live while a year of
// rows goes.
//
// LogPurge is one purge: made on the user-interface thread by a log client (which turns
// the profile's name into its key there), then run once on a worker thread, which makes
// the log's data object of its own and so its own database connection (a data object
// and its connection belong to the thread that made them). The log class's Purge runs
// once per day that holds rows, oldest day first; the log's FirstDayWithRows finds each
// (a read, however many empty days lie before it), and the empty days count as done.
//
// CLogPurgeRun runs one LogPurge on its worker and shows its progress in CPurgeProgressDlg
// over the page that started it; once the worker has ended it answers the purge's result
// on the user-interface thread. A run stops between two days only when the program ends
// (StopAll). User-interface thread only, apart from LogPurge::Run.
#ifndef QX_CONSOLE_CORE_LOG_PURGE_H_
#define QX_CONSOLE_CORE_LOG_PURGE_H_

#include <QDialog>
#include <QObject>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/com/com_proxy.h"
#include "platform/com/error.h"
#include "platform/com/variant.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace console {

// A calendar day as the log classes take it.
struct PurgeDay {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};

// "YYYY/MM/DD".
std::string DayText(const PurgeDay& day);

class LogPurge {
 public:
  // Purges one day with the worker's object; throws com::Error when the day fails.
  template <class Log>
  using DayCall = std::function<void(Log& log, const PurgeDay& day)>;
  // The log's first day from the day of `from` through the day of `through` ("%Y/%m/%d")
  // that holds rows it purges, as the log's FirstDayWithRows answers it; throws
  // com::Error when the read fails.
  template <class Log>
  using FindCall =
      std::function<std::string(Log& log, const std::string& from, const std::string& through)>;
  // After each day, on the worker: the days done so far.
  using Progress = std::function<void(int done)>;

  // The purge of each calendar day from `start` to `end` (ForEachDay) that holds rows,
  // found by `find`, through objects of the class `prog_id`. When a day fails,
  // `stop_at_failure` ends the purge there (the days before stay purged); otherwise each
  // day stands alone. A day whose search fails is purged all the same. `show_failure`
  // tells the user of the failure that ended a purge, on the user-interface thread.
  template <class Log>
  static std::unique_ptr<LogPurge> Make(std::string prog_id, std::time_t start, std::time_t end,
                                        FindCall<Log> find, DayCall<Log> call, bool stop_at_failure,
                                        std::function<void(const com::Error&)> show_failure);

  // The calendar days of the range, and the one `index` days after the first (index
  // below days()).
  int days() const { return days_; }
  PurgeDay day(int index) const;

  // On one worker thread, once: makes the log's object, purges the days that hold rows in
  // order and releases the object. 1 when every such day was asked for (also when there
  // were none); 0 when the object cannot be made or a day failed with stop_at_failure.
  // `stop`, when given, is read before each day: once true the purge ends there
  // (answering 1). `progress` counts the days passed without rows as done.
  int Run(const Progress& progress = {}, const std::atomic<bool>* stop = nullptr);
  // The failure that ended Run, if any.
  const std::optional<com::Error>& failure() const { return failure_; }
  // Shows failure() as the log's client shows it; nothing when there is none.
  void ShowFailure() const;

 private:
  // Runs the days with a made object: 1, or 0 on a failure that ends the purge.
  using Runner = std::function<int(LogPurge& purge, const Progress&, const std::atomic<bool>*)>;
  // The days that ForEachDay calls for from `start` to `end`, counted rather than walked.
  LogPurge(std::time_t start, std::time_t end, Runner runner,
           std::function<void(const com::Error&)> show_failure);
  // The index of the first day from the one at `index` that holds rows (`find`), days()
  // when none does; `index` itself when the search fails.
  template <class Log>
  int NextDayWithRows(const FindCall<Log>& find, Log& log, int index) const;
  // Of the days from the one at `index` on, the index of `found` ("%Y/%m/%d ..."), or
  // `index` when it names none of them.
  int IndexOf(const std::string& found, int index) const;
  // The day's call, a failure turned into com::Error.
  template <class Log>
  static std::optional<com::Error> TryDay(const DayCall<Log>& call, Log& log, const PurgeDay& day);

  com::Date first_;  // the first day's midnight
  int days_ = 0;
  Runner runner_;
  std::function<void(const com::Error&)> show_failure_;
  std::optional<com::Error> failure_;
};

// The window of a purge under way: what is purged, a bar of the days done and the day
// at work. It cannot be closed by the user; its run closes it.
class CPurgeProgressDlg : public QDialog {
  Q_OBJECT

 public:
  CPurgeProgressDlg(QWidget* parent, const std::string& what, int days);

  // `done` days are purged; `next` (when there is one) is the day at work.
  void ShowDone(int done, const PurgeDay* next);
  QString label() const;
  int done() const;

 protected:
  void reject() override {}  // Escape does not hide a purge under way
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* what_;
  QLabel* state_;
  QProgressBar* bar_;
  int days_;
};

class CLogPurgeRun : public QObject {
  Q_OBJECT

 public:
  // Starts `purge` on a worker; a window-modal CPurgeProgressDlg over `page` shows
  // `what` and the days done. `done` gets the purge's result and the purge, on the
  // user-interface thread, once the worker has ended and the progress window is closed.
  // The run is a child of `page`.
  CLogPurgeRun(QWidget* page, const std::string& what, std::unique_ptr<LogPurge> purge,
               std::function<void(int result, const LogPurge& purge)> done);
  // Stops the purge after its current day and waits for the worker.
  ~CLogPurgeRun() override;

  bool Running() const { return !ended_; }
  CPurgeProgressDlg* progress() const { return progress_; }

  // Whether a run of the program is under way.
  static bool AnyRunning();
  // Every run stops after its current day; returns when their workers have ended. Their
  // `done` is not called. For the program's end.
  static void StopAll();

 signals:
  // After `done` has run.
  void Finished();

 private:
  void OnDayDone(int done);
  void OnWorkerEnded(int result);
  void Stop();

  std::unique_ptr<LogPurge> purge_;
  std::function<void(int, const LogPurge&)> done_;
  CPurgeProgressDlg* progress_;
  std::atomic<bool> stop_{false};
  bool ended_ = false;
  std::thread worker_;
};

// A page's purge: runs `purge` (CLogPurgeRun) unless one is under way (then nullptr).
// At its end the failure that stopped it is shown (LogPurge::ShowFailure), `then` runs
// (the page shows its log anew) and a box over `page` says "Purge successfully!" or
// "Purge failed!"; the run then goes.
CLogPurgeRun* RunLogPurge(QWidget* page, const std::string& what, std::unique_ptr<LogPurge> purge,
                          std::function<void()> then);

// --- Implementation of the templates ---

template <class Log>
std::unique_ptr<LogPurge> LogPurge::Make(std::string prog_id, std::time_t start, std::time_t end,
                                         FindCall<Log> find, DayCall<Log> call,
                                         bool stop_at_failure,
                                         std::function<void(const com::Error&)> show_failure) {
  Runner runner = [prog_id = std::move(prog_id), find = std::move(find), call = std::move(call),
                   stop_at_failure](LogPurge& purge, const Progress& progress,
                                    const std::atomic<bool>* stop) {
    com::ComProxy<Log> log(prog_id);  // this thread's own object, released on it
    if (!log.EnsureCreated()) return 0;
    for (int index = 0; index < purge.days(); ++index) {
      if (stop != nullptr && *stop) break;
      const int next = purge.NextDayWithRows(find, *log.get(), index);
      if (next > index) {  // the days before it hold no rows
        index = next;
        if (progress) progress(index);
        if (index == purge.days()) break;
      }
      std::optional<com::Error> failed = TryDay(call, *log.get(), purge.day(index));
      if (failed && stop_at_failure) {
        purge.failure_ = std::move(failed);
        return 0;
      }
      if (progress) progress(index + 1);
    }
    return 1;
  };
  return std::unique_ptr<LogPurge>(
      new LogPurge(start, end, std::move(runner), std::move(show_failure)));
}

template <class Log>
int LogPurge::NextDayWithRows(const FindCall<Log>& find, Log& log, int index) const {
  try {
    const std::string found = find(log, DayText(day(index)), DayText(day(days() - 1)));
    return found.empty() ? days() : IndexOf(found, index);
  } catch (...) {
    return index;
  }
}

template <class Log>
std::optional<com::Error> LogPurge::TryDay(const DayCall<Log>& call, Log& log,
                                           const PurgeDay& day) {
  try {
    call(log, day);
    return std::nullopt;
  } catch (const com::Error& e) {
    return e;
  } catch (...) {
    return com::Error(com::E_FAIL, "Quolvanix", "The purge of a day failed");
  }
}

}  // namespace console

#endif  // QX_CONSOLE_CORE_LOG_PURGE_H_
