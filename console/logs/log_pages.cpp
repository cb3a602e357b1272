/*
 * Fills the alert and system log pages and lets the user export the shown rows as CSV or purge the
 * log for the picked dates. CLogPage holds the shared controls; a page hands it a list through
 * PlaceList, and the export reads that list's model. The system page reads on the user-interface
 * thread in one go. The alert page reads day by day on a worker thread: RefreshAlarmLog makes a
 * Read, ReadDays posts the cells of each day back, OnDayRead appends them and OnReadDone finishes.
 * A newer refresh replaces run_, and messages of an older Read are then ignored.
 */
#include "console/logs/log_pages.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "common/codes.h"
#include "common/csv_text.h"
#include "console/core/calendar_days.h"
#include "console/core/console_globals.h"
#include "console/core/data_list_ctrl.h"
#include "console/core/data_util.h"
#include "console/core/log_purge.h"
#include "console/core/message_box.h"
#include "console/core/server_client.h"
#include "console/logs/log_dates.h"

namespace console {
namespace {

constexpr int kListId = 1026;
constexpr char kSelectProfile[] = "Please select profile.";
// The CSV headers are texts of their own, not built from the column titles: a column added,
// removed or moved in the tables below needs the same change here.
constexpr char kAlertHeader[] =
    "Alert Time,Service,Status,Response Time,Completion Time,Throughput";
constexpr char kSystemHeader[] = "Date & Time,Event";

// The values index kAlertColumns and the cells of a row, so both must keep one order. The last
// three titles are also compared with the metric names in the data; rewording one would leave its
// column empty.
enum AlertColumn { kAlertTime = 0, kProfile, kStatus, kResponse, kCompletion, kThroughput };
struct ColumnSpec {
  const char* title;
  int width;
};
constexpr ColumnSpec kAlertColumns[] = {{"Alert Time", 120},      {"Profile", 130},
                                        {"Status", 100},          {"Response Time", 120},
                                        {"Completion Time", 120}, {"Throughput", 120}};
constexpr ColumnSpec kSystemColumns[] = {{"Date & Time", 180}, {"Event", 500}};

QString Text(const std::string& text) { return QString::fromStdString(text); }

// One text for each distinct value: the rows of a large list share the names and words
// they repeat.
class SharedTexts {
 public:
  // The reference stays valid while more texts are added, since an unordered_map does not move its
  // elements. Copies of the returned QString share one buffer.
  const QString& Of(const std::string& text) {
    auto [at, added] = texts_.try_emplace(text);
    if (added) at->second = Text(text);
    return at->second;
  }

