// The main view in its frame, with the real servers on a scratch install folder: page
// groups from the side buttons and the menus, the lock, the menu rules, the web addresses
// and the frame's size. Pages that are not built yet are stood in for by plain pages that
// count their initialisations and activations.
#include "console/core/quolvanix_view.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "common/data/class_user.h"
#include "common/qx_system.h"
#include "console/core/console_globals.h"
#include "console/core/data_list_ctrl.h"
#include "console/core/login_dialog.h"
#include "console/core/main_frame.h"
#include "console/core/message_window.h"
#include "console/core/monitor_page.h"
#include "console/core/window_messages.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "tests/console/console_test_support.h"
#include "tests/console/url_recorder.h"

namespace console {
namespace {

using qxconsole_test::SaveScreenshot;
using qxconsole_test::WaitUntil;
using Tabs = std::vector<std::string>;

// Stands in for a real page in the view's sheet. The tests read its counters and set `selected`
// and `list` directly, so the answers it gives the view are under their control.
class TestPage : public QWidget, public CSheetPage {
 public:
  // Records the number of every window message handed to the page.
  bool event(QEvent* event) override {
    for (uint32_t id : {WM_MONITOR_RESULT, WM_MONITOR_SAVE}) {
      // A result other than null means that the event is a window message with this number.
      // Returning true marks it as handled.
      if (MessageEvent::Of(event, id) != nullptr) {
        messages.push_back(id);
        return true;
      }
    }
    // Other events must still reach QWidget, or the page would not be shown, laid out or painted.
    return QWidget::event(event);
  }
  void OnInitDialog() override { ++inits; }
  void OnSetActive() override { ++activations; }
  CDataListCtrl* CommandList() override { return list; }
  bool RowSelected() const override { return selected; }
  void OnStartStop() override { ++start_stops; }

  int inits = 0;
  int activations = 0;
  int start_stops = 0;
  // Kept in the order of arrival, so a test can check the order as well as the number.
  std::vector<uint32_t> messages;
  bool selected = false;
  // Stays null until a test supplies a list, so the view can also meet a page that has none.
  CDataListCtrl* list = nullptr;
};

class ViewTest : public qxconsole_test::ConsoleTest {
 protected:
  ViewTest() {
    for (PageEntry& entry : table_) {
      // Only the function that makes the page is replaced, so titles, groups and order are still
      // those of ConsolePages. The id is captured by value, because `entry` is gone when the view
      // calls the function.
      entry.make = [this, id = entry.id]() -> QWidget* {
        auto* page = new TestPage();
        // Remembers the page for Page(); the fixture does not delete it.
        pages_[static_cast<int>(id)] = page;
        return page;
      };
    }
  }

  void MakeView() {
    frame_ = std::make_unique<CMainFrame>([] { return false; });
    // view_ is a plain pointer that the fixture never deletes, while the frame it was given is
    // held by frame_.
    view_ = new CQuolvanixView(*frame_, table_);
    frame_->show();
    // The tests send mouse clicks and take pictures, which need a window that is really on the
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
  }

  // Valid only after MakeView: until the view has made a page, its entry is null.
  TestPage& Page(PageId id) { return *pages_[static_cast<int>(id)]; }

  Tabs Shown() const {
    // The titles are collected in tab order, so comparing them checks which pages are shown and in
    // what order.
    Tabs tabs;
    for (int i = 0; i < view_->sheet()->count(); ++i)
      tabs.push_back(view_->sheet()->tabText(i).toStdString());
    return tabs;
  }
  std::string Current() const {
    return view_->sheet()->tabText(view_->sheet()->currentIndex()).toStdString();
  }
  void Click(SideButton button) { QTest::mouseClick(view_->sideButton(button), Qt::LeftButton); }
  // The buttons drawn in the selected colour.
  std::vector<SideButton> Selected() const {
    std::vector<SideButton> selected;
    for (int i = 0; i < kSideButtons; ++i) {
      auto button = static_cast<SideButton>(i);
      // The selection is read from the drawn text colour, so a view that changed the group but not
      // the button's look would be caught.
      if (view_->sideButton(button)->CurrentTextColor() == CQuolvanixView::kSelectedColor)
        selected.push_back(button);
    }
    return selected;
  }

