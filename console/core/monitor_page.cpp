/*
 * Keeps one grid row per profile in step with two sources: LoadProfiles rebuilds the rows from the
 * database, and OnMonitorResult overwrites or appends a row for each result that event() unpacks
 * from a posted message. Results find their row through rows_, which holds row numbers and so must
 * be rebuilt whenever rows move; a stale number would write a result into another profile's row. A
 * start sets g_Monitoring here, while a stop is only requested here and ends when OnMonitorStopped
 * is called. Data rows count from 1, which leaves 0 free to mean that no row was found.
 */
#include "console/core/monitor_page.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "common/codes.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"
#include "console/core/message_window.h"
#include "console/core/service_client.h"
#include "console/core/window_messages.h"
#include "data/qxapi.h"

namespace console {

namespace {

// The item-data role of an "Alert" cell that holds the profile number to acknowledge; an invalid
// QVariant there means that nothing waits.
constexpr int kAckRole = Qt::UserRole;

struct ColumnSpec {
  const char* header;
  int width;
};
// In the order of the Column enum: SetupMonitorGrid takes the index here as the column number,
// while the cells are written by enum value, so a change of order must be made in both.
constexpr ColumnSpec kColumns[] = {
    {"Profile", 60},
    {"App Type", 55},
    {"Service Type", 75},
    {"URL", 172},
    {"Status", 120},
    {"Response Time (msec)", 62},
    {"Completion Time (msec)", 62},
    {"Throughput (kbps)", 62},
    {"Alert", 62},
};

// The length is passed along because a string_view need not end in a zero byte.
QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CProMonitor::CProMonitor(QWidget* parent)
    : QWidget(parent),
      grid_(new CGridCtrl(this)),
      button_(new QPushButton(this)),
      save_state_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Monitor"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_, 1);
  save_state_->setWordWrap(true);
  save_state_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  save_state_->hide();
  layout->addWidget(save_state_);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(button_);
  buttons->addStretch();
  layout->addLayout(buttons);
  button_->setText(QStringLiteral("&Start Monitor"));
  connect(button_, &QPushButton::clicked, this, &CProMonitor::OnStartStopMonitor);
  connect(grid_, &CGridCtrl::CellButtonPressed, this,
          [this](int row, int /*column*/) { OnAlertAcked(row); });
  connect(grid_, &CGridCtrl::GridCellDoubleClicked, this,
          [this](int row, int /*column*/) { ShowMonitorDetails(row); });
  // A sort moves the rows, so the row numbers in rows_ are wrong until they are rebuilt.
  connect(grid_, &CGridCtrl::RowsSorted, this, &CProMonitor::RebuildRowIndex);
  // Headers such as "Completion Time (msec)" take three lines of a narrow column, in a
  // font a little smaller than the grid's own, derived here once.
  header_font_ = grid_->horizontalHeader()->font();
  // SetupMonitorGrid sets this font again each time the page joins the sheet; scaling the header's
  // current font there instead would shrink it by 0.85 at every pass.
  header_font_.setPointSizeF(header_font_.pointSizeF() * 0.85);
  SetupMonitorGrid();
}

CProMonitor::~CProMonitor() = default;

void CProMonitor::SetupMonitorGrid() {
  QStringList headers;
  for (const ColumnSpec& column : kColumns) headers << QString::fromLatin1(column.header);
  // Skipped once the nine columns exist, so that later calls renew only the look and the widths.
  if (grid_->columnCount() != static_cast<int>(headers.size())) grid_->SetHeaderTexts(headers);
  grid_->EnableHeaderSort(true);
  QHeaderView* header = grid_->horizontalHeader();
  header->setDefaultAlignment(Qt::Alignment::fromInt(Qt::AlignCenter | Qt::TextWordWrap));
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setFont(header_font_);
  // Three lines of text and 6 pixels to spare: a line spacing of 14 gives 14 * 3 + 6 = 48.
  header->setFixedHeight(QFontMetrics(header_font_).lineSpacing() * 3 + 6);
  for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnWidth(c, kColumns[c].width);
  QPalette palette = grid_->palette();
  palette.setColor(QPalette::Base, Qt::white);
  grid_->setPalette(palette);
}

void CProMonitor::OnInitDialog() {
  SetupMonitorGrid();
  // While monitoring runs the rows already hold live results, so they are not rebuilt.
  if (!State().g_Monitoring) LoadProfiles();
  // Tested before g_Monitoring because both flags are set during a stop; the other order would
  // offer "&Stop Monitor" while a stop is already running.
  if (State().g_Stopping)
    SetButton("Stopping...", false);
  else if (State().g_Monitoring)
    SetButton("&Stop Monitor", true);
  else
    SetButton("&Start Monitor", true);
}

// A message of either type counts as handled even when its payload is missing or of another type;
// nothing is shown then. The payload belongs to the event, so the handlers copy what they keep and
// hold no reference to it.
bool CProMonitor::event(QEvent* event) {
  if (auto* message = MessageEvent::Of(event, WM_MONITOR_RESULT)) {
    if (const auto* row = message->payload<qx::MonitorResultRow>()) OnMonitorResult(*row);
    return true;
  }
  if (auto* message = MessageEvent::Of(event, WM_MONITOR_SAVE)) {
    if (const auto* state = message->payload<qx::ResultSaveState>()) OnSaveState(*state);
    return true;
  }
  return QWidget::event(event);
}

// The button's text in an "Alert" cell, compared without case, marks a row that should have a
// button. Rows with that text but no button get one again, and a button that is still there is
// left alone.
void CProMonitor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  for (int row = 1; row < grid_->GetRowCount(); ++row) {
    if (grid_->GetItemText(row, kColumnAlert)
                .compare(QLatin1String(CGridCtrl::kButtonCellText), Qt::CaseInsensitive) == 0 &&
        grid_->CellButton(row, kColumnAlert) == nullptr)
      grid_->AddCellButton(row, kColumnAlert, QLatin1String(CGridCtrl::kButtonCellText));
  }
}

