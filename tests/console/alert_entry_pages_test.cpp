// The HTTP Request, Command-line, Windows Message and SNMP Trap pages in the policy
// page's sheet, with their input dialogs: entries added, changed and deleted, how they
// are stored and shown, what is refused and what is logged.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "console/config/alert_entry_pages.h"
#include "console/core/console_globals.h"
#include "console/core/input_dialogs.h"
#include "tests/console/alert_page_support.h"

namespace {

using console::CAddressDlg;
using console::CProAlertSettings;
using console::CProgramUrlDlg;
using qxconsole_test::ClickRow;
using qxconsole_test::ColumnTexts;
using qxconsole_test::SaveScreenshot;
using Strings = std::vector<std::string>;

// Each test starts with one http profile, "shop", whose number is kept in web_. The tests never
// select a profile themselves; they work on the one the policy page shows when it opens.
class AlertEntryPagesTest : public qxconsole_test::AlertPageFixture {
 protected:
  AlertEntryPagesTest() { web_ = AddProfile("shop", "http"); }

  // Presses `button` of the page, runs `fill` on the dialog of type Dialog that it opens
  // and waits until the page has loaded again.
  template <class Dialog>
  void Through(console::CAlertEntryPage& page, QPushButton* button,
               std::function<void(Dialog&)> fill, bool reloads = true) {
    // The handler is registered before the click because the dialog opens during the click.
    driver_.OnDialog<Dialog>(std::move(fill));
    // Taken before the click, so a reload that has already finished by the time the click returns
    // still counts.
    const int loads = page.loads();
    QTest::mouseClick(button, Qt::LeftButton);
    // A cancelled or refused dialog leaves the page as it is; callers pass false then, since the
    // wait would only time out.
    if (reloads) {
      ASSERT_TRUE(WaitForReload(page, loads));
    }
  }
  // Column 0 holds the location or address; on the HTTP and command-line pages column 1 holds the
  // parameters.
  Strings Shown(const console::CAlertEntryPage& page, int column = 0) const {
    return ColumnTexts(*page.entryList(), column);
  }