  // Stores `password` as the Administrator's, past the console.
  void SetAdministratorPassword(const std::string& password) {
    // The test makes objects of its own and does not use those in the console's globals, so the
    // console has no part in the change and can learn of it only by reading the account again.
    com::ComPtr<qx::IQXSystem> system;
    ASSERT_EQ(com::CreateInstance(qx::kProgIdQXSystem, &system), com::S_OK);
    std::string hash;
    ASSERT_EQ(system->HashPassword(password, &hash), com::S_OK);
    com::ComPtr<qx::IClassUser> user;
    ASSERT_EQ(com::CreateInstance(qx::kProgIdClassUser, &user), com::S_OK);
    qx::RecordsetPtr row = user->Read("Administrator");
    // Without this check a missing account would be read for its number below.
    ASSERT_FALSE(row->IsEof());
    // The number of the row just read tells Save which account the new hash belongs to.
    user->put_URRFNBR(row->Value("URRFNBR").ToLong());
    user->put_URPASS(hash);
    ASSERT_EQ(user->Save(), 1);
  }

  // Unlocks with `password` typed into the unlock dialog; `cancel` closes it instead.
  void TryUnlock(const std::string& password, bool cancel = false) {
    // The action has to be queued first, because OnLockConsole runs the dialog and returns only
    // when it has closed.
    driver_.OnDialog<CLoginDlg>([password, cancel](CLoginDlg& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Quolvanix - Unlock");
      if (cancel) {
        dialog.cancelButton()->click();
        return;
      }
      QTest::keyClicks(dialog.passwordEdit(), QString::fromStdString(password));
      dialog.okButton()->click();
      // A dialog that is still visible has refused the password. It is cancelled so that
      // OnLockConsole can return, and the caller then reads the outcome from g_Locked.
      if (dialog.isVisible()) dialog.cancelButton()->click();
    });
    view_->OnLockConsole();
  }

