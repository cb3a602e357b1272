// The Profile page against the real data server: the list, its sorting, the add,
// modify and delete flows with their dialogs and system-log texts, the kind switch
// between the web and the NET dialog, a name that exists, a row whose profile went away
// meanwhile, and the main view's Profile commands.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "common/data/class_service.h"
#include "console/config/event_log_profile_dlg.h"
#include "console/config/net_profile_dlg.h"
#include "console/config/nt_service_profile_dlg.h"
#include "console/config/web_profile_dlg.h"
#include "console/core/console_globals.h"
#include "console/core/main_frame.h"
#include "console/core/quolvanix_view.h"
#include "platform/com/class_registry.h"
#include "tests/console/profile_page_support.h"

namespace {

using console::CEventLogProfileDlg;
using console::CNetProfileDlg;
using console::CNTServiceProfileDlg;
using console::CProSystem;
using console::CQuolvanixView;
using console::CWebProfileDlg;
using console::State;
using qxconsole_test::SaveScreenshot;

// Adds header clicks and a names-only view of the list. Tests save their profiles first and call
// MakePage afterwards, because the page reads the list while it is being built.
class ProfilePageTest : public qxconsole_test::ProfilePageFixture {
 protected:
  void ClickHeader(int column) {
    QHeaderView* header = profiles().list()->horizontalHeader();
    // The section's position is relative to the viewport, so the click is sent there, 5 pixels
    // inside the section's left and top edges.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, 5));
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const std::string& row : ListRows()) names.push_back(row.substr(0, row.find('|')));
    return names;
  }
};

// The Profile page in the main view of a frame, as the console shows it.
class ProfilePageInViewTest : public ProfilePageTest {
 protected:
  // Has to run before the other helpers of this class, which use view_ and page_ unchecked. When
  // an assertion in here fails, only this helper returns, and page_ may still be null.
  void MakeView() {
    view_ = new console::CQuolvanixView(frame_);
    frame_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame_));
    page_ = dynamic_cast<CProSystem*>(view_->page(console::PageId::kProfile));
    ASSERT_NE(page_, nullptr);
  }
  // Shows the group of `away`, then the Profile group again.
  void GoAwayAndBack(console::SideButton away) {
    QTest::mouseClick(view_->sideButton(away), Qt::LeftButton);
    QTest::mouseClick(view_->sideButton(console::SideButton::kProfile), Qt::LeftButton);
  }
  void ClickFirstRow() {
    // Needs at least one row: item(0, 0) is null in an empty list.
    const QRect cell = page_->list()->visualItemRect(page_->list()->item(0, 0));
    QTest::mouseClick(page_->list()->viewport(), Qt::LeftButton, {}, cell.center());
  }

  console::CMainFrame frame_{[] { return false; }};
  // Null until MakeView runs; page_ then points at a page that belongs to this view.
  console::CQuolvanixView* view_ = nullptr;
  CProSystem* page_ = nullptr;
};

