/*
 * Drives the Profile page and the profile dialogs as a user would, so that tests can read the list
 * as plain strings and check a dialog's outcome in one call. MakePage comes first: the list
 * readers and ClickRow use the page it builds. PressTest and ExpectSaveOutcome work on a dialog
 * the test opened itself; both note how many message boxes were recorded before the click and
 * judge by what was added.
 */
#include "tests/console/profile_page_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "console/core/console_globals.h"

namespace qxconsole_test {

// The page is destroyed here, before the destructor of the base fixture starts.
ProfilePageFixture::~ProfilePageFixture() { profile_page_.reset(); }

void ProfilePageFixture::MakePage() {
  profile_page_ = std::make_unique<console::CProSystem>();
  profile_page_->OnInitDialog();  // as when the page joins the sheet
  profile_page_->resize(780, 360);
  profile_page_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(profile_page_.get()));
}

std::vector<std::string> ProfilePageFixture::ListRows() const {
  std::vector<std::string> rows;
  const console::CDataListCtrl* list = profile_page_->list();
  for (int row = 0; row < list->rowCount(); ++row) {
    std::string text;
    for (int c = 0; c < list->columnCount(); ++c) {
      if (c > 0) text += "|";
      const QTableWidgetItem* item = list->item(row, c);
      // A cell without an item leaves its field empty, but its separator is already written, so
      // later fields keep their place.
      if (item == nullptr) continue;
      // From this column on the cells are check boxes whose state counts, not their text.
      if (c >= console::CProSystem::kColumnCollectData)
        text += item->checkState() == Qt::Checked ? "1" : "0";
      else
        text += item->text().toStdString();
    }
    rows.push_back(text);
  }
  return rows;
}

int ProfilePageFixture::ListRow(const std::string& name) const {
  const console::CDataListCtrl* list = profile_page_->list();
  for (int row = 0; row < list->rowCount(); ++row)
    if (list->item(row, 0) != nullptr && list->item(row, 0)->text().toStdString() == name)
      return row;
  return -1;
}

void ProfilePageFixture::ClickRow(const std::string& name) {
  const int row = ListRow(name);
  ASSERT_GE(row, 0) << name;
  console::CDataListCtrl* list = profile_page_->list();
  const QRect cell = list->visualItemRect(list->item(row, 0));
  // visualItemRect answers viewport coordinates, so the click has to go to the viewport and not to
  // the list itself.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
}

console::ProfileEditRecord ProfilePageFixture::NewRecord(int kind, const std::string& type) {
  console::ProfileEditRecord record;
  record.kind = kind;
  record.serviceType = type;
  record.rsProfiles = console::Globals().service.ReadProfiles("ALL");
  record.rsServiceTypes = console::Globals().service_type.ReadServiceTypes("ALL");
  // Narrows the types to those with STENABLE=1.
  record.rsServiceTypes->SetFilter("STENABLE=1");
  return record;
}

std::string ProfilePageFixture::PressTest(console::CProfileDialog& dialog) {
  dialog.show();
  // Counted before the click, so a box that opens during the click is noticed too.
  const size_t shown = driver().boxes().size();
  dialog.testButton()->click();
  EXPECT_FALSE(dialog.testButton()->isEnabled());
  EXPECT_EQ(dialog.testButton()->text(), "&Testing...");
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  if (!WaitUntil([&] { return driver().boxes().size() > shown; })) return "";
  EXPECT_TRUE(dialog.testButton()->isEnabled());
  EXPECT_EQ(dialog.testButton()->text(), "&Test");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(driver().boxes().back().icon, QMessageBox::Information);
  EXPECT_TRUE(driver().boxes().back().owned);
  return driver().boxes().back().text;
}

bool ProfilePageFixture::ExpectSaveOutcome(console::CProfileDialog& dialog, QWidget* start,
                                           const std::string& message, QWidget* focused,
                                           std::optional<QMessageBox::Icon> icon) {
  if (start != nullptr) start->setFocus();
  const size_t shown = driver().boxes().size();
  dialog.saveButton()->click();
  if (message.empty()) {
    EXPECT_EQ(driver().boxes().size(), shown);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    return dialog.result() == QDialog::Accepted;
  }
  EXPECT_EQ(driver().boxes().size(), shown + 1);
  // Without a new box, back() below would read an old box or an empty list.
  if (driver().boxes().size() != shown + 1) return false;
  EXPECT_EQ(driver().boxes().back().text, message);
  EXPECT_TRUE(driver().boxes().back().owned);
  if (icon) {
    EXPECT_EQ(driver().boxes().back().icon, *icon);
  }
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), focused);
  // When the focus was on the edit from the start, its selection is left unchecked.
  if (auto* edit = qobject_cast<QLineEdit*>(focused); edit != nullptr && focused != start) {
    EXPECT_EQ(edit->selectedText(), edit->text());
  }
  return false;
}

void ProfilePageFixture::Choose(QComboBox* box, const std::string& text) {
  const int index = box->findText(QString::fromStdString(text));
  ASSERT_GE(index, 0) << text;
  box->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which Qt keeps for user choices, so it is sent by
  // hand once the new index is set.
  emit box->activated(index);
}

}  // namespace qxconsole_test