  // Initialised before the constructor's body runs, which then replaces the functions in it.
  PageTable table_ = ConsolePages();
  std::array<TestPage*, kPageCount> pages_{};
  // Declared after the table and the pages, so the frame is destroyed before them.
  std::unique_ptr<CMainFrame> frame_;
  CQuolvanixView* view_ = nullptr;
};

// The engine posts its rows and its saving state to the view's handle; the Monitor page
// takes both, whichever group is shown.
TEST_F(ViewTest, TheEnginesMessagesReachTheMonitorPage) {
  MakeView();
  // With the Configure group shown, the Monitor page is outside the sheet, so the messages cannot
  // reach it just because it is visible.
  view_->ShowPageGroup(PageGroup::kConfigure);
  ASSERT_NE(view_->page(PageId::kMonitor), nullptr);
  qx::MonitorResultRow row;
  // Posting only queues the message; the page receives it when the event loop runs, which the wait
  // below allows for.
  ASSERT_TRUE(window::PostMessage(view_->handle(), WM_MONITOR_RESULT, 0, window::Payload::Of(row)));
  ASSERT_TRUE(window::PostMessage(view_->handle(), WM_MONITOR_SAVE, 0,
                                  window::Payload::Of(qx::ResultSaveState{"db", "full"})));
  ASSERT_TRUE(WaitUntil([&] { return Page(PageId::kMonitor).messages.size() == 2; }));
  EXPECT_EQ(Page(PageId::kMonitor).messages,
            std::vector<uint32_t>({WM_MONITOR_RESULT, WM_MONITOR_SAVE}));
}

TEST_F(ViewTest, ButtonsAndMenuCommandsShowTheirGroupAndPage) {
  MakeView();
  // The expected tabs of the three groups that hold more than one page. A button shows its group
  // at the first of them, while a command goes to the page it names.
  const Tabs report = {"Trend Analysis", "Performance Log", "Alert Log", "System Log"};
  const Tabs alert = {"Policy", "Recipient Settings"};
  const Tabs configure = {"Service Types", "SMTP Server", "Password Setup", "Options"};
  struct Case {
    const char* what;
    std::function<void()> act;
    Tabs tabs;
    std::string current;
    SideButton button;
  };
  // Both helpers return a function that runs later, so the number or the button is captured by
  // value.
  auto command = [this](int id) { return [this, id] { view_->action(id)->trigger(); }; };
  auto button = [this](SideButton b) { return [this, b] { Click(b); }; };
  const Case cases[] = {
      {"Profile button",
       button(SideButton::kProfile),
       {"Profile"},
       "Profile",
       SideButton::kProfile},
      {"Monitor button",
       button(SideButton::kMonitor),
       {"Monitor"},
       "Monitor",
       SideButton::kMonitor},
      {"Alert button", button(SideButton::kAlert), alert, "Policy", SideButton::kAlert},
      {"Configure button", button(SideButton::kConfigure), configure, "Service Types",
       SideButton::kConfigure},
      {"Report button", button(SideButton::kReport), report, "Trend Analysis", SideButton::kReport},
      {"Monitor", command(ID_MONITOR), {"Monitor"}, "Monitor", SideButton::kMonitor},
      {"Trend Analysis", command(ID_REPORT_TREND_ANALYSIS), report, "Trend Analysis",
       SideButton::kReport},
      {"Performance Log", command(ID_REPORT_PERFORMANCE_LOG), report, "Performance Log",
       SideButton::kReport},
      {"Alert Log", command(ID_REPORT_ALERT_LOG), report, "Alert Log", SideButton::kReport},
      {"System Log", command(ID_REPORT_SYSTEM_LOG), report, "System Log", SideButton::kReport},
      {"Policy", command(ID_ALERT_POLICY), alert, "Policy", SideButton::kAlert},
      {"Recipient", command(ID_ALERT_RECIPIENT), alert, "Recipient Settings", SideButton::kAlert},
      {"Service Types", command(ID_SERVICE_TYPES), configure, "Service Types",
       SideButton::kConfigure},
      {"SMTP Server", command(ID_SMTP_SERVER), configure, "SMTP Server", SideButton::kConfigure},
      {"Password Setup", command(ID_PASSWORD_SETUP), configure, "Password Setup",
       SideButton::kConfigure},
      {"Options", command(ID_OPTIONS), configure, "Options", SideButton::kConfigure},
      {"Profile New...", command(ID_PROFILE_NEW), {"Profile"}, "Profile", SideButton::kProfile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // From another group, so that the group's pages join the sheet anew.
    view_->ShowPageGroup(c.tabs == Tabs{"Monitor"} ? PageGroup::kProfile : PageGroup::kMonitor);
    // The "Alert Log" command, for instance, starts from the Monitor group and must end with the
    // four report tabs, "Alert Log" as the current one and the Report button selected.
    c.act();
    EXPECT_EQ(Shown(), c.tabs);
    EXPECT_EQ(Current(), c.current);
    // Comparing the whole list also shows that the button of the group before has lost its colour.
    EXPECT_EQ(Selected(), std::vector<SideButton>{c.button});
  }
  // Each group seen once, for the record.
  for (auto [group, name] : {std::pair{PageGroup::kProfile, "profile"},
                             {PageGroup::kMonitor, "monitor"},
                             {PageGroup::kAlert, "alert"},
                             {PageGroup::kConfigure, "configure"},
                             {PageGroup::kReport, "report"}}) {
    view_->ShowPageGroup(group);
    SaveScreenshot(frame_.get(), std::string("group-") + name);
  }
}

TEST_F(ViewTest, PagesJoinOnlyWhenTheirGroupIsNotShown) {
  MakeView();
  TestPage& profile = Page(PageId::kProfile);
  EXPECT_EQ(Shown(), Tabs{"Profile"});  // the first group without AutoMonitor
  // Making the view has already shown the Profile group, which is why both counters stand at 1
  // before the first click.
  EXPECT_EQ(profile.inits, 1);
  EXPECT_EQ(profile.activations, 1);

  Click(SideButton::kProfile);
  // A click on the button of the group that is shown changes nothing: the page does not join again
  // and its counters stay.
  EXPECT_EQ(profile.inits, 1);
  EXPECT_EQ(profile.activations, 1);

  view_->action(ID_REPORT_ALERT_LOG)->trigger();
  TestPage& trend = Page(PageId::kTrendAnalysis);
  TestPage& alert_log = Page(PageId::kAlertLog);
  // The whole group joins, so the trend page is initialised although the command named another
  // page.
  EXPECT_EQ(trend.inits, 1);
  // One activation: the named page is reached once, not left and entered again on the way.
  EXPECT_EQ(alert_log.activations, 1);
  // The shown group's command only moves to its page.
  view_->action(ID_REPORT_TREND_ANALYSIS)->trigger();
  // The button's group is already shown, so the current page stays and nothing is initialised
  // again.
  Click(SideButton::kReport);
  EXPECT_EQ(Current(), "Trend Analysis");
  EXPECT_EQ(trend.inits, 1);
  EXPECT_EQ(Selected(), std::vector<SideButton>{SideButton::kReport});

  // Back to Profile: the page joins, and is initialised, again.
  Click(SideButton::kProfile);
  EXPECT_EQ(profile.inits, 2);
  // A page exists as soon as the view does, but it is initialised only when it joins the sheet,
  // which the Monitor page never did here.
  EXPECT_EQ(Page(PageId::kMonitor).inits, 0);
}

TEST_F(ViewTest, AutoMonitorStartsWithTheMonitorGroupAndStartsMonitoring) {
  // Set before MakeView, because the view chooses its first group while it is being made.
  State().AutoMonitor = 1;
  MakeView();
  EXPECT_EQ(Shown(), Tabs{"Monitor"});
  // Monitoring may start only after the window is up, so the count is waited for and not read at
  // once.
  EXPECT_TRUE(WaitUntil([&] { return Page(PageId::kMonitor).start_stops == 1; }));
  // The Profile group is not shown even for a moment before the Monitor group.
  EXPECT_EQ(Page(PageId::kProfile).inits, 0);
}

TEST_F(ViewTest, StartMonitoringShowsTheMonitorGroupAndRunsStartStop) {
  MakeView();
  view_->action(ID_START_MONITORING)->trigger();
  EXPECT_EQ(Shown(), Tabs{"Monitor"});
  // Unlike the automatic start, the command does its work before trigger returns, so no waiting is
  // needed.
  EXPECT_EQ(Page(PageId::kMonitor).start_stops, 1);
}

TEST_F(ViewTest, LockHidesTheSheetAndLeavesOnlyLockAndHome) {
  MakeView();
  Click(SideButton::kLock);
  EXPECT_EQ(State().g_Locked, 1);
  // Locking asks for no password; the sheet is hidden as soon as the click has been handled.
  EXPECT_FALSE(view_->sheet()->isVisible());
  EXPECT_EQ(view_->sideButton(SideButton::kLock)->text(), "Unlock Console");
  // One entry for each side button in the order of its number, so that exactly two can be seen to
  // stay enabled.
  std::vector<bool> enabled;
  for (int i = 0; i < kSideButtons; ++i)
    enabled.push_back(view_->sideButton(static_cast<SideButton>(i))->isEnabled());
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, false, true, true, false}));
  EXPECT_EQ(Selected(), std::vector<SideButton>{SideButton::kLock});
  SaveScreenshot(frame_.get(), "locked");
  // The lock picture is drawn where the sheet was.
  const QImage drawn = view_->grab().toImage();
  const QImage picture(":/console/lock.png");
  // A point in the middle of the picture's width and 200 pixels down. Moved by the picture's
  // position in the view, it must have the colour that the picture has there.
  const QPoint probe(picture.width() / 2, 200);
  EXPECT_EQ(drawn.pixelColor(CQuolvanixView::kLockPicturePos + probe), picture.pixelColor(probe));
}