TEST_F(ProfilePageTest, ListsEveryProfileAndSortsByTheFirstThreeColumns) {
  // Saved out of order, with types that sort against the names: by name alpha, beta, gamma, by
  // type ftp (gamma), ssh (beta), telnet (alpha). A sort by the wrong one of the two columns
  // therefore shows.
  AddNetProfile("beta", "ssh (22)", "10.0.0.2");
  AddNetProfile("alpha", "telnet (23)", "10.0.0.9", false);
  AddNetProfile("gamma", "ftp (21)", "10.0.0.1");
  MakePage();
  const QStringList headers = {
      "Profile",        "App Type",     "Service Type", "URL", "Polling Period (sec)",
      "Time Out (sec)", "Collect Data", "Enabled"};
  const int widths[] = {75, 60, 100, 140, 115, 100, 85, 55};
  // A column is as wide as set, or wider where its title needs it.
  const QHeaderView* header = profiles().list()->horizontalHeader();
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(profiles().list()->horizontalHeaderItem(c)->text(), headers[c]);
    EXPECT_EQ(profiles().list()->columnWidth(c), std::max(widths[c], header->sectionSizeHint(c)));
  }
  // The first order is by name, though beta was saved first. The type appears without its port,
  // "ssh (22)" as "ssh", and alpha, saved with false, ends in 0 for Enabled.
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"alpha|NET|telnet|10.0.0.9|0|5|0|0",
                                                  "beta|NET|ssh|10.0.0.2|0|5|0|1",
                                                  "gamma|NET|ftp|10.0.0.1|0|5|0|1"}));
  // Nothing is selected after loading, so neither command has a row to act on.
  EXPECT_FALSE(profiles().editButton()->isEnabled());
  EXPECT_FALSE(profiles().deleteButton()->isEnabled());
  SaveScreenshot(&profiles(), "list");

  ClickHeader(CProSystem::kColumnType);
  EXPECT_EQ(Names(), (std::vector<std::string>{"gamma", "beta", "alpha"}));
  ClickHeader(CProSystem::kColumnUrl);  // no sort: the order stays
  EXPECT_EQ(Names(), (std::vector<std::string>{"gamma", "beta", "alpha"}));
  ClickHeader(CProSystem::kColumnPoll);
  // These URLs sort in the same order as the types, so the names alone could not show a wrong
  // sort. The sort field is checked as well: after the clicks on URL and Poll it is still "Type".
  EXPECT_EQ(profiles().sortField(), "Type");
  ClickHeader(CProSystem::kColumnName);
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "beta", "gamma"}));

  // The check boxes show the values; a click does not toggle them.
  const QRect box = profiles().list()->visualItemRect(profiles().list()->item(1, 7));
  // The click lands in the Enabled cell of row 1, which is beta after the sort by name.
  QTest::mouseClick(profiles().list()->viewport(), Qt::LeftButton, {}, box.center());
  EXPECT_EQ(ListRows()[1], "beta|NET|ssh|10.0.0.2|0|5|0|1");
  // The click leaves the box as it was but still selects the row, which enables Edit.
  EXPECT_TRUE(profiles().editButton()->isEnabled());
  EXPECT_EQ(profiles().rowSelected(), 1);
}

TEST_F(ProfilePageTest, FirstNewOpensTheWebDialogAndAddsTheProfile) {
  MakePage();
  // The action is queued before the button is clicked, because the click returns only after the
  // dialog has ended. The lines after the click can therefore check the result at once.
  driver().OnDialog<CWebProfileDlg>([](CWebProfileDlg& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: WEB > http");
    EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "http");
    EXPECT_EQ(dialog.serviceTypeBox()->count(), 2);  // http and https(SSL)
    EXPECT_EQ(dialog.appTypeBox()->currentText(), "WEB");
    EXPECT_EQ(dialog.urlLabel()->text(), "URL:");
    EXPECT_EQ(dialog.nameEdit()->text(), "");
    const std::vector<std::string> values = {
        dialog.pollEdit()->text().toStdString(), dialog.responseEdit()->text().toStdString(),
        dialog.completionEdit()->text().toStdString(),
        dialog.throughputEdit()->text().toStdString(), dialog.timeoutEdit()->text().toStdString()};
    // In order: polling period, response, completion and throughput thresholds, and time-out.
    EXPECT_EQ(values, (std::vector<std::string>{"30", "10", "20", "100", "30"}));
    EXPECT_TRUE(dialog.collectDataCheck()->isChecked());
    EXPECT_TRUE(dialog.enabledCheck()->isChecked());
    EXPECT_TRUE(dialog.saveButton()->isDefault());
    dialog.nameEdit()->setText("Shop front");
    dialog.urlEdit()->setText("127.0.0.1/shop");
    // Changed from its default, so the 0 in the row below proves that the dialog's value was saved
    // and not the default.
    dialog.collectDataCheck()->setChecked(false);
    SaveScreenshot(&dialog, "web-new-filled");
    dialog.saveButton()->click();
  });
  QTest::mouseClick(profiles().newButton(), Qt::LeftButton);
  EXPECT_EQ(SystemLogEvents().back(), "Add New Service:Shop front");
  // Reads as poll 30, time-out 30, Collect Data off, Enabled on. The three thresholds have no
  // column in the list.
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"Shop front|WEB|http|127.0.0.1/shop|30|30|0|1"}));
  EXPECT_EQ(State().g_ProfilesChanged, 1);
  // The page's record keeps the kind after the save; the next "New" starts from it.
  EXPECT_EQ(profiles().record().kind, console::kProfileKindWeb);
  SaveScreenshot(&profiles(), "after-add");
}

