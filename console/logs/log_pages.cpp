#include "console/logs/log_pages.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSaveFile>
#include <QVBoxLayout>
#include <vector>

#include "common/codes.h"
#include "common/csv_text.h"
#include "console/core/calendar_days.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"
#include "console/logs/log_dates.h"

namespace console {
namespace {

constexpr int kListId = 1026;
constexpr char kSelectProfile[] = "Please select profile.";
constexpr char kAlertHeader[] =
    "Alert Time,Service,Status,Response Time,Completion Time,Throughput";
constexpr char kSystemHeader[] = "Date & Time,Event";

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

}  // namespace

CLogPage::CLogPage(const char* title, QWidget* parent)
    : QWidget(parent),
      start_date_(MakeDateEdit(this)),
      end_date_(MakeDateEdit(this)),
      list_(new CDataListCtrl(kListId, this)),
      refresh_(new QPushButton(QStringLiteral("Refresh"), this)),
      export_(new QPushButton(QStringLiteral("Export"), this)),
      purge_(new QPushButton(QStringLiteral("Purge"), this)),
      fields_(new QGridLayout),
      save_path_(SaveFileDialog(QStringLiteral("CSV File(*.csv)"))) {
  setWindowTitle(QString::fromLatin1(title));
  list_->editable = false;  // no list signals to the page
  list_->SetGridLines(true);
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
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields_);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
}

bool CLogPage::ExportListCsv(const QString& path, const std::string& header) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::string text = header + "\r\n";
  std::vector<std::string> fields(list_->columnCount());
  for (int row = 0; row < list_->rowCount(); ++row) {
    for (int column = 0; column < list_->columnCount(); ++column) {
      const QTableWidgetItem* item = list_->item(row, column);
      fields[column] = item != nullptr ? item->text().toStdString() : std::string();
    }
    text += qx::CsvRecord(fields) + "\r\n";
  }
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

void CLogPage::ExportCsv(const std::string& header, const char* failure) {
  const QString path = save_path_(this);
  if (path.isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool saved = ExportListCsv(path, header);
  QApplication::restoreOverrideCursor();
  if (saved)
    ShowBox(this, "Data has been saved at " + path.toStdString(), QMessageBox::Information);
  else
    ShowBox(this, failure, QMessageBox::Warning);
}

bool CLogPage::ConfirmPurge() {
  return ShowBox(this,
                 "This will permanently remove the selected log data of the profile from the "
                 "database. Are you sure?",
                 QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                 "Purge") == QMessageBox::Yes;
}

// --- CProAlarmLog ------------------------------------------------------------------------

CProAlarmLog::CProAlarmLog(QWidget* parent)
    : CLogPage("Alert Log", parent), profiles_(new QComboBox(this)) {
  profiles_->setMinimumWidth(220);
  fields_->addWidget(new QLabel(QStringLiteral("Profile:"), this), 0, 0);
  fields_->addWidget(profiles_, 0, 1, 1, 3);
  for (const ColumnSpec& column : kAlertColumns) list_->AddColumn(column.title, column.width);
  connect(profiles_, &QComboBox::activated, this, &CProAlarmLog::OnProfileSelChange);
  connect(refresh_, &QPushButton::clicked, this, &CProAlarmLog::OnRefresh);
  connect(export_, &QPushButton::clicked, this, &CProAlarmLog::OnExportCsv);
  connect(purge_, &QPushButton::clicked, this, &CProAlarmLog::OnPurge);
}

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
  if (ReadProfile()) RefreshAlarmLog();
}

void CProAlarmLog::RefreshAlarmLog() {
  list_->setRowCount(0);
  if (!ReadProfile()) return;
  ForEachDay(LocalNoon(start_date_->date()), LocalNoon(end_date_->date()),
             [this](int year, int month, int day) { FillAlarmLogDay(QDate(year, month, day)); });
  // Times and status words in the regional format may not fit the set widths: the
  // columns grow to show them whole.
  list_->GrowColumnsToContents();
}

void CProAlarmLog::FillAlarmLogDay(const QDate& day) {
  struct Alert {
    std::string time, profile_number, name, status, metric, value;
  };
  CAlarmLogClient& log = Globals().alarm_log;
  qx::RecordsetPtr detail = log.ReadAlarmLog(profile_, LocalNoon(day));
  qx::RecordsetPtr groups = log.ReadAlarmLogGroup(LocalNoon(day));
  if (!detail || !groups) return;  // the client has shown why
  try {
    std::vector<Alert> alerts;
    for (detail->MoveFirst(); !detail->IsEof(); detail->MoveNext()) {
      alerts.push_back(
          {GetFieldByPath(detail, "ALTIME", false), GetFieldByPath(detail, "SVRFNBR", false),
           GetFieldByPath(detail, "SVNAME", false), GetFieldByPath(detail, "SSDESC", false),
           GetFieldByPath(detail, "MTDESC", false), GetFieldByPath(detail, "ALVAL", false)});
    }
    const int base = list_->rowCount();
    for (groups->MoveFirst(); !groups->IsEof(); groups->MoveNext()) {
      const std::string time = GetFieldByPath(groups, "ALTIME", false);
      const std::string number = GetFieldByPath(groups, "SVRFNBR", false);
      bool inserted = false;
      for (const Alert& alert : alerts) {
        if (alert.time != time || alert.profile_number != number) continue;
        if (!inserted) {
          // Each group of the day goes in at the same place: the day's rows stand in the
          // reverse of the group order, below the days before.
          list_->insertRow(base);
          for (int column = 0; column < list_->columnCount(); ++column)
            list_->setItem(base, column, new QTableWidgetItem());
          list_->item(base, kAlertTime)->setText(Text(alert.time));
          list_->item(base, kProfile)->setText(Text(alert.name));
          list_->item(base, kStatus)->setText(Text(alert.status));
          inserted = true;
        }
        for (int column : {kResponse, kCompletion, kThroughput}) {
          if (qx::EqualsNoCase(alert.metric, kAlertColumns[column].title))
            list_->item(base, column)->setText(Text(alert.value));
        }
      }
    }
  } catch (const com::Error&) {
    ShowDataAccessError();
  }
}

void CProAlarmLog::OnExportCsv() { ExportCsv(kAlertHeader, "Export alert log failed!"); }

void CProAlarmLog::OnPurge() {
  if (!ReadProfile()) {
    ShowBox(this, kSelectProfile, QMessageBox::Warning);
    return;
  }
  if (!ConfirmPurge()) return;
  Globals().alarm_log.PurgeAlarmLog(profile_, LocalNoon(start_date_->date()),
                                    LocalNoon(end_date_->date()));
  OnRefresh();
}

// --- CProSystemLog -----------------------------------------------------------------------

CProSystemLog::CProSystemLog(QWidget* parent) : CLogPage("System Log", parent) {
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
    if (!entries) return;
    entries->SetFilter("SLTIME>=#" + DateText(start_date_->date()) + "# and SLTIME<#" +
                       DateText(end_date_->date().addDays(1)) + "#");
    list_->FillFromRecordset(entries, {"SLTIME", "SLEVENT"}, false, false, 0, 0, false);
  } catch (const com::Error&) {
    ShowDataAccessError();
  }
}

void CProSystemLog::OnExportCsv() { ExportCsv(kSystemHeader, "Export system log failed!"); }

void CProSystemLog::OnPurge() {
  if (!ConfirmPurge()) return;
  Globals().system_log.PurgeSystemLog(LocalNoon(start_date_->date()), LocalNoon(end_date_->date()));
  RefreshSystemLog();
}

}  // namespace console