TEST_F(ViewTest, MenuItemsFollowLockMonitoringAndStopping) {
  MakeView();
  const std::vector<int> always_enabled = {ID_SHOW_MAIN_WINDOW, ID_ABOUT_TRAY, ID_ALWAYS_ON_TOP,
                                           ID_EXIT_UNLOAD,      ID_ABOUT,      ID_LOCK_CONSOLE};
  // The lock alone decides about these items; monitoring and stopping leave them as they are.
  const std::vector<int> unlocked_only = {
      ID_PROFILE_NEW,           ID_MONITOR,          ID_REPORT_PERFORMANCE_LOG,
      ID_REPORT_TREND_ANALYSIS, ID_REPORT_ALERT_LOG, ID_REPORT_SYSTEM_LOG,
      ID_ALERT_POLICY,          ID_ALERT_RECIPIENT,  ID_SERVICE_TYPES,
      ID_SMTP_SERVER,           ID_PASSWORD_SETUP,   ID_OPTIONS,
      ID_FEEDBACK_ONLINE,       ID_FEEDBACK_OFFLINE, ID_EXIT_TRAY};
  // The order of the rows matters, because a locked console does not renew the Start item's text.
  // Row 4 is not monitoring, yet it still shows "Stop Monitoring" from row 3, and row 6 shows
  // "Start Monitoring" from row 5 while it is monitoring. The item is enabled only when the
  // console is neither locked nor stopping, and the dots after the exit text follow monitoring
  // alone.
  struct Case {
    int locked, monitoring, stopping;
    std::string start_text;
    bool start_enabled;
    std::string lock_text, exit_text;
  };
  // Locked rows keep the Start item's text of the row before.
  const Case cases[] = {
      {0, 0, 0, "Start Monitoring", true, "Lock Console", "E&xit Quolvanix"},
      {0, 1, 0, "Stop Monitoring", true, "Lock Console", "E&xit Quolvanix ..."},
      {0, 1, 1, "Stop Monitoring", false, "Lock Console", "E&xit Quolvanix ..."},
      {1, 0, 0, "Stop Monitoring", false, "Unlock Console...", "E&xit Quolvanix"},
      {0, 0, 1, "Start Monitoring", false, "Lock Console", "E&xit Quolvanix"},
      {1, 1, 0, "Start Monitoring", false, "Unlock Console...", "E&xit Quolvanix ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "locked " << c.locked << " monitoring " << c.monitoring
                                    << " stopping " << c.stopping);
    // The flags are set directly, without locking or monitoring anything, so each combination can
    // be tried on its own.
    State().g_Locked = c.locked;
    State().g_Monitoring = c.monitoring;
    State().g_Stopping = c.stopping;
    // The menus apply the rules as they open.
    emit frame_->trayMenu()->aboutToShow();
    EXPECT_EQ(view_->action(ID_START_MONITORING)->text().toStdString(), c.start_text);
    EXPECT_EQ(view_->action(ID_START_MONITORING)->isEnabled(), c.start_enabled);
    EXPECT_EQ(view_->action(ID_LOCK_CONSOLE)->text().toStdString(), c.lock_text);
    EXPECT_EQ(view_->action(ID_EXIT_TRAY)->text().toStdString(), c.exit_text);
    // One list and one rule: each of these items is enabled exactly when the console is not
    // locked.
    for (int command : unlocked_only)
      EXPECT_EQ(view_->action(command)->isEnabled(), c.locked == 0) << command;
    for (int command : always_enabled) {
      // These items are looked up in the frame by object name, which is the command's number as
      // text. Their state has to hold in the locked rows as well.
      QAction* item = frame_->findChild<QAction*>(QString::number(command));
      ASSERT_NE(item, nullptr) << command;
      EXPECT_TRUE(item->isEnabled()) << command;
    }
  }
  // The last row leaves the console locked and monitoring, so the flags are cleared before the
  // test ends.
  State().g_Locked = State().g_Monitoring = State().g_Stopping = 0;
  // Qt shows a doubled ampersand as one, whereas the single one in "E&xit" marks the shortcut
  // letter.
  EXPECT_EQ(view_->action(ID_EXIT_UNLOAD)->text(), "Exit && Unload");
}