TEST_F(ProfilePageTest, ModifyNetProfileThenNewKeepsItsType) {
  AddNetProfile("alpha", "ssh (22)", "10.0.0.2");
  MakePage();
  ClickRow("alpha");
  ASSERT_TRUE(profiles().editButton()->isEnabled());
  driver().OnDialog<CNetProfileDlg>([](CNetProfileDlg& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: NET > ssh");
    EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "ssh (22)");
    // An existing profile keeps its identity: name, service type and application type are locked,
    // while the other values can be edited.
    EXPECT_TRUE(dialog.nameEdit()->isReadOnly());
    EXPECT_FALSE(dialog.serviceTypeBox()->isEnabled());
    EXPECT_FALSE(dialog.appTypeBox()->isEnabled());
    EXPECT_EQ(dialog.nameEdit()->text(), "alpha");
    EXPECT_EQ(dialog.hostEdit()->text(), "10.0.0.2");
    EXPECT_EQ(dialog.pollEdit()->text(), "0");
    EXPECT_EQ(dialog.responseEdit()->text(), "5");
    EXPECT_EQ(dialog.timeoutEdit()->text(), "5");
    // Two values change and the time-out stays at 5, so the row below must show 60 and 5.
    dialog.pollEdit()->setText("60");
    dialog.responseEdit()->setText("2.5");
    dialog.saveButton()->click();
  });
  QTest::mouseClick(profiles().editButton(), Qt::LeftButton);
  EXPECT_EQ(SystemLogEvents().back(), "Modify Service:alpha");
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"alpha|NET|ssh|10.0.0.2|60|5|0|1"}));
  // The list has no column for the response threshold, so it is read from the database, where the
  // typed 2.5 is stored as 2500.
  EXPECT_EQ(Number("select SMVAL from SERVMETR m join METRDEFN d on d.MDRFNBR=m.MDRFNBR "
                   "where d.MTRFNBR=1 and m.SVRFNBR=(select SVRFNBR from SERVICE "
                   "where SVNAME='alpha')"),
            2500);

  // "New" after the edit takes over the type, ssh, but not the values: the poll is the default 30,
  // not the 60 just saved, and the name can be typed again.
  driver().OnDialog<CNetProfileDlg>([](CNetProfileDlg& dialog) {
    EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "ssh (22)");
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: NET > ssh");
    EXPECT_FALSE(dialog.nameEdit()->isReadOnly());
    EXPECT_EQ(dialog.pollEdit()->text(), "30");
    dialog.cancelButton()->click();
  });
  QTest::mouseClick(profiles().newButton(), Qt::LeftButton);
  // The cancelled dialog logged nothing, so the edit's entry is still the last one.
  EXPECT_EQ(SystemLogEvents().back(), "Modify Service:alpha");
}

TEST_F(ProfilePageTest, DeleteAsksThenLogsTheDeletedName) {
  AddNetProfile("alpha", "ssh (22)", "10.0.0.2");
  AddNetProfile("beta", "ftp (21)", "10.0.0.3");
  MakePage();
  ClickRow("beta");
  // Two answers for two clicks, used in order: No keeps the profile, Yes deletes it.
  driver().AnswerBoxes({QMessageBox::No, QMessageBox::Yes});
  QTest::mouseClick(profiles().deleteButton(), Qt::LeftButton);
  // After No both rows remain and beta is still selected, so the second click needs no new
  // ClickRow.
  EXPECT_EQ(ListRows().size(), 2u);
  QTest::mouseClick(profiles().deleteButton(), Qt::LeftButton);
  EXPECT_EQ(driver().texts(),
            (std::vector<std::string>{"Are you sure to DELETE?", "Are you sure to DELETE?"}));
  EXPECT_EQ(SystemLogEvents().back(), "Delete Service:beta");
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"alpha|NET|ssh|10.0.0.2|0|5|0|1"}));
  // The selection went with the deleted row. Alpha, which is still listed, does not inherit it.
  EXPECT_FALSE(profiles().editButton()->isEnabled());
  EXPECT_EQ(State().g_ProfilesChanged, 1);
}

