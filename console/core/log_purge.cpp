/*
 * Purges a range of days on a worker thread while the user-interface thread shows how far it has
 * come. RunLogPurge refuses a second run, and otherwise makes a CLogPurgeRun, whose thread calls
 * LogPurge::Run. The worker touches no widget: it posts day counts and the final result as queued
 * calls, which the event loop delivers to OnDayDone and OnWorkerEnded. The flag stop_ goes the
 * other way and is read between days. The worker must be joined before the purge's failure is
 * read.
 */
#include "console/core/log_purge.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "console/core/message_box.h"
#include "platform/com/variant.h"

namespace console {
namespace {

// The runs under way, in the order they started.
std::vector<CLogPurgeRun*>& Runs() {
  // No lock guards this list, so it may be used on the user-interface thread only; the worker
  // never touches it.
  static std::vector<CLogPurgeRun*> runs;
  return runs;
}

}  // namespace

std::string DayText(const PurgeDay& day) {
  char text[16];
  // Zero padding gives ten characters for a four-digit year: {2024, 3, 7} becomes "2024/03/07".
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", day.year, day.month, day.day);
  return text;
}

// --- LogPurge ----------------------------------------------------------------------------

namespace {

constexpr int64_t kSecondsPerDay = 24 * 60 * 60;

int64_t SecondOfDay(const std::tm& at) { return at.tm_hour * 3600 + at.tm_min * 60 + at.tm_sec; }

}  // namespace

LogPurge::LogPurge(std::time_t start, std::time_t end, Runner runner,
                   std::function<void(const com::Error&)> show_failure)
    : runner_(std::move(runner)), show_failure_(std::move(show_failure)) {
  // Each calendar day from the one of `start` to the one of `end`, the last only when its
  // time of day reaches the one of `start` (ForEachDay); local days are civil dates, of
  // 24 hours each in this count whatever the clock changes.
  std::tm from{}, to{};
  // The _r form fills the caller's own struct, so the second call cannot overwrite the first
  // result.
  localtime_r(&start, &from);
  localtime_r(&end, &to);
  const std::optional<com::Date> first =
      com::Date::FromParts(from.tm_year + 1900, from.tm_mon + 1, from.tm_mday);
  const std::optional<com::Date> last =
      com::Date::FromParts(to.tm_year + 1900, to.tm_mon + 1, to.tm_mday);
  // Leaving here keeps days_ at 0, so the runner's loop has no day to purge.
  if (!first || !last || start > end) return;
  first_ = *first;
  // From 1 March 10:00 to 3 March 09:00 the dates differ by 2 and the end's time of day is short,
  // so 1 and 2 March count; an end at 10:00 adds the 3rd.
  const int64_t days = (last->seconds() - first->seconds()) / kSecondsPerDay +
                       (SecondOfDay(to) >= SecondOfDay(from) ? 1 : 0);
  days_ = static_cast<int>(std::max<int64_t>(days, 0));
}

PurgeDay LogPurge::day(int index) const {
  // Going through seconds carries over month ends: with 30 January as the first day, index 2 gives
  // 1 February. The index is not checked here.
  const com::Date::Parts parts =
      com::Date::FromSeconds(first_.seconds() + index * kSecondsPerDay).ToParts();
  return {parts.year, parts.month, parts.day};
}

int LogPurge::IndexOf(const std::string& found, int index) const {
  const std::optional<com::Date> date = com::Date::Parse(found);
  if (!date) return index;
  // The division drops the time of day: 13:30 on the third day after the first still gives 3.
  const int64_t at = (date->seconds() - first_.seconds()) / kSecondsPerDay;
  // A day at or before `index`, or past the range, falls back to `index`, so the runner's loop
  // never moves backwards or beyond days_.
  return at > index && at < days_ ? static_cast<int>(at) : index;
}

int LogPurge::Run(const Progress& progress, const std::atomic<bool>* stop) {
  // The runner sets failure_ from the worker thread, so other threads may read it only after the
  // join.
  failure_.reset();
  return runner_(*this, progress, stop);
}

void LogPurge::ShowFailure() const {
  // A result of 0 can come without a failure, when the log's object could not be made; nothing is
  // shown then.
  if (failure_ && show_failure_) show_failure_(*failure_);
}

// --- CPurgeProgressDlg -------------------------------------------------------------------

CPurgeProgressDlg::CPurgeProgressDlg(QWidget* parent, const std::string& what, int days)
    : QDialog(parent),
      what_(new QLabel(QString::fromStdString("Purging " + what + "."), this)),
      state_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      days_(days) {
  setWindowTitle(QStringLiteral("Purge"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // A range of 0 to 0 would turn the bar into a busy indicator, hence a maximum of at least 1.
  bar_->setRange(0, std::max(days, 1));
  bar_->setMinimumWidth(360);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(what_);
  layout->addWidget(bar_);
  layout->addWidget(state_);
}

void CPurgeProgressDlg::ShowDone(int done, const PurgeDay* next) {
  // QProgressBar ignores a value outside its range, so the count is capped at the maximum.
  bar_->setValue(std::min(done, bar_->maximum()));
  QString text = QStringLiteral("%1 of %2 days purged").arg(done).arg(days_);
  if (next != nullptr)
    text += QStringLiteral("; now %1").arg(QString::fromStdString(DayText(*next)));
  state_->setText(text + QLatin1Char('.'));
}

QString CPurgeProgressDlg::label() const {
  return what_->text() + QLatin1Char('\n') + state_->text();
}

int CPurgeProgressDlg::done() const { return bar_->value(); }

// The run takes the window away with hide() and delete, which this refusal does not hinder.
void CPurgeProgressDlg::closeEvent(QCloseEvent* event) { event->ignore(); }

// --- CLogPurgeRun ------------------------------------------------------------------------

CLogPurgeRun::CLogPurgeRun(QWidget* page, const std::string& what, std::unique_ptr<LogPurge> purge,
                           std::function<void(int result, const LogPurge& purge)> done)
    : QObject(page),
      purge_(std::move(purge)),
      done_(std::move(done)),
      progress_(new CPurgeProgressDlg(page, what, purge_->days())) {
  Runs().push_back(this);
  progress_->setWindowModality(Qt::WindowModal);
  const PurgeDay first = purge_->days() > 0 ? purge_->day(0) : PurgeDay{};
  progress_->ShowDone(0, purge_->days() > 0 ? &first : nullptr);
  progress_->show();
  // Started last, since the worker uses purge_ and stop_ at once. Its result is posted after the
  // day counts and so arrives after them.
  worker_ = std::thread([this] {
    const int result = purge_->Run(
        [this](int done) {
          QMetaObject::invokeMethod(
              this, [this, done] { OnDayDone(done); }, Qt::QueuedConnection);
        },
        &stop_);
    QMetaObject::invokeMethod(
        this, [this, result] { OnWorkerEnded(result); }, Qt::QueuedConnection);
  });
}

CLogPurgeRun::~CLogPurgeRun() {
  // The join must come first: the worker uses purge_ and stop_, and destroying a joinable
  // std::thread ends the program.
  Stop();
  delete progress_;
}

// Blocks until the day in progress is done. A second call does no harm, which matters because the
// destructor calls it again after OnWorkerEnded.
void CLogPurgeRun::Stop() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  // Calls the worker queued before it ended may still be delivered; ended_ makes them return at
  // once.
  ended_ = true;
  std::erase(Runs(), this);
}

bool CLogPurgeRun::AnyRunning() {
  return std::any_of(Runs().begin(), Runs().end(),
                     [](const CLogPurgeRun* run) { return run->Running(); });
}

// Walks a copy of the list, because Stop erases each run from Runs() itself.
void CLogPurgeRun::StopAll() {
  // Each worker is told first, so that they all stop after their current day at once.
  const std::vector<CLogPurgeRun*> runs = Runs();
  for (CLogPurgeRun* run : runs) run->stop_ = true;
  for (CLogPurgeRun* run : runs) run->Stop();
}

void CLogPurgeRun::OnDayDone(int done) {
  if (ended_) return;
  // The count done is also the index of the next day: after 3 days, day(3) is the fourth. Reading
  // it while the worker runs is fine, as the range does not change after construction.
  const PurgeDay next = done < purge_->days() ? purge_->day(done) : PurgeDay{};
  progress_->ShowDone(done, done < purge_->days() ? &next : nullptr);
}

void CLogPurgeRun::OnWorkerEnded(int result) {
  if (ended_) return;  // stopped: the program ends
  Stop();              // the worker has ended; this waits for its last instructions
  progress_->hide();
  // By now the run has left Runs(), so AnyRunning no longer counts it.
  done_(result, *purge_);
  emit Finished();
}

CLogPurgeRun* RunLogPurge(QWidget* page, const std::string& what, std::unique_ptr<LogPurge> purge,
                          std::function<void()> then) {
  // A refused purge is destroyed with the parameter, and `then` is not called.
  if (CLogPurgeRun::AnyRunning()) return nullptr;
  auto* run = new CLogPurgeRun(page, what, std::move(purge),
                               [page, then = std::move(then)](int result, const LogPurge& purge) {
                                 if (result == 0) purge.ShowFailure();
                                 if (then) then();
                                 if (result != 0)
                                   ShowBox(page, "Purge successfully!", QMessageBox::Information);
                                 else
                                   ShowBox(page, "Purge failed!", QMessageBox::Critical);
                               });
  // deleteLater is needed because Finished is emitted from inside the run's own method. Connecting
  // after construction is early enough, as the end arrives only through the event loop.
  QObject::connect(run, &CLogPurgeRun::Finished, run, &QObject::deleteLater);
  return run;
}

}  // namespace console