  int32_t web_ = 0;
};

TEST_F(AlertEntryPagesTest, HttpEntriesAreStoredWholeAndShownSplit) {
  ShowPolicy();
  const int row = RowOf("NO RESPONSE");
  WithMethodPage<console::CProAlertByHttp>(
      row, CProAlertSettings::kColumnHttpRequest, [&](console::CProAlertByHttp& page) {
        // No row is selected yet, so there is nothing to change or delete.
        EXPECT_FALSE(page.editButton()->isEnabled());
        EXPECT_FALSE(page.deleteButton()->isEnabled());
        Through<CProgramUrlDlg>(page, page.newButton(), [](CProgramUrlDlg& dialog) {
          EXPECT_EQ(dialog.windowTitle(), "HTTP Settings");
          EXPECT_EQ(dialog.locationLabel()->text(), "HTTP URL:");
          // isHidden looks at the button's own hidden state. It does not depend on whether the
          // dialog is already on the screen, as isVisible would.
          EXPECT_TRUE(dialog.browseButton()->isHidden());
          EXPECT_EQ(dialog.locationEdit()->text(), "http://");
          dialog.locationEdit()->setText("http://127.0.0.1:8080/hook");
          dialog.parametersEdit()->setText("profile=shop&x=1");
          SaveScreenshot(&dialog, "http-dialog");
          QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        });
        // Without parameters the value is stored with no "+" at the end, as the check of the
        // stored entries shows.
        Through<CProgramUrlDlg>(page, page.newButton(), [](CProgramUrlDlg& dialog) {
          dialog.locationEdit()->setText("http://a.test/plain");
          QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        });
        // Later rows stand above earlier ones.
        EXPECT_EQ(Shown(page), (Strings{"http://a.test/plain", "http://127.0.0.1:8080/hook"}));
        // The empty cell belongs to the entry saved without parameters.
        EXPECT_EQ(Shown(page, 1), (Strings{"", "profile=shop&x=1"}));
        SaveScreenshot(page.window(), "http-single");
      });
  // The stored value joins location and parameters with "+". The order here is the sorted order of
  // Entries, not that of the list.
  EXPECT_EQ(Entries(web_, "HTTP"),
            "NO RESPONSE=http://127.0.0.1:8080/hook+profile=shop&x=1|"
            "NO RESPONSE=http://a.test/plain");
  const Strings log = SystemLogEvents();
  // Only the last two events are compared, because the log can hold earlier ones.
  EXPECT_EQ(Strings(log.end() - 2, log.end()),
            (Strings{"Add new Service :shop Alert Schedule ,HTTP: "
                     "http://127.0.0.1:8080/hook+profile=shop&x=1",
                     "Add new Service :shop Alert Schedule ,HTTP: http://a.test/plain"}));
}

TEST_F(AlertEntryPagesTest, ACommandLineSplitsAtItsFirstPlus) {
  // The value has two plus signs: the first one parts the location "/opt/notify" from the
  // parameters "a+b", and the second stays inside the parameters.
  AddEntry(web_, "SLOW RESPONSE", "PROGRAM", "/opt/notify+a+b");
  bool chosen = false;
  // Replaces the file dialog for the whole class, not for one dialog. The lambda holds a reference
  // to the local `chosen`, so it has to be taken out again before the test ends.
  CProgramUrlDlg::SetFileChooser([&chosen](QWidget*, const QString& filter) {
    EXPECT_EQ(filter, "All Type Files (*)");
    chosen = true;
    return QString("/usr/local/bin/page-me");
  });
  ShowPolicy();
  WithMethodPage<console::CProAlertByProgram>(
      RowOf("SLOW RESPONSE"), CProAlertSettings::kColumnCommandLine,
      [&](console::CProAlertByProgram& page) {
        EXPECT_EQ(Shown(page), Strings{"/opt/notify"});
        EXPECT_EQ(Shown(page, 1), Strings{"a+b"});
        // The change button works on the selected row, so the click has to come first.
        ClickRow(*page.entryList(), 0);
        EXPECT_TRUE(page.editButton()->isEnabled());
        Through<CProgramUrlDlg>(page, page.editButton(), [](CProgramUrlDlg& dialog) {
          EXPECT_EQ(dialog.windowTitle(), "Command Line Settings");
          EXPECT_EQ(dialog.locationLabel()->text(), "Command Line:");
          EXPECT_FALSE(dialog.browseButton()->isHidden());
          EXPECT_EQ(dialog.locationEdit()->text(), "/opt/notify");
          EXPECT_EQ(dialog.parametersEdit()->text(), "a+b");
          // Browse replaces the location only; the parameters stay, which is why the stored value
          // below still ends in "+a+b".
          QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
          EXPECT_EQ(dialog.locationEdit()->text(), "/usr/local/bin/page-me");
          SaveScreenshot(&dialog, "program-dialog");
          QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        });
        EXPECT_EQ(Shown(page), Strings{"/usr/local/bin/page-me"});
        SaveScreenshot(page.window(), "program-single");
        // A cancelled dialog changes nothing.
        ClickRow(*page.entryList(), 0);
        // The last argument is false because a cancelled dialog brings no reload to wait for.
        Through<CProgramUrlDlg>(
            page, page.editButton(),
            [](CProgramUrlDlg& dialog) {
              dialog.locationEdit()->setText("/bin/other");
              QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
            },
            false);
      });
  // Removes the chooser before `chosen` goes out of scope.
  CProgramUrlDlg::SetFileChooser(nullptr);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(Entries(web_, "PROGRAM"), "SLOW RESPONSE=/usr/local/bin/page-me+a+b");
  // The last event is still the saved change, so the cancelled dialog logged nothing after it.
  EXPECT_EQ(SystemLogEvents().back(),
            "Modify Service :shop Alert Schedule ,PROGRAM: /usr/local/bin/page-me+a+b");
}

TEST_F(AlertEntryPagesTest, AnEmptyLocationIsRefused) {
  ShowPolicy();
  for (int column :
       {CProAlertSettings::kColumnHttpRequest, CProAlertSettings::kColumnCommandLine}) {
    // The page is taken as the common base class, which the cast in WithMethodPage accepts for
    // both columns, so one body serves both pages.
    WithMethodPage<console::CAlertEntryPage>(
        RowOf("NO RESPONSE"), column, [&](console::CAlertEntryPage& page) {
          // Queued before the dialog opens, because the refusal box comes up while the dialog is
          // still open.
          driver_.AnswerBoxes({QMessageBox::Ok});
          Through<CProgramUrlDlg>(
              page, page.newButton(),
              [](CProgramUrlDlg& dialog) {
                dialog.locationEdit()->clear();
                QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
                EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
                // The refused save leaves the dialog open, so the handler has to close it itself
                // to let the click on New return.
                dialog.reject();
              },
              false);
        });
  }
  // The two pages use the same dialog but word the refusal differently; the texts come in the
  // order of the columns in the loop.
  EXPECT_EQ(driver_.texts(), (Strings{"Please input URL.", "Please input program."}));
  // The joined text is empty only when both methods have no entries.
  EXPECT_EQ(Entries(web_, "HTTP") + Entries(web_, "PROGRAM"), "");
}

TEST_F(AlertEntryPagesTest, WindowsMessageProposesTheHostOnlyFirst) {
  const std::string self = globals().system_util.GetSelfIP();
  ShowPolicy();
  // Each round opens the page anew. The second round shows that the host's address is proposed
  // again at each opening, and not just once for the whole test.
  for (int round = 0; round < 2; ++round) {
    WithMethodPage<console::CProNTMessager>(
        RowOf("NO RESPONSE"), CProAlertSettings::kColumnWindowsMessage,
        [&](console::CProNTMessager& page) {
          Through<CAddressDlg>(page, page.newButton(), [&](CAddressDlg& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Windows Pop-up");
            EXPECT_EQ(dialog.addressLabel()->text(), "Remote Client:");
            EXPECT_EQ(dialog.addressEdit()->text().toStdString(), self);
            dialog.addressEdit()->setText(round == 0 ? "desk1" : "desk2");
            if (round == 0) SaveScreenshot(&dialog, "popup-dialog");
            QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
          });
          // The second New within the same opening starts empty, even though the first one was
          // saved with another text than the proposal.
          Through<CAddressDlg>(page, page.newButton(), [&](CAddressDlg& dialog) {
            EXPECT_EQ(dialog.addressEdit()->text(), "");
            // The comma does not split the value: "desk3,annex" comes back below as one entry.
            dialog.addressEdit()->setText(round == 0 ? "desk3,annex" : "desk4");
            QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
          });
          if (round == 0) SaveScreenshot(page.window(), "popup-single");
        });
  }
  // Two entries from each round, sorted by value.
  EXPECT_EQ(Entries(web_, "NTMESSAGE"),
            "NO RESPONSE=desk1|NO RESPONSE=desk2|NO RESPONSE=desk3,annex|NO RESPONSE=desk4");
}

TEST_F(AlertEntryPagesTest, SnmpManagersAreChangedAndDeletedWhole) {
  AddEntry(web_, "SLOW RESPONSE", "SNMPTRAP", "10.0.0.1,10.0.0.2");
  AddEntry(web_, "SLOW RESPONSE", "SNMPTRAP", "127.0.0.1");
  ShowPolicy();
  WithMethodPage<console::CProSnmpTrap>(
      RowOf("SLOW RESPONSE"), CProAlertSettings::kColumnSnmpTrap, [&](console::CProSnmpTrap& page) {
        Strings shown = Shown(page);
        // Sorted here so that the check does not depend on the order in which the list shows its
        // rows.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (Strings{"10.0.0.1,10.0.0.2", "127.0.0.1"}));
        // New always starts empty; an empty address is refused and the dialog stays.
        driver_.AnswerBoxes({QMessageBox::Ok});
        Through<CAddressDlg>(
            page, page.newButton(),
            [](CAddressDlg& dialog) {
              EXPECT_EQ(dialog.windowTitle(), "SNMP Trap");
              EXPECT_EQ(dialog.addressLabel()->text(), "SNMP Manager Address:");
              EXPECT_EQ(dialog.addressEdit()->text(), "");
              SaveScreenshot(&dialog, "trap-dialog");
              // Nothing was typed, so this save is the refused one.
              QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
              EXPECT_TRUE(dialog.isVisible());
              dialog.reject();
            },
            false);
        EXPECT_EQ(driver_.texts(), Strings{"Please input Client Address."});

        // The value with a comma is one row: changed whole.
        const int comma = qxconsole_test::RowWith(*page.entryList(), "10.0.0.1,10.0.0.2");
        ClickRow(*page.entryList(), comma);
        Through<CAddressDlg>(page, page.editButton(), [](CAddressDlg& dialog) {
          EXPECT_EQ(dialog.addressEdit()->text(), "10.0.0.1,10.0.0.2");
          dialog.addressEdit()->setText("10.0.0.3,10.0.0.4");
          QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        });
        SaveScreenshot(page.window(), "trap-single");
        // Answers the question that the delete button asks.
        driver_.AnswerBoxes({QMessageBox::Yes});
        // Deleting opens no input dialog, so Through does not fit; the load count is taken by hand
        // before the click for the same reason as there.
        const int loads = page.loads();
        // The list has loaded again since the change, so the row is searched anew under its new
        // text.
        ClickRow(*page.entryList(),
                 qxconsole_test::RowWith(*page.entryList(), "10.0.0.3,10.0.0.4"));
        QTest::mouseClick(page.deleteButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitForReload(page, loads));
        // The whole value with the comma went as one row, and the other entry was left alone.
        EXPECT_EQ(Shown(page), Strings{"127.0.0.1"});
      });
  EXPECT_EQ(Entries(web_, "SNMPTRAP"), "SLOW RESPONSE=127.0.0.1");
  const Strings log = SystemLogEvents();
  EXPECT_EQ(Strings(log.end() - 2, log.end()),
            (Strings{"Modify Service :shop Alert Schedule ,SNMPTRAP: 10.0.0.3,10.0.0.4",
                     "Delete Service :shop Alert Schedule ,SNMPTRAP: 10.0.0.3,10.0.0.4"}));
}

TEST_F(AlertEntryPagesTest, AllStatusesModeAddsToEveryStatus) {
  // An entry under just one status, to show that the mode for all statuses neither lists it nor
  // changes it.
  AddEntry(web_, "NO RESPONSE", "HTTP", "http://only.one/");
  ShowPolicy();
  // Row 0 is the header, so the last row has the index count minus one. That row stands for all
  // statuses at once.
  const int all = policy().grid()->GetRowCount() - 1;
  for (int column :
       {CProAlertSettings::kColumnHttpRequest, CProAlertSettings::kColumnCommandLine,
        CProAlertSettings::kColumnWindowsMessage, CProAlertSettings::kColumnSnmpTrap}) {
    WithMethodPage<console::CAlertEntryPage>(all, column, [&](console::CAlertEntryPage& page) {
      EXPECT_TRUE(Shown(page).empty()) << page.method();
      auto fill = [](auto& dialog) {
        // The lambda is generic and is built once for each dialog type. With if constexpr the
        // other branch is left out, so neither dialog needs the other one's edit field.
        if constexpr (std::is_same_v<std::decay_t<decltype(dialog)>, CProgramUrlDlg>)
          dialog.locationEdit()->setText("http://every.one/");
        else
          dialog.addressEdit()->setText("127.0.0.1");
        QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
      };
      // Rests on the order of the column constants: HTTP Request and Command-line lie at or above
      // this value, Windows Message and SNMP Trap below it.
      if (column >= CProAlertSettings::kColumnHttpRequest)
        Through<CProgramUrlDlg>(page, page.newButton(), fill);
      else
        Through<CAddressDlg>(page, page.newButton(), fill);
      // One row, although the entry is stored once under each status.
      EXPECT_EQ(Shown(page).size(), 1u) << page.method();
      SaveScreenshot(page.window(), "all-" + page.method());
    });
  }
  // Every status of an http profile has the new entry, and only the old one has its own.
  Strings every;
  // Listed in alphabetical order, because the text is compared with the sorted result of Entries.
  for (const char* status :
       {"LOW THROUGHPUT", "NO COMPLETION", "NO RESPONSE", "SLOW COMPLETION", "SLOW RESPONSE"})
    every.push_back(std::string(status) + "=http://every.one/");
  std::string expected;
  for (const std::string& entry : every) expected += (expected.empty() ? "" : "|") + entry;
  EXPECT_EQ(Entries(web_, "PROGRAM"), expected);
  // Five new entries, one for each status, plus the old one under NO RESPONSE make 6.
  EXPECT_EQ(folder_.Count("ALERTS", "ALMETHOD='HTTP'"), 6);
  // No trap entry existed before, so here the count is the five statuses alone.
  EXPECT_EQ(folder_.Count("ALERTS", "ALMETHOD='SNMPTRAP' and ALPARA='127.0.0.1'"), 5);
}

}  // namespace