TEST_F(ProfilePageTest, ARowWhoseProfileWentAwayIsNotActedOn) {
  // The key is kept because the data layer deletes by number, not by name.
  const int32_t alpha = AddNetProfile("alpha", "ssh (22)", "10.0.0.2");
  AddNetProfile("beta", "ftp (21)", "10.0.0.3");
  AddNetProfile("gamma", "ftp (21)", "10.0.0.4");
  MakePage();
  // Taken as a baseline: the refused edit and delete below must add nothing to the system log.
  const size_t logged = SystemLogEvents().size();
  // Another console deletes alpha after the list was read.
  com::ComPtr<qx::IClassService> service;
  // A service object of the test's own changes the data without the page hearing of it, so the
  // page goes on showing the old row.
  ASSERT_EQ(com::CreateInstance(qx::kProgIdClassService, &service), com::S_OK);
  ASSERT_EQ(service->Delete(std::to_string(alpha)), 1);
  // Alpha is still listed at this point, since nothing has made the page read again. Edit is what
  // discovers the loss.
  ClickRow("alpha");
  QTest::mouseClick(profiles().editButton(), Qt::LeftButton);  // no dialog
  // The refused edit has reloaded the list, so the row is gone without any further step.
  EXPECT_EQ(ListRow("alpha"), -1);

  // And renames beta.
  folder_.Execute("update SERVICE set SVNAME='beta2' where SVNAME='beta'");
  // The reload came before the rename, so the list still says "beta" while the database says
  // "beta2".
  ClickRow("beta");
  driver().AnswerBoxes({QMessageBox::Yes});
  QTest::mouseClick(profiles().deleteButton(), Qt::LeftButton);
  // Edit reports the loss at once. Delete asks first and finds out after the Yes, so its question
  // precedes the message.
  EXPECT_EQ(driver().texts(),
            (std::vector<std::string>{
                "The profile \"alpha\" no longer exists. The list has been reloaded.",
                "Are you sure to DELETE?",
                "The profile \"beta\" no longer exists. The list has been reloaded."}));
  EXPECT_TRUE(driver().boxes()[0].owned);
  EXPECT_EQ(driver().boxes()[0].icon, QMessageBox::Information);
  EXPECT_EQ(SystemLogEvents().size(), logged);
  // Beta's row still exists under its new name, yet the confirmed delete left it alone: a profile
  // whose name no longer matches the list counts as gone.
  EXPECT_EQ(Number("select count(*) from SERVICE"), 2);  // beta2 and gamma stay
  // The second reload brings in the new name "beta2".
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"beta2|NET|ftp|10.0.0.3|0|5|0|1",
                                                  "gamma|NET|ftp|10.0.0.4|0|5|0|1"}));
}