void CProMonitor::SetButton(const char* text, bool enabled) {
  button_->setText(QString::fromLatin1(text));
  button_->setEnabled(enabled);
}

void CProMonitor::OnStartStopMonitor() {
  if (State().g_Locked) {
    ShowBox(this, "Please Unlock Console first!", QMessageBox::NoIcon);
    return;
  }
  // One stop at a time: it owns the button until it completes.
  if (State().g_Stopping || stop_pending_) return;
  if (State().g_Monitoring) {
    // Makes the count differ from the copy that a start still waiting for its answer has captured.
    ++stops_requested_;
    stop_pending_ = true;
    SetButton("Stopping...", false);
    emit StopMonitorRequested();
    return;
  }
  // Set before the engine is asked, because OnMonitorResult drops every row while this flag is 0
  // and would lose results that come ahead of the start's answer.
  State().g_Monitoring = 1;
  emit MonitoringStarted();
  if (State().g_ProfilesChanged) LoadProfiles();
  SetButton("Starting...", false);
  // The button is disabled until the answer comes, but the menu can still ask for a stop
  // meanwhile. If stops_requested_ was 0 at the start and is 1 when the answer arrives, the text
  // belongs to the stop and is left alone; the system log entry is written in both cases.
  Globals().engine.StartMonitor(1, this, [this, stops = stops_requested_](int /*result*/) {
    if (Globals().system_log.LogSystemEvent("Begin Monitor.") == 0)
      OnSystemLogFault("Begin Monitor.");
    if (stops == stops_requested_) SetButton("&Stop Monitor", true);
  });
}

// Until stop_pending_ is cleared here, OnStartStopMonitor returns at once, so every requested stop
// has to end in this call before monitoring can start again.
void CProMonitor::OnMonitorStopped() {
  stop_pending_ = false;
  SetButton("&Start Monitor", true);
}