TEST_F(ViewTest, UnlockNeedsTheAdministratorsCurrentPassword) {
  // Stored before the view is made, so this is the password in force when the console is locked.
  SetAdministratorPassword("first-secret");
  MakeView();
  // The same command locks and unlocks: this first call locks without a dialog, and the calls in
  // TryUnlock open one.
  view_->OnLockConsole();
  ASSERT_EQ(State().g_Locked, 1);

  // The answer is for the box that refuses the password, which opens while TryUnlock is still
  // running.
  driver_.AnswerBoxes({QMessageBox::Ok});
  TryUnlock("wrong");
  EXPECT_EQ(driver_.texts(), std::vector<std::string>{"Incorrect Password."});
  EXPECT_EQ(State().g_Locked, 1);
  // Closing the dialog must not count as unlocking; no answer is queued, as no box is expected.
  TryUnlock("", /*cancel=*/true);
  EXPECT_EQ(State().g_Locked, 1);
  EXPECT_FALSE(view_->sheet()->isVisible());

  // Changed while locked: only the new password unlocks.
  SetAdministratorPassword("second-secret");
  driver_.AnswerBoxes({QMessageBox::Ok});
  TryUnlock("first-secret");
  EXPECT_EQ(State().g_Locked, 1);
  TryUnlock("second-secret");
  // Only now does the flag change, and the sheet, the button's text and the Exit button come back
  // with it.
  EXPECT_EQ(State().g_Locked, 0);
  EXPECT_TRUE(view_->sheet()->isVisible());
  EXPECT_EQ(view_->sideButton(SideButton::kLock)->text(), "Lock Console");
  EXPECT_TRUE(view_->sideButton(SideButton::kExit)->isEnabled());
  // Each unlock dialog that was expected has really opened and used up its action.
  EXPECT_EQ(driver_.pending_actions(), 0u);
}