TEST_F(ProfilePageTest, KindSwitchKeepsTheNameAndCancelEndsTheChain) {
  MakePage();
  // Actions run in the order they are queued, one for each dialog of the chain. Choosing another
  // application type ends the current dialog and opens the one of the new kind.
  driver().OnDialog<CWebProfileDlg>([](CWebProfileDlg& dialog) {
    dialog.nameEdit()->setText("typed first");
    Choose(dialog.appTypeBox(), "NET");
  });
  driver().OnDialog<CNetProfileDlg>([](CNetProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "typed first");
    // The page has no NET type to carry over here, so the NET dialog starts with echo-TCP; the
    // title shows the same type without its port.
    EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "echo-TCP (7)");
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: NET > echo-TCP");
    EXPECT_EQ(dialog.hostLabel()->text(), "Host Name/IP:");
    // Typed over the first name, to show that each switch hands on the current text and not the
    // one typed at the start.
    dialog.nameEdit()->setText("typed again");
    Choose(dialog.appTypeBox(), "WEB");
  });
  driver().OnDialog<CWebProfileDlg>([](CWebProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "typed again");
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: WEB > http");
    dialog.cancelButton()->click();
  });
  QTest::mouseClick(profiles().newButton(), Qt::LeftButton);
  // Three dialogs were open but none was saved, so there is neither a row nor a log entry.
  EXPECT_TRUE(ListRows().empty());
  EXPECT_TRUE(SystemLogEvents().empty());

  // A chain that ends saved adds the last dialog's profile.
  driver().OnDialog<CWebProfileDlg>([](CWebProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "");  // each add starts without a name
    dialog.nameEdit()->setText("port");
    Choose(dialog.appTypeBox(), "NET");
  });
  driver().OnDialog<CNetProfileDlg>([](CNetProfileDlg& dialog) {
    // The title follows the chosen type, from echo-TCP to ssh, while the same dialog stays open.
    Choose(dialog.serviceTypeBox(), "ssh (22)");
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: NET > ssh");
    dialog.hostEdit()->setText("127.0.0.1");
    dialog.saveButton()->click();
  });
  QTest::mouseClick(profiles().newButton(), Qt::LeftButton);
  // Poll 30, time-out 30 and both boxes on are the dialog's defaults. Profiles added by
  // AddNetProfile read 0, 5 and Collect Data off instead.
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"port|NET|ssh|127.0.0.1|30|30|1|1"}));
  EXPECT_EQ(SystemLogEvents().back(), "Add New Service:port");
}

TEST_F(ProfilePageTest, AnExistingNameIsRefusedInAnyCase) {
  AddNetProfile("Alpha", "ssh (22)", "10.0.0.2");
  MakePage();
  driver().OnDialog<CWebProfileDlg>([this](CWebProfileDlg& dialog) {
    // Differs from the stored "Alpha" in case alone.
    dialog.nameEdit()->setText("ALPHA");
    // The address is filled in so that the name is the reason for the refusal.
    dialog.urlEdit()->setText("example.test/");
    dialog.saveButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(driver().texts().back(), "The profile is existed.");
    // A refused save keeps what was typed, so the user has to correct nothing but the name.
    EXPECT_EQ(dialog.nameEdit()->text(), "ALPHA");
    EXPECT_EQ(dialog.urlEdit()->text(), "example.test/");
    Choose(dialog.appTypeBox(), "NET");
  });
  // The switch brings "ALPHA" along, so the NET dialog refuses it too although nothing was typed
  // into its name field.
  driver().OnDialog<CNetProfileDlg>([this](CNetProfileDlg& dialog) {
    dialog.hostEdit()->setText("127.0.0.1");
    dialog.saveButton()->click();
    EXPECT_EQ(driver().texts().back(), "The profile is existed.");
    EXPECT_TRUE(dialog.isVisible());
    // A longer name that begins with the existing one is accepted: whole names are compared.
    dialog.nameEdit()->setText("alpha two");
    dialog.saveButton()->click();
  });
  QTest::mouseClick(profiles().newButton(), Qt::LeftButton);
  // The refused attempts left nothing behind, so the list holds the old profile and the one saved
  // at the end.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "alpha two"}));
}