void CProMonitor::ShowSaveState() {
  // Built afresh from both remembered texts, so news about the results does not wipe out a lost
  // log entry, nor the other way round.
  QStringList lines;
  for (const std::string* line : {&results_state_, &log_state_})
    if (!line->empty()) lines << Text(*line);
  save_state_->setText(lines.join('\n'));
  // The colour asks results_fault_ and not whether results_state_ is empty, since that text also
  // reports that saving works again. log_state_ is only ever filled with a fault, so having any
  // text is enough.
  save_state_->setStyleSheet(
      results_fault_ || !log_state_.empty() ? QStringLiteral("color: rgb(192, 0, 0);") : QString());
  save_state_->setVisible(!lines.isEmpty());
  // The page's layout gives a wrapped label the height of its unwrapped text: every
  // line of it is to be read.
  const QMargins margins = layout()->contentsMargins();
  // The width between the layout's margins, for which the label is asked its wrapped height: 600
  // with margins of 9 on both sides leaves 582. When nothing is left, the minimum height stays as
  // it was.
  const int width = contentsRect().width() - margins.left() - margins.right();
  if (width > 0) save_state_->setMinimumHeight(save_state_->heightForWidth(width));
}

void CProMonitor::OnSaveState(const qx::ResultSaveState& state) {
  // An empty `why` is the sign of recovery; the text and the colour both follow from this one
  // test.
  results_fault_ = !state.why.empty();
  results_state_ = results_fault_
                       ? "Results cannot be saved to " + state.database + ": " + state.why +
                             ". They are kept and saved when the database can be "
                             "written again."
                       : "Results are saved to " + state.database + " again.";
  ShowSaveState();
}

// Call it right after the entry that failed: the reason is not passed in but read here from the
// log client's last_error().
void CProMonitor::OnSystemLogFault(const std::string& event) {
  log_state_ = "The system log entry \"" + event + "\" cannot be saved to " + qxdata::DataSource() +
               ": " + Globals().system_log.last_error() + ".";
  ShowSaveState();
}

// Collects and sorts the profiles in a local list before it touches the grid, so a failed read
// leaves profiles_, the rows and g_ProfilesChanged as they were.
void CProMonitor::LoadProfiles() {
  qx::RecordsetPtr profiles = Globals().service.ReadProfiles("ALL");
  if (!profiles) return;  // the client showed why; the rows stay as they are
  std::vector<ProfileEntry> entries;
  try {
    profiles->SetSort("SVNAME");
    for (profiles->MoveFirst(); !profiles->IsEof(); profiles->MoveNext()) {
      entries.push_back({GetFieldByPath(profiles, "SVNAME", true),
                         GetFieldByPath(profiles, "rsPort.STSERV", true),
                         GetFieldByPath(profiles, "rsUrl.SPVALUE", true)});
    }
  } catch (const com::Error&) {
    // A recordset that cannot be walked ends the list there.
  }
  const std::string& order = State().g_SortOrder;
  // The sort is stable, so entries with equal keys keep the SVNAME order of the recordset: two
  // "http" profiles sorted by "Type" stay in name order. An order other than the three below
  // leaves the recordset's order. The keys are returned by reference, which saves copying strings
  // at each comparison.
  auto by = [&](auto key) {
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const ProfileEntry& a, const ProfileEntry& b) { return key(a) < key(b); });
  };
  if (qx::EqualsNoCase(order, "Type"))
    by([](const ProfileEntry& e) -> const std::string& { return e.serviceType; });
  else if (qx::EqualsNoCase(order, "Name"))
    by([](const ProfileEntry& e) -> const std::string& { return e.name; });
  else if (qx::EqualsNoCase(order, "URL"))
    by([](const ProfileEntry& e) -> const std::string& { return e.target; });
  profiles_ = std::move(entries);

  // The rows are about to take other profiles, and a button left in place would stand beside a
  // profile that did not raise it.
  grid_->RemoveAllCellButtons();
  // One more than the profiles, as row 0 is not a data row: 3 profiles give a count of 4 and use
  // rows 1 to 3.
  grid_->SetRowCount(static_cast<int>(profiles_.size()) + 1);
  for (size_t i = 0; i < profiles_.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    const ProfileEntry& entry = profiles_[i];
    grid_->SetItemText(row, kColumnProfile, Text(entry.name));
    grid_->SetItemText(row, kColumnServiceType, Text(entry.serviceType));
    grid_->SetItemText(row, kColumnUrl, Text(entry.target));
    grid_->SetItemText(row, kColumnAppType, Text(GetAppTypeOfService(entry.serviceType)));
    // Columns 4 to 7 go back to the null word only while idle; during monitoring they are left to
    // the engine's results.
    if (!State().g_Monitoring) {
      for (int c = kColumnStatus; c <= kColumnThroughput; ++c)
        grid_->SetItemText(row, c, Text(qx::kWordNull));
      grid_->SetItemBkColour(row, kColumnStatus, GetStatusColor(qx::kWordNull));
    }
    ClearAckProfile(row);
  }
  State().g_ProfilesChanged = 0;
  RebuildRowIndex();
}

