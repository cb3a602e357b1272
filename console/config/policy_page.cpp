/*
 * Shows one profile's alert policy as a grid of statuses against alert methods and opens the page
 * that edits a cell's method. Choosing a profile sets the statuses of its service type, rebuilds
 * the grid and fills it from the stored alerts. Opening a cell notes its row, puts the method's
 * page into the sheet and runs it; the page's signal then leads to a queued broadcast of the
 * profile and status. When the sheet closes, the grid is filled again.
 */
#include "console/config/policy_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/codes.h"
#include "common/sql_text.h"
#include "console/config/alert_entry_pages.h"
#include "console/config/recipient_method_pages.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"
#include "platform/com/error.h"

namespace console {

namespace {

constexpr int kLabelWidth = 115;
const QColor kTitleColour(128, 0, 64);
const QColor kSetColour(0, 255, 0);
const QColor kUnsetColour(255, 255, 255);

struct MethodColumn {
  const char* title;
  // The ALMETHOD values that mark the cell as set, tried in order.
  std::vector<std::string_view> methods;
};
// An entry's position is its grid column, so the order here must agree with the column constants
// that index the pages. Entry 0 is the label column and has no method.
const MethodColumn kMethodColumns[CProAlertSettings::kColumnCount] = {
    {"", {}},
    {"Email", {qx::kMethodTo, qx::kMethodCc, qx::kMethodBcc}},
    {"ICQ", {qx::kMethodIcq}},
    {"SNMP Trap", {qx::kMethodSnmpTrap}},
    {"Windows Message", {qx::kMethodNtMessage}},
    {"HTTP Request", {qx::kMethodHttp}},
    {"Command-line", {qx::kMethodProgram}},
};

// The order in which the pages get the posted selection.
constexpr int kBroadcastOrder[] = {
    CProAlertSettings::kColumnEmail,          CProAlertSettings::kColumnHttpRequest,
    CProAlertSettings::kColumnCommandLine,    CProAlertSettings::kColumnIcq,
    CProAlertSettings::kColumnWindowsMessage, CProAlertSettings::kColumnSnmpTrap,
};

}  // namespace

// The order returned is the order of the grid rows from top to bottom. Types that match no case
// fall through to the last line and get the same pair as ping.
std::vector<std::string_view> CProAlertSettings::StatusesOfType(std::string_view type_name) {
  using namespace qx;
  if (EqualsNoCase(type_name, kServiceHttp) || EqualsNoCase(type_name, kServiceHttps))
    return {kWordSlowResponse, kWordSlowCompletion, kWordNoResponse, kWordNoCompletion,
            kWordLowThroughput};
  if (EqualsNoCase(type_name, kServicePing)) return {kWordSlowResponse, kWordNoResponse};
  if (EqualsNoCase(type_name, kServiceWindowsService))
    return {kWordNoResponse, kWordStopped, kWordPaused, kWordPending, kWordRunning};
  if (EqualsNoCase(type_name, kServiceEventLog)) return {kWordAlert};
  if (EqualsNoCase(type_name, kServiceCpu)) return {kWordCpuBusy, kWordNoResponse};
  if (EqualsNoCase(type_name, kServiceMemory)) return {kWordMemoryLow, kWordNoResponse};
  if (EqualsNoCase(type_name, kServiceSqlQuery))
    return {kWordSlowResponse, kWordSlowCompletion, kWordNoResponse, kWordNoCompletion,
            kWordSqlError};
  return {kWordSlowResponse, kWordNoResponse};
}

CProAlertSettings::CProAlertSettings(QWidget* parent)
    : QWidget(parent),
      profiles_(new QComboBox),
      grid_(new CGridCtrl),
      sheet_(new CMySheet("Alert Settings", this, 0)) {
  setWindowTitle("Policy");
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Profile:"));
  top->addWidget(profiles_, 1);
  top->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(grid_, 1);

  pages_[kColumnEmail] = new CProAlertByEmail(this);
  pages_[kColumnIcq] = new CProAlertByIcq(this);
  pages_[kColumnSnmpTrap] = new CProSnmpTrap(this);
  pages_[kColumnWindowsMessage] = new CProNTMessager(this);
  pages_[kColumnHttpRequest] = new CProAlertByHttp(this);
  pages_[kColumnCommandLine] = new CProAlertByProgram(this);
  for (int column = 1; column < kColumnCount; ++column) {
    pages_[column]->hide();
    // Queued delivery means the slot runs from the event loop, after the page has finished the
    // code that emitted the signal.
    connect(pages_[column], &CAlertMethodPage::AlertPageActive, this,
            &CProAlertSettings::OnAlertPageActive, Qt::QueuedConnection);
  }

  connect(profiles_, &QComboBox::currentIndexChanged, this,
          &CProAlertSettings::OnPolicyProfileChange);
  connect(grid_, &CGridCtrl::GridCellDoubleClicked, this, [this](int row, int column) {
    if (row > 0 && column > 0) OpenPolicyCell(row, column);
  });
  connect(grid_, &CGridCtrl::GridCellClicked, this, [this](int row, int column) {
    if (row == grid_->GetRowCount() - 1 && column > 0) OpenPolicyCell(row, column);
  });
  BuildPolicyGrid();
}

void CProAlertSettings::OnInitDialog() {
  statuses_.clear();
  Globals().service_type.ReadServiceTypes("ALL");
  {
    // Without the blocker, clearing the box and adding the first item could each change the
    // current index and rebuild the grid over a half-filled list. The block ends before the one
    // explicit call to OnPolicyProfileChange, which does the work once.
    const QSignalBlocker quiet(profiles_);
    profiles_->clear();
    qx::RecordsetPtr profiles = Globals().service.ReadProfiles("ALL");
    if (profiles) {
      try {
        for (profiles->MoveFirst(); !profiles->IsEof(); profiles->MoveNext()) {
          profiles_->addItem(QString::fromStdString(VariantToString(profiles->Value("SVNAME"))),
                             VariantToScaledInt(profiles->Value("SVRFNBR"), ""));
        }
      } catch (const com::Error&) {
        // The profiles read so far stay listed.
      }
    }
    profiles_->setCurrentIndex(profiles_->count() > 0 ? 0 : -1);
  }
  OnPolicyProfileChange();
}

// With no profile selected the item data is invalid and toInt gives 0, so the type is looked up
// for number 0. The ALL label goes in last, and FillPolicyGrid relies on that when it treats the
// last row as the ALL row.
void CProAlertSettings::OnPolicyProfileChange() {
  const int32_t profile = profiles_->currentData().toInt();
  const int32_t type = Globals().service.GetServiceTypeOfProfile(profile);
  const std::string type_name = Globals().service_type.FindServiceType(type);
  statuses_.clear();
  for (std::string_view status : StatusesOfType(type_name))
    statuses_ << QString::fromUtf8(status.data(), static_cast<qsizetype>(status.size()));
  statuses_ << kAllStatusesLabel;
  BuildPolicyGrid();
}

void CProAlertSettings::BuildPolicyGrid() {
  grid_->RemoveAllCellButtons();
  grid_->setRowCount(0);
  QStringList titles;
  for (const MethodColumn& column : kMethodColumns) titles << column.title;
  grid_->SetHeaderTexts(titles);
  for (int column = 0; column < kColumnCount; ++column) {
    QTableWidgetItem* title = grid_->horizontalHeaderItem(column);
    if (title == nullptr) continue;
    title->setForeground(kTitleColour);
    if (column > 0) title->setTextAlignment(Qt::AlignCenter);
  }
  // Row 0 is not used for a status, hence the extra one. An HTTP profile has five statuses plus
  // ALL, so six labels, a count of 7, and labels in rows 1 to 6 taken from statuses_[0] to
  // statuses_[5].
  grid_->SetRowCount(static_cast<int>(statuses_.size()) + 1);
  QHeaderView* header = grid_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Stretch);  // the methods share the rest
  // The call for all sections has to come first: made after this one, it would stretch the label
  // column too and its fixed width would be lost.
  header->setSectionResizeMode(kColumnLabel, QHeaderView::Fixed);
  grid_->setColumnWidth(kColumnLabel, kLabelWidth);
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QPalette palette = grid_->palette();
  palette.setColor(QPalette::Base, Qt::white);
  grid_->setPalette(palette);
  for (int row = 1; row < grid_->GetRowCount(); ++row) {
    grid_->SetItemText(row, kColumnLabel, statuses_[row - 1]);
    QTableWidgetItem* label = grid_->GridItem(row, kColumnLabel);
    label->setForeground(kTitleColour);
    label->setFlags(Qt::ItemIsEnabled);
    for (int column = 1; column < kColumnCount; ++column) {
      QTableWidgetItem* cell = grid_->GridItem(row, column);
      cell->setTextAlignment(Qt::AlignCenter);
      cell->setFlags(Qt::ItemIsEnabled);
    }
  }
  FillPolicyGrid();
}