TEST_F(ViewTest, EditAndDeleteWaitForASelectedProfileRow) {
  CDataListCtrl* list = nullptr;
  MakeView();
  // The list needs the page as its parent, and the page exists only after MakeView. As a child, it
  // is deleted together with the page.
  list = new CDataListCtrl(1003, &Page(PageId::kProfile));
  Page(PageId::kProfile).list = list;
  // The spies count the signals through which the view passes Edit and New on to the page's list.
  QSignalSpy modify(list, &CDataListCtrl::listModify);
  QSignalSpy added(list, &CDataListCtrl::listNew);

  // Applies the rules first, as a menu does when it opens, and then returns the states of Edit and
  // Delete in this order.
  auto states = [this] {
    view_->UpdateCommandStates();
    return std::pair{view_->action(ID_PROFILE_EDIT)->isEnabled(),
                     view_->action(ID_PROFILE_DELETE)->isEnabled()};
  };
  EXPECT_EQ(states(), std::pair(false, false));
  Page(PageId::kProfile).selected = true;
  EXPECT_EQ(states(), std::pair(true, true));
  view_->ShowPageGroup(PageGroup::kMonitor);  // the Profile page out of the sheet
  // The page still reports a selected row, but it is no longer in the sheet, so both items are
  // disabled.
  EXPECT_EQ(states(), std::pair(false, false));
  // A disabled action ignores trigger, so the item is enabled by hand to reach the command while
  // another group is shown.
  view_->action(ID_PROFILE_EDIT)->setEnabled(true);
  view_->action(ID_PROFILE_EDIT)->trigger();  // brings the Profile group back first
  EXPECT_EQ(Shown(), Tabs{"Profile"});
  // The signal arrives exactly once, although the page had to join the sheet on the way.
  EXPECT_EQ(modify.size(), 1);
  view_->action(ID_PROFILE_NEW)->trigger();
  EXPECT_EQ(added.size(), 1);
  // The lock outweighs the selection: the Profile page is shown and its row selected, yet both
  // items are disabled.
  State().g_Locked = 1;
  EXPECT_EQ(states(), std::pair(false, false));
  State().g_Locked = 0;
}