// When "Web" stands in rows 2 and 5, row 5 goes in first and row 2 then replaces it, so results
// for "Web" go to row 2.
void CProMonitor::RebuildRowIndex() {
  rows_.clear();
  rows_.reserve(grid_->GetRowCount());
  // insert() replaces: walking from the end leaves the first row of a name.
  for (int row = grid_->GetRowCount() - 1; row >= 1; --row)
    rows_.insert(grid_->GetItemText(row, kColumnProfile).toCaseFolded(), row);
}

int CProMonitor::FindRow(const QString& name) const { return rows_.value(name.toCaseFolded(), 0); }

void CProMonitor::SetAckProfile(int row, int profile_id) {
  if (QTableWidgetItem* cell = grid_->GridItem(row, kColumnAlert))
    cell->setData(kAckRole, profile_id);
}

void CProMonitor::ClearAckProfile(int row) {
  if (QTableWidgetItem* cell = grid_->GridItem(row, kColumnAlert))
    cell->setData(kAckRole, QVariant());
}

void CProMonitor::OnMonitorResult(const qx::MonitorResultRow& result) {
  // Drops results that arrive after a stop has completed. During the stop g_Monitoring is still
  // set, so rows posted then are taken.
  if (!State().g_Monitoring) return;
  // The target may be empty: a profile of this machine made on the web console names no
  // computer, and its results, failures included, show. Its "URL" reads "NULL", as the
  // rows read from the database show an empty target.
  for (const std::string* text : {&result.serviceType, &result.profileName, &result.responseTime,
                                  &result.completionTime, &result.throughput, &result.statusWord}) {
    if (text->empty()) return;
  }
  const QString name = Text(result.profileName);
  int row = FindRow(name);
  if (row == 0) {
    // An unknown profile goes to the end: with a row count of 4 it becomes row 4 and the count 5.
    // No other row moves, so one insert keeps rows_ right without a rebuild.
    row = grid_->GetRowCount();
    grid_->SetRowCount(row + 1);
    rows_.insert(name.toCaseFolded(), row);
  }
  grid_->SetItemText(row, kColumnProfile, name);
  grid_->SetItemText(row, kColumnServiceType, Text(result.serviceType));
  grid_->SetItemText(row, kColumnUrl,
                     Text(result.target.empty() ? qx::kWordNull : std::string_view(result.target)));
  grid_->SetItemText(row, kColumnAppType, Text(GetAppTypeOfService(result.serviceType)));
  // Rows that the engine posts while it stops show the null word in place of their status and
  // measurements.
  const bool stopping = State().g_Stopping != 0;
  auto measured = [&](const std::string& text) {
    return stopping ? Text(qx::kWordNull) : Text(text);
  };
  grid_->SetItemText(row, kColumnStatus, measured(result.statusWord));
  grid_->SetItemText(row, kColumnResponseTime, measured(result.responseTime));
  grid_->SetItemText(row, kColumnCompletionTime, measured(result.completionTime));
  grid_->SetItemText(row, kColumnThroughput, measured(result.throughput));
  // The flag is atomic; a relaxed load is enough for its value alone and puts no order on the
  // other fields. Each further result with the flag set renews both the button and its profile
  // number.
  if (result.alarmFlag.load(std::memory_order_relaxed) != 0) {
    grid_->AddCellButton(row, kColumnAlert, QLatin1String(CGridCtrl::kButtonCellText));
    SetAckProfile(row, result.profileId);
  } else if (grid_->RemoveCellButton(row, kColumnAlert, false)) {
    ClearAckProfile(row);  // the flag went without a press: nothing to acknowledge
  }
  grid_->SetItemBkColour(row, kColumnStatus, GetStatusColor(result.statusWord));
}