void CProAlertSettings::FillPolicyGrid() {
  const int last_row = grid_->GetRowCount() - 1;
  if (profiles_->currentIndex() >= 0) {
    qx::RecordsetPtr policy =
        Globals().alerts.ReadAlerts(std::to_string(profiles_->currentData().toInt()));
    try {
      com::ComPtr<ado::Recordset> rows;
      if (policy) {
        policy->MoveFirst();
        // The alerts are a child recordset in the first row's rsData chapter. With no policy or no
        // row, rows stays null and the cells are marked unset.
        if (!policy->IsEof()) rows = policy->Chapter("rsData");
      }
      for (int row = 1; row < last_row; ++row) {
        const std::string status = grid_->GetItemText(row, kColumnLabel).toStdString();
        for (int column = 1; column < kColumnCount; ++column) {
          bool set = false;
          for (std::string_view method : kMethodColumns[column].methods) {
            if (!rows) break;
            // Each new filter replaces the last, so none has to be reset. For the Email column, a
            // status with only a Bcc alert fails the To and Cc filters and is marked at the third.
            rows->SetFilter("SSDESC=" + qx::QuoteSQL(status) +
                            " and ALMETHOD=" + qx::QuoteSQL(method));
            set = !rows->IsEof();
            if (set) break;
          }
          grid_->SetItemText(row, column, set ? "*" : "-");
          grid_->SetItemBkColour(row, column, set ? kSetColour : kUnsetColour);
        }
      }
    } catch (const com::Error&) {
      // Rows that could not be read show nothing; nothing else depends on them.
    }
  }
  for (int column = 1; column < kColumnCount; ++column) {
    if (grid_->CellButton(last_row, column) == nullptr)
      grid_->AddCellButton(last_row, column, "ALL");
    grid_->SetItemText(last_row, column, "ALL");
  }
  grid_->viewport()->update();
}