 private:
  std::unordered_map<std::string, QString> texts_;
};

// The alert groups of a day (a time and a profile), numbered in their order.
struct DayGroups {
  // The line break keeps the two parts apart: without it, "1" with "23" and "12" with "3" would
  // give the same key.
  static std::string Key(const std::string& time, const std::string& number) {
    return time + '\n' + number;
  }
  std::unordered_map<std::string, int> number_of_key;
  int count = 0;
};

// Throws com::Error when the recordset cannot be walked.
DayGroups GroupsOfDay(const qx::RecordsetPtr& groups) {
  DayGroups day;
  for (groups->MoveFirst(); !groups->IsEof(); groups->MoveNext()) {
    const std::string key = DayGroups::Key(GetFieldByPath(groups, "ALTIME", false),
                                           GetFieldByPath(groups, "SVRFNBR", false));
    // A key seen before keeps its first number and does not raise the count: the keys A, B, A give
    // A 0, B 1 and a count of 2.
    if (day.number_of_key.try_emplace(key, day.count).second) ++day.count;
  }
  return day;
}

// The list rows of one day, their cells row after row: one row per alert, that is per
// group with detail rows, in the reverse of the group order. A row takes its time,
// profile and status from the group's first detail row and each shown metric's value
// from the group's last detail row of that metric. Throws com::Error when the recordset
// cannot be walked.
std::vector<QString> AlertRowsOfDay(const qx::RecordsetPtr& detail, DayGroups groups) {
  constexpr int kColumns = std::size(kAlertColumns);
  const int group_count = groups.count;
  // The group of each detail row (-1: none), and the alerts' rows counted from the last
  // group back.
  std::vector<int> group_of_detail;
  std::vector<int> row_of_group(group_count, -1);
  // The first walk only finds each detail row's group and marks the groups that have rows; the
  // table can then be allocated once at its final size. ReadDays asks for the groups by date alone
  // but for the detail rows by profile too, so groups without a detail row are to be expected
  // here.
  for (detail->MoveFirst(); !detail->IsEof(); detail->MoveNext()) {
    auto found = groups.number_of_key.find(DayGroups::Key(
        GetFieldByPath(detail, "ALTIME", false), GetFieldByPath(detail, "SVRFNBR", false)));
    const int group = found == groups.number_of_key.end() ? -1 : found->second;
    group_of_detail.push_back(group);
    if (group >= 0) row_of_group[group] = 0;
  }
  // The key map is no longer needed; it is freed before the cells are allocated.
  groups = {};
  // Example: of three groups, 0 and 2 have detail rows, so row_of_group is {0, -1, 0}. Counting
  // from the back gives group 2 the number 1 and group 0 the number 2, that is rows 0 and 1 of the
  // table; group 1 gets none.
  int rows = 0;
  for (int group = group_count - 1; group >= 0; --group)
    if (row_of_group[group] == 0) row_of_group[group] = ++rows;  // 1-based until used
  std::vector<QString> cells(static_cast<size_t>(rows) * kColumns);
  std::vector<bool> started(rows, false);
  SharedTexts shared;
  size_t index = 0;
  // The index moves in step with the recordset, so this second walk must meet the rows in the same
  // order as the first.
  for (detail->MoveFirst(); !detail->IsEof(); detail->MoveNext(), ++index) {
    const int group = group_of_detail[index];
    if (group < 0) continue;
    const int row = row_of_group[group] - 1;
    QString* cell = &cells[static_cast<size_t>(row) * kColumns];
    if (!started[row]) {
      started[row] = true;
      cell[kAlertTime] = Text(GetFieldByPath(detail, "ALTIME", false));
      cell[kProfile] = shared.Of(GetFieldByPath(detail, "SVNAME", false));
      cell[kStatus] = shared.Of(GetFieldByPath(detail, "SSDESC", false));
    }
    const std::string metric = GetFieldByPath(detail, "MTDESC", false);
    // A later row of the same metric overwrites the earlier value. A metric that matches none of
    // the three titles is passed over, and a column without a value stays empty.
    for (int column : {kResponse, kCompletion, kThroughput}) {
      if (qx::EqualsNoCase(metric, kAlertColumns[column].title))
        cell[column] = shared.Of(GetFieldByPath(detail, "ALVAL", false));
    }
  }
  return cells;
}

}  // namespace

// --- CLogRowList -------------------------------------------------------------------------

class CLogRowList::Model : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override {
    // The row count follows from the cells: 12 cells under 6 titles are 2 rows. The check for no
    // titles also prevents a division by zero. A valid parent has no children, as this is a table
    // and not a tree.
    return parent.isValid() || titles_.empty() ? 0
                                               : static_cast<int>(cells_.size() / titles_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return Cell(index.row(), index.column());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return titles_[section];
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
  }

