/*
 * Puts test data in place and turns what the grid, the lists and the database hold into plain
 * strings and numbers that a test can compare. Recipients and entries are saved past the alert
 * clients, so a fault in those cannot hide in the setup, and results are read back by direct SQL.
 * Profiles belong in the database before ShowPolicy, which reads them while it sets up the page.
 * RowOf, GridRows and SelectProfile use that page and so need ShowPolicy first. The free functions
 * at the end work on a list they are given and need no fixture.
 */
#include "tests/console/alert_page_support.h"

#include <QVBoxLayout>
#include <algorithm>

#include "common/codes.h"
#include "common/data/class_alert_recipient.h"
#include "common/data/class_alerts.h"
#include "common/sql_text.h"
#include "console/core/console_globals.h"
#include "console/core/profile_edit_record.h"

namespace qxconsole_test {

AlertPageFixture::AlertPageFixture() = default;
AlertPageFixture::~AlertPageFixture() = default;

// The type picks the record's kind and which member is filled; the values go in by position, so
// their order must match the member's fields. A type that no branch names, such as "door-test
// (4000)", ends in the last branch as a net profile.
int32_t AlertPageFixture::AddProfile(const std::string& name, const std::string& type,
                                     const std::string& target) {
  console::ProfileEditRecord record;
  record.serviceType = type;
  record.profileName = name;
  record.enabled = 1;
  if (qx::EqualsNoCase(type, qx::kServiceHttp) || qx::EqualsNoCase(type, qx::kServiceHttps)) {
    record.kind = console::kProfileKindWeb;
    record.web = {"http://" + target + "/", "60", "5", "10", "", "5"};
  } else if (type == qx::kServiceSqlQuery) {
    record.kind = console::kProfileKindSql;
    record.sql = {"Shop", "reader", "secret", "select 1", "60", "1", "2", "", "5"};
  } else if (type == qx::kServiceWindowsService) {
    record.kind = console::kProfileKindService;
    record.service = {target, "cron", "60"};
  } else if (type == qx::kServiceEventLog) {
    record.kind = console::kProfileKindEventLog;
    record.eventLog = {target, "System", "kernel", "0", "Error", "60"};
  } else if (type == qx::kServiceCpu || type == qx::kServiceMemory) {
    record.kind = console::kProfileKindCpuMemory;
    record.cpuMemory = {target, "60", "90"};
  } else {
    // Net profiles share the web member, with the bare target where a web profile has its URL.
    record.kind = console::kProfileKindNet;
    record.web = {target, "60", "5", "", "", "5"};
  }
  // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void.
  EXPECT_EQ(console::Globals().service.AddProfile(record), 1) << name << " " << type;
  // The number is looked up by name, so a test should give each of its profiles a name of its own.
  return Number("select SVRFNBR from SERVICE where SVNAME=" + qx::QuoteSQL(name));
}

void AlertPageFixture::AddRecipient(const std::string& name, const std::string& email,
                                    const std::string& icq, const std::string& mobile,
                                    int enabled) {
  auto recipient = qxdata_test::Create<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
  // Number -1 goes with a recipient that is not stored yet.
  recipient->put_ARRFNBR(-1);
  recipient->put_ARNAME(name);
  recipient->put_AREMAIL(email);
  recipient->put_ARICQ(icq);
  recipient->put_ARMOBILE(mobile);
  recipient->put_ARENABLE(enabled);
  ASSERT_EQ(recipient->Save(), 1) << name;
}

void AlertPageFixture::AddEntry(int32_t profile, const std::string& status,
                                const std::string& method, const std::string& value) {
  auto alerts = qxdata_test::Create<qx::IClassAlerts>(qx::kProgIdClassAlerts);
  ASSERT_EQ(alerts->AddNew(profile, status, method, value), 1) << value;
}

std::string AlertPageFixture::Entries(int32_t profile, const std::string& method) const {
  // The join turns status numbers into their texts. With no rows the loop is skipped and the
  // result is "".
  qx::RecordsetPtr rows = folder_.Open(
      "select SSDESC, ALPARA from ALERTS a join STATUS s on a.SSRFNBR=s.SSRFNBR where SVRFNBR=" +
      std::to_string(profile) + " and ALMETHOD=" + qx::QuoteSQL(method));
  std::vector<std::string> entries;
  for (rows->MoveFirst(); !rows->IsEof(); rows->MoveNext())
    entries.push_back(rows->Value("SSDESC").ToText() + "=" + rows->Value("ALPARA").ToText());
  // Sorting makes the result independent of the row order; equal entries stay, so duplicates show
  // up as "OK=Ann|OK=Ann".
  std::sort(entries.begin(), entries.end());
  std::string joined;
  for (const std::string& entry : entries) joined += (joined.empty() ? "" : "|") + entry;
  return joined;
}

int32_t AlertPageFixture::Number(const std::string& select) const {
  return static_cast<int32_t>(folder_.Scalar(select).ToInt64());
}

void AlertPageFixture::ShowPolicy() {
  host_ = std::make_unique<QWidget>();
  // The host widget owns the page as its Qt parent, so policy_ is valid only as long as host_
  // lives. A second call replaces both.
  policy_ = new console::CProAlertSettings(host_.get());
  auto* layout = new QVBoxLayout(host_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(policy_);
  host_->resize(820, 280);
  // Called by hand because the page stands in a plain widget here.
  policy_->OnInitDialog();
  host_->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
}

int AlertPageFixture::RowOf(const std::string& label) const {
  // Starts below the header row, which leaves 0 free to mean "not found".
  for (int row = 1; row < policy_->grid()->GetRowCount(); ++row)
    if (policy_->grid()->GetItemText(row, 0).toStdString() == label) return row;
  return 0;
}

std::vector<std::string> AlertPageFixture::GridRows() const {
  std::vector<std::string> rows;
  const console::CGridCtrl& grid = *policy_->grid();
  // The header is left out, so grid row n is at index n - 1 of the result.
  for (int row = 1; row < grid.GetRowCount(); ++row) {
    std::string text = grid.GetItemText(row, 0).toStdString();
    for (int column = 1; column < grid.columnCount(); ++column)
      text += "|" + grid.GetItemText(row, column).toStdString();
    rows.push_back(text);
  }
  return rows;
}

void AlertPageFixture::SelectProfile(const std::string& name) {
  const int index = policy_->profileCombo()->findText(QString::fromStdString(name));
  // findText gives -1 for an unknown name; stopping here keeps that from clearing the combo's
  // selection.
  ASSERT_GE(index, 0) << name;
  policy_->profileCombo()->setCurrentIndex(index);
}

std::vector<std::string> ColumnTexts(const QTableWidget& list, int column) {
  std::vector<std::string> texts;
  for (int row = 0; row < list.rowCount(); ++row) {
    QTableWidgetItem* item = list.item(row, column);
    // A cell that was never given an item has a null pointer and counts as empty text.
    texts.push_back(item != nullptr ? item->text().toStdString() : "");
  }
  return texts;
}

int RowWith(const QTableWidget& list, const std::string& text) {
  // With equal texts the first row wins.
  for (int row = 0; row < list.rowCount(); ++row)
    if (list.item(row, 0) != nullptr && list.item(row, 0)->text().toStdString() == text) return row;
  return -1;
}

QPoint CellCentre(const QTableWidget& table, int row, int column) {
  return table.visualRect(table.model()->index(row, column)).center();
}

void ClickRow(console::CDataListCtrl& list, int row) {
  // visualRect gives viewport coordinates and item views take their mouse events there, so the
  // click goes to the viewport and not to the list itself.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CellCentre(list, row, 0));
}

}  // namespace qxconsole_test