TEST_F(ViewTest, HomeLinkAndOnlineOpenTheirSettings) {
  // The two settings are given different addresses, so that a mix-up between them shows in the
  // recorded list.
  registry::SetSetting("WebSiteAddress", "https://www.example.com/home/");
  registry::SetSetting("FeedbackAddress", "https://www.example.com/tell-us/");
  // Has to exist before the first click, or the address would go to the desktop's own handler.
  qxconsole_test::UrlRecorder urls;
  MakeView();
  EXPECT_EQ(view_->sideButton(SideButton::kHome)->toolTip(), "Go to https://www.example.com/home/");
  Click(SideButton::kHome);
  view_->action(ID_FEEDBACK_ONLINE)->trigger();
  QTest::mouseClick(view_->webLink(), Qt::LeftButton);
  // In the order of the actions: Home, then online feedback, then the link in the view, which
  // shares its address with Home.
  EXPECT_EQ(urls.opened(), (std::vector<std::string>{"https://www.example.com/home/",
                                                     "https://www.example.com/tell-us/",
                                                     "https://www.example.com/home/"}));
}

TEST_F(ViewTest, FrameTakesTheSheetsSizeAndKeepsIt) {
  MakeView();
  // The larger of the content's size and the frame's minimum, taken separately for width and
  // height. QRect's bottom() is the last row inside the rectangle, so 1 is added to get the height
  // down to its edge: with a top of 10 and a height of 100 it gives 109, and the edge is at 110.
  const QSize expected(
      std::max(QPixmap(":/console/background.png").width() + 8, kMinFrameWidth),
      std::max(CQuolvanixView::kTabRect.bottom() + 1 + frame_->menuBar()->sizeHint().height() + 11,
               kMinFrameHeight));
  // The frame may take its size only after it is shown, so the test waits for it.
  EXPECT_TRUE(WaitUntil([&] { return frame_->size() == expected; }));
  // Switched on and off again, with the same size expected after each change.
  frame_->OnAlwaysOnTop();
  EXPECT_EQ(frame_->size(), expected);
  frame_->OnAlwaysOnTop();
  EXPECT_EQ(frame_->size(), expected);
}

TEST_F(ViewTest, ConsolePagesShowTheBuiltPagesOfEachGroup) {
  frame_ = std::make_unique<CMainFrame>([] { return false; });
  view_ = new CQuolvanixView(*frame_);
  frame_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
  view_->action(ID_OPTIONS)->trigger();
  EXPECT_EQ(Shown(), (Tabs{"Service Types", "SMTP Server", "Password Setup", "Options"}));
  // Tab numbers count from 0, so 3 is the fourth tab, "Options", and the 2 below is "Alert Log".
  EXPECT_EQ(view_->sheet()->currentIndex(), 3);
  SaveScreenshot(frame_.get(), "options");
  view_->action(ID_REPORT_ALERT_LOG)->trigger();
  EXPECT_EQ(Shown(), (Tabs{"Trend Analysis", "Performance Log", "Alert Log", "System Log"}));
  EXPECT_EQ(view_->sheet()->currentIndex(), 2);
  EXPECT_EQ(Selected(), std::vector<SideButton>{SideButton::kReport});
  SaveScreenshot(frame_.get(), "alert-log");
  view_->action(ID_REPORT_TREND_ANALYSIS)->trigger();
  SaveScreenshot(frame_.get(), "trend-analysis");
}