// The Profile page in the main view: the menu's Edit and Delete follow its selection.
TEST_F(ProfilePageInViewTest, ViewMenuCommandsFollowTheSelection) {
  AddNetProfile("alpha", "ssh (22)", "10.0.0.2");
  MakeView();
  CQuolvanixView* view = view_;
  CProSystem* page = page_;
  // The command states are refreshed before every reading, so the pair shows the selection of this
  // moment and not an earlier state.
  auto states = [&] {
    view->UpdateCommandStates();
    return std::pair{view->action(console::ID_PROFILE_EDIT)->isEnabled(),
                     view->action(console::ID_PROFILE_DELETE)->isEnabled()};
  };
  // A profile is listed but not selected, and that is enough to keep both commands off.
  EXPECT_EQ(states(), std::pair(false, false));
  ClickFirstRow();
  EXPECT_EQ(states(), std::pair(true, true));
  SaveScreenshot(&frame_, "in-view");
  driver().OnDialog<CNetProfileDlg>([](CNetProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "alpha");
    dialog.cancelButton()->click();
  });
  // Editing and cancelling leaves the selection in place, so the delete below acts on alpha
  // without another click.
  view->action(console::ID_PROFILE_EDIT)->trigger();
  driver().AnswerBoxes({QMessageBox::Yes});
  view->action(console::ID_PROFILE_DELETE)->trigger();
  EXPECT_EQ(SystemLogEvents().back(), "Delete Service:alpha");
  EXPECT_EQ(page->list()->rowCount(), 0);
  // With the row gone the commands are off again.
  EXPECT_EQ(states(), std::pair(false, false));
}

// The Profile group shown again reads the list anew: a profile that another console added
// through the data layer shows after Monitor -> Profile, and the kind of the last dialog
// stays for the next "New".
TEST_F(ProfilePageInViewTest, ShowingTheProfileGroupAgainReadsTheList) {
  AddNetProfile("alpha", "ssh (22)", "10.0.0.2");
  MakeView();
  CProSystem* page = page_;
  // Reads the names straight from the page inside the view; ListRows would look at the fixture's
  // own page, which this test does not make.
  auto names = [page] {
    std::vector<std::string> shown;
    for (int row = 0; row < page->list()->rowCount(); ++row)
      shown.push_back(page->list()->item(row, CProSystem::kColumnName)->text().toStdString());
    return shown;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"alpha"});
  // A NET profile opened here leaves its kind in the page's record.
  ClickFirstRow();
  // Cancelling is enough: opening the profile already puts its kind into the record.
  driver().OnDialog<CNetProfileDlg>([](CNetProfileDlg& dialog) { dialog.cancelButton()->click(); });
  QTest::mouseClick(page->editButton(), Qt::LeftButton);
  EXPECT_EQ(page->record().kind, console::kProfileKindNet);

  // Saves beta through the data layer, past the page, the way another console would.
  com::ComPtr<qx::IClassService> service;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdClassService, &service), com::S_OK);
  // Saved with -1 as its key, the profile is added as a new one: beta appears beside alpha below.
  service->put_SVRFNBR(-1);
  service->put_STRFNBR(qx::kServiceTypeHttp);
  service->put_SVNAME("beta");
  service->put_URL("http://127.0.0.1/");
  // The numbers are the new web dialog's defaults of 30, 10, 20, 100 and 30, each times 1000.
  service->put_SVPOLL(30000);
  service->put_ResponseTime(10000);
  service->put_CompletionTime(20000);
  service->put_Throughput(100000);
  service->put_TimeOut(30000);
  service->put_SVDATA(1);
  service->put_SVENABLE(1);
  ASSERT_EQ(service->Save(), 1);
  EXPECT_EQ(names(), std::vector<std::string>{"alpha"});  // read when the group was shown

  GoAwayAndBack(console::SideButton::kMonitor);
  // Coming back to the group is what reads the list again; no button of the page was pressed.
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "beta"}));
  // Rereading the list must not reset the record, or the next "New" would open the web dialog
  // instead of a NET one.
  EXPECT_EQ(page->record().kind, console::kProfileKindNet);
  // The row selected before does not stay selected after the list is read again.
  EXPECT_FALSE(page->editButton()->isEnabled());
  SaveScreenshot(&frame_, "shown-again");
}