  // Nothing is checked here: the row and column must lie inside the table.
  const QString& Cell(int row, int column) const {
    return cells_[static_cast<size_t>(row) * titles_.size() + column];
  }
  // The number of titles is the length of a row in cells_, so a new column would shift every
  // stored row; the cells are dropped instead. Columns therefore have to be added before rows.
  void AddColumn(const QString& title) {
    beginResetModel();
    titles_.push_back(title);
    cells_.clear();
    endResetModel();
  }
  void Clear() {
    beginResetModel();
    cells_.clear();
    // Clearing a vector keeps its memory; this asks for the memory of a large log to be given
    // back.
    cells_.shrink_to_fit();
    endResetModel();
  }
  // Takes whole rows only. With 6 columns, 14 cells announce 2 rows to the view, and the resize at
  // the end cuts the 2 spare cells, so that cells_ stays a multiple of the width. Fewer cells than
  // one row, as from a day without alerts, change nothing.
  void Append(std::vector<QString> cells) {
    const size_t width = titles_.size();
    if (width == 0 || cells.size() < width) return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(cells.size() / width) - 1);
    // The first batch takes over the caller's vector whole; later ones move their strings in one
    // by one.
    if (cells_.empty())
      cells_ = std::move(cells);
    else
      cells_.insert(cells_.end(), std::make_move_iterator(cells.begin()),
                    std::make_move_iterator(cells.end()));
    cells_.resize(cells_.size() - cells_.size() % width);
    endInsertRows();
  }

 private:
  std::vector<QString> titles_;
  std::vector<QString> cells_;  // row after row
};

CLogRowList::CLogRowList(QWidget* parent) : QTableView(parent), model_(new Model(this)) {
  setModel(model_);
  SetUpRecordList(this);
  setShowGrid(true);
  // Rows of one height: the view never asks every row for its size.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void CLogRowList::AddColumn(const QString& title, int width) {
  model_->AddColumn(title);
  const int column = model_->columnCount() - 1;
  // The set width is a minimum: a header text that needs more room gets it.
  setColumnWidth(column, std::max(width, horizontalHeader()->sectionSizeHint(column)));
}

int CLogRowList::rowCount() const { return model_->rowCount(); }
int CLogRowList::columnCount() const { return model_->columnCount(); }
QString CLogRowList::text(int row, int column) const { return model_->Cell(row, column); }
void CLogRowList::Clear() { model_->Clear(); }
void CLogRowList::AppendRows(std::vector<QString> cells) { model_->Append(std::move(cells)); }

// The qualifier is needed: inside the class the plain name would find this member and not the free
// function.
void CLogRowList::GrowColumnsToContents() { console::GrowColumnsToContents(this); }

// --- CLogPage ----------------------------------------------------------------------------

