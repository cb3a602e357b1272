// Fixture of the alert pages' tests: profiles of each kind saved through the console's
// profile client, recipients and entries written through the data classes, the Policy
// page in a window of its own, and a way to run a test's actions on an alert-method page
// inside the policy page's modal sheet once the page has loaded its selection. Main
// thread only.
#ifndef QX_TESTS_CONSOLE_ALERT_PAGE_SUPPORT_H_
#define QX_TESTS_CONSOLE_ALERT_PAGE_SUPPORT_H_

#include <QPoint>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/config/policy_page.h"
#include "console/core/data_list_ctrl.h"
#include "console/core/my_sheet.h"
#include "tests/console/console_test_support.h"

namespace qxconsole_test {

class AlertPageFixture : public ConsoleTest {
 protected:
  AlertPageFixture();
  ~AlertPageFixture() override;

  // A profile of the listed service type `type` ("http", "ping ()", "Windows Service",
  // "echo-TCP (7)", ...) on `target`, saved through the console's profile client: its
  // number.
  int32_t AddProfile(const std::string& name, const std::string& type,
                     const std::string& target = "127.0.0.1");
  // A recipient written through the data class.
  void AddRecipient(const std::string& name, const std::string& email, const std::string& icq = "",
                    const std::string& mobile = "", int enabled = 1);
  // One alert entry written through the data class.
  void AddEntry(int32_t profile, const std::string& status, const std::string& method,
                const std::string& value);
  // The entries of `method` of the profile, "STATUS=value" sorted, joined by "|".
  std::string Entries(int32_t profile, const std::string& method) const;
  int32_t Number(const std::string& select) const;

  // Shows the Policy page (its initialisation reads the profiles) in a window of its own.
  void ShowPolicy();
  console::CProAlertSettings& policy() { return *policy_; }
  // The grid row of a status label; 0 when none.
  int RowOf(const std::string& label) const;
  // "label|c1|...|c6" of each grid row.
  std::vector<std::string> GridRows() const;
  // Selects the profile of that name in the combo.
  void SelectProfile(const std::string& name);

  // Opens the method page of (row, column) through OpenPolicyCell and runs `act` on it
  // once it has loaded its selection; the sheet closes afterwards.
  template <class Page>
  void WithMethodPage(int row, int column, const std::function<void(Page&)>& act) {
    auto* page = qobject_cast<Page*>(policy_->methodPage(column));
    ASSERT_NE(page, nullptr);
    const int loads = page->loads();
    bool ran = false;
    driver_.OnDialog<console::CMySheet>([&](console::CMySheet& sheet) {
      auto close = qScopeGuard([&] { sheet.reject(); });
      EXPECT_EQ(sheet.windowTitle(), "Policy Setting");
      ASSERT_EQ(sheet.tabs()->count(), 1);
      ASSERT_EQ(sheet.tabs()->currentWidget(), page);
      ASSERT_TRUE(WaitUntil([&] { return page->loads() > loads; }));
      ran = true;
      act(*page);
    });
    policy_->OpenPolicyCell(row, column);
    EXPECT_TRUE(ran);
  }
  // Waits until the page has loaded again after a change that reloads it.
  template <class Page>
  bool WaitForReload(const Page& page, int loads) {
    return WaitUntil([&] { return page.loads() > loads; });
  }

 private:
  std::unique_ptr<QWidget> host_;
  console::CProAlertSettings* policy_ = nullptr;
};

// The texts of column `column` of every row of a list.
std::vector<std::string> ColumnTexts(const QTableWidget& list, int column = 0);
// The row of `list` whose column 0 reads `text`; -1 when none.
int RowWith(const QTableWidget& list, const std::string& text);
// Selects the row as a click of the user does (the list's selection signal included).
void ClickRow(console::CDataListCtrl& list, int row);
// The centre of a table cell in its viewport's coordinates.
QPoint CellCentre(const QTableWidget& table, int row, int column);

}  // namespace qxconsole_test

#endif  // QX_TESTS_CONSOLE_ALERT_PAGE_SUPPORT_H_