// "New" after another group was shown opens the dialog that the last use of the
// dialogs left, cancelled after a kind switch or saved: of that kind, with that type and
// the layout of that kind.
TEST_F(ProfilePageInViewTest, NewAfterAnotherPageKeepsTheKindOfTheLastUse) {
  MakeView();
  // Both rounds begin with the web dialog. The second can do so because the first ends on a
  // cancelled web dialog, which leaves the web kind behind.
  for (console::SideButton away : {console::SideButton::kMonitor, console::SideButton::kAlert}) {
    const std::string shot = away == console::SideButton::kMonitor ? "monitor" : "alert";
    driver().OnDialog<CWebProfileDlg>(
        [](CWebProfileDlg& dialog) { Choose(dialog.appTypeBox(), "WIN"); });
    // Cancelled after the switch from WEB to WIN: the kind reached by the switch has to stay,
    // although nothing was saved.
    driver().OnDialog<CNTServiceProfileDlg>(
        [](CNTServiceProfileDlg& dialog) { dialog.cancelButton()->click(); });
    QTest::mouseClick(page_->newButton(), Qt::LeftButton);
    GoAwayAndBack(away);

    // The "New" after the detour opens the Windows Service dialog directly, without passing
    // through the web dialog.
    driver().OnDialog<CNTServiceProfileDlg>([&](CNTServiceProfileDlg& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Profile Setup : WIN > Windows Service");
      EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "Windows Service");
      EXPECT_EQ(dialog.appTypeBox()->currentText(), "WIN");
      SaveScreenshot(&dialog, "service-after-" + shot);
      Choose(dialog.appTypeBox(), "WEB");
    });
    // Back to the web dialog, in its web layout.
    driver().OnDialog<CWebProfileDlg>([&](CWebProfileDlg& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Profile Setup: WEB > http");
      EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "http");
      EXPECT_EQ(dialog.urlLabel()->text(), "URL:");
      // The two thresholds of the web layout must be back with their defaults and open for input
      // after the Windows dialog was used.
      EXPECT_EQ(dialog.completionEdit()->text(), "20");
      EXPECT_EQ(dialog.throughputEdit()->text(), "100");
      EXPECT_TRUE(dialog.completionEdit()->isEnabled());
      SaveScreenshot(&dialog, "web-after-" + shot);
      dialog.cancelButton()->click();
    });
    QTest::mouseClick(page_->newButton(), Qt::LeftButton);
    // An action left over would mean that an expected dialog did not open, and it would then fire
    // in the next round.
    EXPECT_EQ(driver().pending_actions(), 0u) << shot;
  }

  // A saved event-log profile: the next "New" opens the event-log dialog.
  driver().OnDialog<CWebProfileDlg>([](CWebProfileDlg& dialog) {
    dialog.nameEdit()->setText("events");
    Choose(dialog.appTypeBox(), "WIN");
  });
  driver().OnDialog<CNTServiceProfileDlg>(
      [](CNTServiceProfileDlg& dialog) { Choose(dialog.serviceTypeBox(), "Windows Event Log"); });
  driver().OnDialog<CEventLogProfileDlg>([](CEventLogProfileDlg& dialog) {
    // The name typed in the web dialog has passed through the Windows Service dialog without being
    // touched there.
    EXPECT_EQ(dialog.nameEdit()->text(), "events");
    dialog.serverEdit()->setText("127.0.0.1");
    dialog.sourceEdit()->setText("shop");
    dialog.saveButton()->click();
  });
  QTest::mouseClick(page_->newButton(), Qt::LeftButton);
  EXPECT_EQ(SystemLogEvents().back(), "Add New Service:events");
  GoAwayAndBack(console::SideButton::kMonitor);
  // The kind left by a save stays as the one left by a cancel does, but the saved name "events"
  // does not come back.
  driver().OnDialog<CEventLogProfileDlg>([](CEventLogProfileDlg& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: WIN > Windows Event Log");
    EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "Windows Event Log");
    EXPECT_EQ(dialog.nameEdit()->text(), "");
    SaveScreenshot(&dialog, "event-log-after-save");
    dialog.cancelButton()->click();
  });
  QTest::mouseClick(page_->newButton(), Qt::LeftButton);
  EXPECT_EQ(driver().pending_actions(), 0u);
  // The streamed text is evaluated only if the check fails, and then there is at least one box, so
  // front() has something to read.
  EXPECT_TRUE(driver().boxes().empty()) << driver().texts().front();
}

}  // namespace