void CProMonitor::OnAlertAcked(int row) {
  // showEvent reads the button's text in this cell as a call for a button, so the text goes even
  // when no profile number is found below.
  grid_->SetItemText(row, kColumnAlert, QString());
  QTableWidgetItem* cell = grid_->GridItem(row, kColumnAlert);
  if (cell == nullptr || !cell->data(kAckRole).isValid()) return;
  const int profile_id = cell->data(kAckRole).toInt();
  // Taken out before the acknowledgement is sent, so that a second call for the same alert finds
  // no number and returns.
  ClearAckProfile(row);
  // The database first: once the engine's flag is cleared its next poll may alert again,
  // and that alert's results must not be marked acknowledged.
  results_.AckPollResult(profile_id);
  Globals().engine.Acked(profile_id, this, [](int /*result*/) {});
}

// The text is put together from the row's cells before the box opens, so results that arrive while
// it is open do not change it.
void CProMonitor::ShowMonitorDetails(int row) {
  if (row < 1) return;
  auto cell = [&](int column) { return grid_->GetItemText(row, column); };
  const QString text =
      State().g_Monitoring
          ? QStringLiteral("Application Type: ") + cell(kColumnAppType) + "\n" +
                "Profile: " + cell(kColumnProfile) + "\n" + "Service: " + cell(kColumnServiceType) +
                "\n" + "URL: " + cell(kColumnUrl) + "\n" + "Status: " + cell(kColumnStatus) + "\n" +
                "Response Time: " + cell(kColumnResponseTime) + " (msec)\n" +
                "Completion Time: " + cell(kColumnCompletionTime) + " (msec)\n" +
                "Throughput: " + cell(kColumnThroughput) + " (kbps)\n"
          : QStringLiteral("No Monitor Data!");
  QMessageBox::information(this, QStringLiteral("Quolvanix Monitor"), text);
}

// Compares the exact word, case included. A word that belongs to none of the groups, an empty one
// too, gets white.
QColor CProMonitor::GetStatusColor(std::string_view status) {
  using namespace qx;
  for (std::string_view red : {kWordNoResponse, kWordNoCompletion, kWordInactive, kWordAlert,
                               kWordMemoryLow, kWordWin98Unsupport})
    if (status == red) return QColor(255, 0, 0);
  for (std::string_view yellow :
       {kWordSlowResponse, kWordSlowCompletion, kWordPaused, kWordPending})
    if (status == yellow) return QColor(255, 255, 0);
  for (std::string_view cyan : {kWordLowThroughput, kWordSqlError, kWordCpuBusy, kWordStopped})
    if (status == cyan) return QColor(0, 255, 255);
  if (status == kWordNull || status == kWordDisabled) return QColor(204, 204, 204);
  if (status == kWordMonitoring) return QColor(255, 128, 192);
  return QColor(255, 255, 255);
}

// Compares without case. Whatever matches none of the names, such as "echo-TCP (7)" or an empty
// type, counts as "NET".
std::string CProMonitor::GetAppTypeOfService(std::string_view service_type) {
  using namespace qx;
  if (EqualsNoCase(service_type, kServiceHttp) || EqualsNoCase(service_type, kServiceHttps))
    return "WEB";
  if (EqualsNoCase(service_type, kServiceSqlQuery)) return "SQL";
  for (std::string_view win :
       {kServiceWindowsService, kServiceEventLog, kServiceCpu, kServiceMemory})
    if (EqualsNoCase(service_type, win)) return "WIN";
  return "NET";
}

}  // namespace console