void CProAlertSettings::OpenPolicyCell(int row, int column) {
  if (profiles_->currentText().isEmpty()) {
    ShowMessage("Please select a profile.", this, kInformationMessage);
    return;
  }
  // Set before the page runs, because OnAlertPageActive reads the row while the sheet is still
  // open.
  open_row_ = row;
  open_column_ = column;
  ShowMethodPage(column);
  FillPolicyGrid();
}

void CProAlertSettings::ShowMethodPage(int page) {
  if (page < 1 || page >= kColumnCount) return;
  QTabWidget* tabs = sheet_->tabs();
  // removeTab does not delete the page, so it is hidden and given back to this widget as parent,
  // ready for a later opening. Index 0 is taken each time because the remaining tabs move down.
  while (tabs->count() > 0) {
    QWidget* shown = tabs->widget(0);
    tabs->removeTab(0);
    shown->hide();
    shown->setParent(this);
  }
  CAlertMethodPage* method_page = pages_[page];
  method_page->OnInitDialog();
  sheet_->AddPage(method_page, method_page->windowTitle());
  sheet_->setWindowTitle("Policy Setting");
  sheet_->exec();
}

void CProAlertSettings::OnAlertPageActive() {
  BroadcastAlertSelection(grid_->GetItemText(open_row_, kColumnLabel));
}

void CProAlertSettings::BroadcastAlertSelection(const QString& label) {
  if (profiles_->currentText().isEmpty()) return;
  // posted_ is a member because the queued calls read it after this function has returned. A
  // second broadcast before delivery would give both calls the newer selection.
  posted_.profileName = profiles_->currentText().toStdString();
  if (label != kAllStatusesLabel) {
    posted_.statusText = label.toStdString();
  } else {
    // The ALL row stands for every status, so the page gets them as one text: for ping,
    // kWordSlowResponse and kWordNoResponse with a comma between.
    QStringList every;
    for (const QString& status : statuses_)
      if (status != kAllStatusesLabel) every << status;
    posted_.statusText = every.join(",").toStdString();
  }
  posted_.profileNumber = profiles_->currentData().toInt();
  for (int column : kBroadcastOrder) {
    CAlertMethodPage* page = pages_[column];
    if (!page->isVisible()) continue;  // only the page on show has a window
    QMetaObject::invokeMethod(
        page, [page, this] { page->OnAlertSelect(posted_); }, Qt::QueuedConnection);
  }
}

}  // namespace console