// The Monitor page's grid keeps its header's font and height however often the page
// joins the sheet.
TEST_F(ViewTest, TheMonitorGridsHeaderKeepsItsSizeEachTimeThePageIsShown) {
  frame_ = std::make_unique<CMainFrame>([] { return false; });
  view_ = new CQuolvanixView(*frame_);
  frame_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
  // The cast gives null if the page is of another type, so the check below also proves that the
  // real Monitor page is in use.
  auto* monitor = dynamic_cast<CProMonitor*>(view_->page(PageId::kMonitor));
  ASSERT_NE(monitor, nullptr);
  QHeaderView* header = monitor->grid()->horizontalHeader();
  // A little smaller than the grid's cells, whose font nothing changes.
  const qreal expected = monitor->grid()->font().pointSizeF() * 0.85;
  // One showing would not reveal a font that is scaled from its own last size: at 10 points it
  // would be 8.5 the first time, but 7.225 the second. The expected size is therefore worked out
  // once, from the grid's font.
  for (int shown = 1; shown <= 6; ++shown) {
    SCOPED_TRACE(shown);
    Click(SideButton::kMonitor);
    ASSERT_EQ(Shown(), Tabs{"Monitor"});
    EXPECT_DOUBLE_EQ(header->font().pointSizeF(), expected);
    // Room for three lines of text and 6 pixels more; a line spacing of 12 would give 42.
    EXPECT_EQ(header->height(), QFontMetrics(header->font()).lineSpacing() * 3 + 6);
    // Takes the Monitor page out of the sheet. Without this, the next click would find its group
    // already shown and the page would not join again.
    Click(SideButton::kProfile);
    ASSERT_EQ(Shown(), Tabs{"Profile"});
  }
  Click(SideButton::kMonitor);
  SaveScreenshot(frame_.get(), "monitor-shown-seven-times");
}

TEST_F(ViewTest, MenusHoldTheViewsItemsInOrder) {
  MakeView();
  auto texts = [](QMenu* menu) {
    std::vector<std::string> items;
    // Separators are written as "-", so the groups of items are compared too. An item that opens a
    // submenu gives just its own text; the items inside are not looked at.
    for (QAction* item : menu->actions())
      items.push_back(item->isSeparator() ? "-" : item->text().toStdString());
    return items;
  };
  EXPECT_EQ(
      texts(frame_->fileMenu()),
      (std::vector<std::string>{"Profile", "Monitor", "Report", "-", "Start Monitoring",
                                "Lock Console", "-", "Always On Top", "-", "Exit && Unload"}));
  std::vector<std::string> bar;
  // The ampersands are part of the text and mark the shortcut letters, so a changed letter fails
  // the comparison as well.
  for (QAction* menu : frame_->menuBar()->actions()) bar.push_back(menu->text().toStdString());
  EXPECT_EQ(bar, (std::vector<std::string>{"&File", "&Configure", "&Help", "&Feedback"}));
  EXPECT_EQ(texts(frame_->trayMenu()),
            (std::vector<std::string>{"Show Quolvanix Window", "Always On Top", "-", "Profile",
                                      "Monitor", "Report", "-", "Alert", "Configure", "-",
                                      "Start Monitoring", "Lock Console", "-", "About Quolvanix...",
                                      "-", "Feedback", "-", "E&xit Quolvanix"}));
}

}  // namespace
}  // namespace console