CLogPage::CLogPage(const char* title, QWidget* parent)
    : QWidget(parent),
      start_date_(MakeDateEdit(this)),
      end_date_(MakeDateEdit(this)),
      refresh_(new QPushButton(QStringLiteral("Refresh"), this)),
      export_(new QPushButton(QStringLiteral("Export"), this)),
      purge_(new QPushButton(QStringLiteral("Purge"), this)),
      fields_(new QGridLayout),
      layout_(new QVBoxLayout(this)),
      list_view_(nullptr),
      save_path_(SaveFileDialog(QStringLiteral("CSV File(*.csv)"))) {
  setWindowTitle(QString::fromLatin1(title));
  // Row 0 of the grid is left free for a page's own field; the alert page puts its profile picker
  // there.
  fields_->addWidget(new QLabel(QStringLiteral("Start Date:"), this), 1, 0);
  fields_->addWidget(start_date_, 1, 1);
  fields_->addWidget(new QLabel(QStringLiteral("End Date:"), this), 1, 2);
  fields_->addWidget(end_date_, 1, 3);
  fields_->setColumnStretch(4, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(refresh_);
  buttons->addWidget(export_);
  buttons->addWidget(purge_);
  buttons->addStretch();
  layout_->addLayout(fields_);
  layout_->addLayout(buttons);
}

// Has to run before any export, which reads the rows through list_view_. Index 1 puts the list
// between the date fields and the buttons, and the stretch factor gives it the spare height.
void CLogPage::PlaceList(QTableView* list) {
  list_view_ = list;
  layout_->insertWidget(1, list, 1);
}

bool CLogPage::ExportListCsv(const QString& path, const std::string& header) const {
  // QSaveFile writes to a temporary file and replaces the target only in commit. A failed write
  // makes commit return false, so its result covers the unchecked write too, and an existing file
  // then keeps its content.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::string text = header + "\r\n";
  const QAbstractItemModel& rows = *list_view_->model();
  std::vector<std::string> fields(rows.columnCount());
  for (int row = 0; row < rows.rowCount(); ++row) {
    for (int column = 0; column < rows.columnCount(); ++column)
      fields[column] = rows.index(row, column).data().toString().toStdString();
    text += qx::CsvRecord(fields) + "\r\n";
  }
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

void CLogPage::ExportCsv(const std::string& header, const char* failure) {
  const QString path = save_path_(this);
  // An empty path means that no file was chosen; the export ends without a message.
  if (path.isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool saved = ExportListCsv(path, header);
  // Restored before either box opens, so the user does not answer it under a wait cursor.
  QApplication::restoreOverrideCursor();
  if (saved)
    ShowBox(this, "Data has been saved at " + path.toStdString(), QMessageBox::Information);
  else
    ShowBox(this, failure, QMessageBox::Warning);
}

void CLogPage::StartPurge(const std::string& what, std::unique_ptr<LogPurge> purge,
                          std::function<void()> then) {
  purge_run_ = RunLogPurge(this, what, std::move(purge), std::move(then));
}

bool ConfirmPurge(QWidget* parent) {
  return ShowBox(parent,
                 "This will permanently remove the selected log data of the profile from the "
                 "database. Are you sure?",
                 QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                 "Purge") == QMessageBox::Yes;
}

// --- CProAlarmLog ------------------------------------------------------------------------

CProAlarmLog::CProAlarmLog(QWidget* parent)
    : CLogPage("Alert Log", parent), list_(new CLogRowList(this)), profiles_(new QComboBox(this)) {
  PlaceList(list_);
  profiles_->setMinimumWidth(220);
  fields_->addWidget(new QLabel(QStringLiteral("Profile:"), this), 0, 0);
  fields_->addWidget(profiles_, 0, 1, 1, 3);
  for (const ColumnSpec& column : kAlertColumns) list_->AddColumn(column.title, column.width);
  // The activated signal comes from a choice by the user and not from changes made in code, so
  // filling the box in OnInitDialog starts no read by itself.
  connect(profiles_, &QComboBox::activated, this, &CProAlarmLog::OnProfileSelChange);
  connect(refresh_, &QPushButton::clicked, this, &CProAlarmLog::OnRefresh);
  connect(export_, &QPushButton::clicked, this, &CProAlarmLog::OnExportCsv);
  connect(purge_, &QPushButton::clicked, this, &CProAlarmLog::OnPurge);
}

// Puts "ALL" at index 0, which ReadProfile depends on. Without a profile recordset the box stays
// empty, and the closing OnRefresh then asks for a profile instead of reading.
void CProAlarmLog::OnInitDialog() {
  profiles_->clear();
  if (qx::RecordsetPtr profiles = Globals().service.ReadProfiles("ALL")) {
    QStringList names{QStringLiteral("ALL")};
    try {
      for (profiles->MoveFirst(); !profiles->IsEof(); profiles->MoveNext())
        names << Text(GetFieldByPath(profiles, "SVNAME", false));
    } catch (const com::Error&) {
      // A recordset that cannot be walked ends the list there.
    }
    profiles_->addItems(names);
  }
  start_date_->setDate(QDate::currentDate());
  end_date_->setDate(QDate::currentDate());
  OnRefresh();
}

bool CProAlarmLog::ReadProfile() {
  const int index = profiles_->currentIndex();
  if (index < 0 || profiles_->currentText().isEmpty()) return false;
  // The position decides and not the text: a profile that is itself named "ALL" further down the
  // list is still read as one profile. When false is returned, profile_ keeps its former value.
  profile_ = index == 0 ? kEveryProfile : LogProfile(profiles_->currentText().toStdString());
  return true;
}

void CProAlarmLog::OnRefresh() {
  if (!ReadProfile()) {
    ShowBox(this, kSelectProfile, QMessageBox::Warning);
    return;
  }
  RefreshAlarmLog();
}

void CProAlarmLog::OnProfileSelChange() {
  // Unlike OnRefresh, a selection that gives no profile is passed over without a message.
  if (ReadProfile()) RefreshAlarmLog();
}

// One refresh, shared by the page and its worker. The key and days are filled in before the thread
// starts and are only read afterwards, so they need no lock; the two flags are what changes while
// both threads run. The page sets dropped, the worker sets ended.
struct CProAlarmLog::Read {
  std::string key;  // of the profile
  std::vector<QDate> days;
  std::atomic<bool> dropped{false};
  std::atomic<bool> ended{false};  // its worker posts nothing more
};

// The workers use this page, so it must outlive them. DropRead first tells the current one to
// stop; the joins then wait at most for the day each is reading, not for its whole range.
CProAlarmLog::~CProAlarmLog() {
  DropRead();
  for (auto& [read, worker] : workers_) worker.join();
}

void CProAlarmLog::RefreshAlarmLog() {
  DropRead();
  list_->Clear();
  // A read that was just dropped may have left the button disabled, and its OnReadDone will no
  // longer enable it.
  export_->setEnabled(true);
  if (!ReadProfile()) return;
  run_ = std::make_shared<Read>();
  run_->key = Globals().alarm_log.ProfileKeyOf(profile_);
  ForEachDay(LocalNoon(start_date_->date()), LocalNoon(end_date_->date()),
             [this](int year, int month, int day) { run_->days.emplace_back(year, month, day); });
  export_->setEnabled(false);
  // The worker starts at the next turn of the event loop: refreshes asked for in one turn
  // (the page joining the sheet and becoming current) make one read.
  QTimer::singleShot(0, this, [this, read = run_] {
    if (read != run_) return;  // dropped before it started
    workers_.emplace_back(read, std::thread([this, read] { ReadDays(read); }));
  });
}

// Runs on the worker thread and touches no widget: results reach the page only as queued calls.
// These arrive in the order they were posted, so the days are appended in order and OnReadDone
// comes after the last of them.
void CProAlarmLog::ReadDays(const std::shared_ptr<Read>& read) {
  // The worker's own object of the alarm-log class.
  com::ComProxy<qx::IClassAlarmLog> log(qx::kProgIdClassAlarmLog);
  const std::string& key = read->key;
  for (const QDate& day : read->days) {
    // Looked at between days only; a day already being read is finished and posted, and OnDayRead
    // then discards it.
    if (read->dropped) break;
    std::vector<QString> cells;
    bool failed = false;
    // The try block stands inside the loop, so one failing day is reported by itself and the days
    // after it are still read.
    try {
      const std::string year = std::to_string(day.year()), month = std::to_string(day.month()),
                        date = std::to_string(day.day());
      log.EnsureCreated();  // a missing object fails the reads, as a failing read would
      qx::IClassAlarmLog& object = RequireObject(log);
      // The groups' recordset goes before the day's rows are read.
      DayGroups groups = GroupsOfDay(object.ReadGroup(year, month, date));
      cells = AlertRowsOfDay(object.Read(key, year, month, date), std::move(groups));
    } catch (...) {
      failed = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this, read, cells = std::move(cells), failed]() mutable {
          OnDayRead(read, std::move(cells), failed);
        },
        Qt::QueuedConnection);
  }
  // Set before the last post: OnReadDone may run at once on the other thread, and its DropRead
  // joins only workers marked as ended. In the other order this worker could be left unjoined
  // until a later call.
  read->ended = true;
  QMetaObject::invokeMethod(
      this, [this, read] { OnReadDone(read); }, Qt::QueuedConnection);
}

void CProAlarmLog::OnDayRead(const std::shared_ptr<Read>& read, std::vector<QString> cells,
                             bool failed) {
  // Calls queued before a drop still arrive. Without this test, rows of the former profile or
  // dates would land in the list of the new read.
  if (read != run_) return;  // dropped
  if (failed)
    ShowDataAccessError();
  else
    list_->AppendRows(std::move(cells));
}

void CProAlarmLog::OnReadDone(const std::shared_ptr<Read>& read) {
  if (read != run_) return;
  // Cleared first, so DropRead does not mark a completed read as dropped and only collects its
  // thread.
  run_.reset();
  DropRead();  // waits for this worker
  // Times and status words in the regional format may not fit the set widths: the
  // columns grow to show them whole.
  list_->GrowColumnsToContents();
  export_->setEnabled(true);
  emit AlarmLogRead();
}

// Abandons the current read without waiting for it. A worker still busy with a day stays in
// workers_ and is joined by a later call or by the destructor; one marked as ended has at most its
// final post left, so that join is short.
void CProAlarmLog::DropRead() {
  if (run_) {
    run_->dropped = true;
    run_.reset();
  }
  std::erase_if(workers_, [](auto& worker) {
    if (!worker.first->ended) return false;
    worker.second.join();  // it has posted its last message
    return true;
  });
}

void CProAlarmLog::OnExportCsv() { ExportCsv(kAlertHeader, "Export alert log failed!"); }

void CProAlarmLog::OnPurge() {
  // The test is not tied to a page: a purge started from the system log page also makes this
  // button do nothing.
  if (CLogPurgeRun::AnyRunning()) return;  // one purge at a time
  if (!ReadProfile()) {
    ShowBox(this, kSelectProfile, QMessageBox::Warning);
    return;
  }
  if (!ConfirmPurge(this)) return;
  const std::string what =
      profile_ ? "the alert log of " + *profile_ : std::string("the alert log of every profile");
  StartPurge(what,
             Globals().alarm_log.PurgeAlarmLog(profile_, LocalNoon(start_date_->date()),
                                               LocalNoon(end_date_->date())),
             [this] { OnRefresh(); });
}

// --- CProSystemLog -----------------------------------------------------------------------

CProSystemLog::CProSystemLog(QWidget* parent)
    : CLogPage("System Log", parent), list_(new CDataListCtrl(kListId, this)) {
  list_->editable = false;  // no list signals to the page
  list_->SetGridLines(true);
  PlaceList(list_);
  for (const ColumnSpec& column : kSystemColumns) list_->AddColumn(column.title, column.width);
  connect(refresh_, &QPushButton::clicked, this, &CProSystemLog::RefreshSystemLog);
  connect(export_, &QPushButton::clicked, this, &CProSystemLog::OnExportCsv);
  connect(purge_, &QPushButton::clicked, this, &CProSystemLog::OnPurge);
}

void CProSystemLog::OnInitDialog() {
  start_date_->setDate(QDate::currentDate());
  end_date_->setDate(QDate::currentDate());
  RefreshSystemLog();
}

void CProSystemLog::RefreshSystemLog() {
  try {
    qx::RecordsetPtr entries = Globals().system_log.ReadSystemLog("ALL");
    // Without a recordset the list keeps the rows it had.
    if (!entries) return;
    // The end is the day after the last one, and excluded: for an end date of the 7th the times
    // must lie before the start of the 8th, so entries from any hour of the 7th are kept.
    entries->SetFilter("SLTIME>=#" + DateText(start_date_->date()) + "# and SLTIME<#" +
                       DateText(end_date_->date().addDays(1)) + "#");
    list_->FillFromRecordset(entries, {"SLTIME", "SLEVENT"}, false, false, 0, 0, false);
  } catch (const com::Error&) {
    ShowDataAccessError();
  }
}

void CProSystemLog::OnExportCsv() { ExportCsv(kSystemHeader, "Export system log failed!"); }

void CProSystemLog::OnPurge() {
  if (CLogPurgeRun::AnyRunning()) return;  // one purge at a time
  if (!ConfirmPurge(this)) return;
  StartPurge("the system log",
             Globals().system_log.PurgeSystemLog(LocalNoon(start_date_->date()),
                                                 LocalNoon(end_date_->date())),
             [this] { RefreshSystemLog(); });
}

}  // namespace console
