// Fixture of the Profile page's and the profile dialogs' tests: the page shown on its
// own, profiles saved through the console's profile client, a record ready for a dialog
// opened by the test itself, and readers of the list. Main thread only.
#ifndef QX_TESTS_CONSOLE_PROFILE_PAGE_SUPPORT_H_
#define QX_TESTS_CONSOLE_PROFILE_PAGE_SUPPORT_H_

#include <QComboBox>
#include <QMessageBox>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/config/profile_dialog.h"
#include "console/config/profile_page.h"
#include "console/core/profile_edit_record.h"
#include "tests/console/monitor_page_support.h"

namespace qxconsole_test {

class ProfilePageFixture : public MonitorPageFixture {
 protected:
  ~ProfilePageFixture() override;

  // Builds and shows the page, which loads the list.
  void MakePage();
  console::CProSystem& profiles() { return *profile_page_; }

  // "name|app|type|url|poll|timeout|collect|enabled" of each list row (boxes as 0/1).
  std::vector<std::string> ListRows() const;
  // The list row of `name`, -1 when none.
  int ListRow(const std::string& name) const;
  // Clicks the row of `name`.
  void ClickRow(const std::string& name);

  // A record as the page hands it to a new profile's dialog.
  console::ProfileEditRecord NewRecord(int kind, const std::string& type = "");

  // Shows `dialog`, presses its Test button and answers the text of the result's box,
  // checking the button and the wait cursor on the way (an information box owned by
  // the dialog).
  std::string PressTest(console::CProfileDialog& dialog);

  // Presses "&Save" of the shown `dialog`, first focusing `start` unless it is null.
  // With an empty `message` the dialog must close saved without a box; otherwise one
  // box owned by the dialog shows `message`, the dialog stays open and `focused` has the
  // focus, with its whole text selected when the check moved the focus to an edit; the
  // box has `icon` when one is given. True when the dialog was saved.
  bool ExpectSaveOutcome(console::CProfileDialog& dialog, QWidget* start,
                         const std::string& message, QWidget* focused,
                         std::optional<QMessageBox::Icon> icon = std::nullopt);

  // Chooses the item `text` of `box` as a user does.
  static void Choose(QComboBox* box, const std::string& text);

  std::string pending_name_;

 private:
  std::unique_ptr<console::CProSystem> profile_page_;
};

}  // namespace qxconsole_test

#endif  // QX_TESTS_CONSOLE_PROFILE_PAGE_SUPPORT_H_
