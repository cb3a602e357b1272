// The main frame, the About box and the Options page, drawn offscreen. Offscreen has no
// system tray: whether one exists is the frame's one seam.
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTest>

#include "console/config/options_page.h"
#include "console/core/about_dialog.h"
#include "console/core/main_frame.h"
#include "console/core/message_box.h"
#include "console/core/setup_file.h"
#include "tests/console/console_test_support.h"
#include "tests/support/read_only_path.h"

namespace qxconsole_test {
namespace {

using console::CMainFrame;

class FrameTest : public ConsoleTest {
 protected:
  // A shown frame on a desktop with or without a tray.
  std::unique_ptr<CMainFrame> ShowFrame(bool tray) {
    // The function stands in for the question whether a tray exists. It captures the flag by value
    // because the frame keeps living after this call has returned.
    auto frame = std::make_unique<CMainFrame>([tray] { return tray; });
    frame->show();
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns the frame.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    return frame;
  }
  // Delivers posted events first and then handles whatever is pending. The tests call it after a
  // change of window state, before they look at visibility, flags or the tray icon.
  static void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
};

TEST_F(FrameTest, HasAFixedSizeOfAtLeastItsMinimum) {
  auto frame = ShowFrame(false);
  SaveScreenshot(frame.get(), "frame");
  EXPECT_EQ(frame->windowTitle(), "Quolvanix");
  EXPECT_EQ(frame->size(), QSize(796, 581));
  EXPECT_EQ(frame->minimumSize(), frame->maximumSize()) << "not resizable";
  // A sheet of 300 by 200 needs far less than the minimum, so the frame must keep its size.
  frame->OnSheetSize(300, 200);
  EXPECT_EQ(frame->size(), QSize(796, 581));
  frame->OnSheetSize(900, 700);
  // The frame adds 8 to the sheet's width, 900 + 8 = 908, and 11 plus the menu bar to its height.
  // The menu bar's height depends on the font and style, so it is asked for and not written as a
  // number.
  EXPECT_EQ(frame->width(), 908);
  EXPECT_EQ(frame->height(), 700 + frame->menuBar()->sizeHint().height() + 11);
  // The fixed size has to move along with the new size, or the frame could be resized after the
  // first large sheet.
  EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
}

// All four combinations of option and tray are listed; the frame may hide only when both are
// there, since without a tray icon nothing would be left to bring it back.
TEST_F(FrameTest, MinimisingGoesToTheTrayOnlyWithTheOptionAndATray) {
  const struct {
    int show_tray_icon;
    bool tray;
    bool in_tray;
  } cases[] = {{1, true, true}, {1, false, false}, {0, true, false}, {0, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ShowTrayIcon " << c.show_tray_icon << " tray " << c.tray);
    // Set before the frame is built, and each case builds its own frame, so no window state
    // carries over.
    globals().state.ShowTrayIcon = c.show_tray_icon;
    auto frame = ShowFrame(c.tray);
    frame->showMinimized();
    Settle();
    // Qt counts a minimised window as visible, so isVisible tells a frame hidden in the tray from
    // one that is merely minimised.
    EXPECT_EQ(frame->isVisible(), !c.in_tray);
    EXPECT_EQ(frame->trayIcon()->isVisible(), c.in_tray);
    if (!c.in_tray) {
      EXPECT_TRUE(frame->isMinimized());
      SaveScreenshot(frame.get(), "minimised");
    }
  }
}

TEST_F(FrameTest, ADoubleClickOnTheTrayIconRestoresAndKeepsAlwaysOnTop) {
  globals().state.ShowTrayIcon = 1;
  auto frame = ShowFrame(true);
  frame->move(40, 30);
  // Changing the window flags of a shown widget makes Qt hide it and may create its native window
  // anew, so position, size and visibility are all checked around the switch.
  const QPoint position = frame->pos();
  frame->alwaysOnTopAction()->trigger();
  Settle();
  EXPECT_TRUE(frame->topmost());
  EXPECT_TRUE(frame->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(frame->alwaysOnTopAction()->isChecked());
  EXPECT_EQ(frame->pos(), position) << "Always On Top keeps the position";
  EXPECT_EQ(frame->size(), QSize(796, 581));

  frame->showMinimized();
  Settle();
  ASSERT_FALSE(frame->isVisible());
  ASSERT_TRUE(frame->trayIcon()->isVisible());
  // The signal is emitted by hand because the offscreen platform has no tray to click. Context is
  // the request for the menu and must leave the frame hidden.
  emit frame->trayIcon()->activated(QSystemTrayIcon::Context);
  Settle();
  EXPECT_FALSE(frame->isVisible()) << "only a double click restores";
  emit frame->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
  Settle();
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(frame->isMinimized());
  EXPECT_FALSE(frame->trayIcon()->isVisible());
  // The frame's own state and the Qt flag are checked separately: both have to survive the way
  // into the tray and back.
  EXPECT_TRUE(frame->topmost());
  EXPECT_TRUE(frame->windowFlags() & Qt::WindowStaysOnTopHint);
  SaveScreenshot(frame.get(), "restored");

  // The second trigger switches the option off again; the frame must still be on screen after this
  // change of flags.
  frame->alwaysOnTopAction()->trigger();
  Settle();
  EXPECT_FALSE(frame->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(frame->isVisible());
}

TEST_F(FrameTest, TheTrayMenuHoldsTheFramesItems) {
  auto frame = ShowFrame(true);
  QStringList items;
  // Separators are skipped, so the comparison fixes the texts and their order but not the
  // grouping.
  for (QAction* action : frame->trayMenu()->actions())
    if (!action->isSeparator()) items << action->text();
  EXPECT_EQ(items, QStringList({"Show Quolvanix Window", "Always On Top", "About Quolvanix..."}));
  EXPECT_EQ(frame->trayIcon()->toolTip(), "Quolvanix");
  EXPECT_EQ(frame->trayIcon()->contextMenu(), frame->trayMenu());
}

TEST_F(FrameTest, AboutBoxShowsTheProductAndVersion) {
  auto frame = ShowFrame(false);
  // Registered before OnAbout, because the dialog runs its own loop and the call returns only once
  // accept() has closed it.
  driver_.OnDialog<console::CAboutDlg>([](console::CAboutDlg& about) {
    EXPECT_EQ(about.windowTitle(), "About Quolvanix");
    QStringList texts;
    for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(console::kVersionLine));
    about.accept();
  });
  frame->OnAbout();
  // Without this check a dialog that never opened would pass, as the expectations inside the
  // action would simply not run.
  EXPECT_EQ(driver_.pending_actions(), 0u);
}

class OptionsPageTest : public ConsoleTest {};

TEST_F(OptionsPageTest, LoadsTheFlagsAndSavesThemWithTheSortOrder) {
  globals().state.ShowTrayIcon = 1;
  globals().state.AutoMonitor = 0;
  ASSERT_TRUE(globals().user.ReadUser(console::kAdministrator));
  // Lower case on purpose: the page finds the entry regardless of case and shows "Type". Saving
  // then stores the list's spelling, so state and database both end with "Type".
  globals().state.g_SortOrder = "type";
  console::CQXSetup page;
  page.show();
  SaveScreenshot(&page, "options");
  EXPECT_TRUE(page.trayIconCheck()->isChecked());
  EXPECT_FALSE(page.autoMonitorCheck()->isChecked());
  EXPECT_FALSE(page.alertBySoundCheck()->isVisible());
  // The list is hidden but still in use: its value is loaded here and written by the save.
  EXPECT_FALSE(page.sortOrderList()->isVisible());
  EXPECT_EQ(page.sortOrderList()->currentText(), "Type");

  page.autoMonitorCheck()->setChecked(true);
  // One answer for each of the two saves, queued beforehand because a message box holds up the
  // click until it is answered.
  driver_.AnswerBoxes({QMessageBox::Ok, QMessageBox::Ok});
  QTest::mouseClick(page.saveButton(), Qt::LeftButton);
  const std::string first = qxtest::ReadFile(console::SetupFilePath(install_folder()));
  QTest::mouseClick(page.saveButton(), Qt::LeftButton);
  // A second save with nothing changed must give the same bytes, so the file is rewritten and does
  // not grow. The save is nevertheless confirmed and logged again, hence two boxes and two log
  // lines.
  EXPECT_EQ(qxtest::ReadFile(console::SetupFilePath(install_folder())), first);
  EXPECT_NE(first.find("AutoMonitor=TRUE\r\n"), std::string::npos);
  EXPECT_EQ(globals().state.AutoMonitor, 1);
  EXPECT_EQ(globals().state.g_SortOrder, "Type");
  ASSERT_EQ(driver_.boxes().size(), 2u);
  EXPECT_EQ(driver_.boxes()[0].text, "Option has been changed!");
  EXPECT_EQ(driver_.boxes()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(
      database().Scalar("select USSORTORD from QXUSER where URLOGIN='Administrator'").ToText(),
      "Type");
  EXPECT_EQ(SystemLogEvents(), std::vector<std::string>({"Change Settings", "Change Settings"}));
}

TEST_F(OptionsPageTest, AFailedWriteKeepsTheOldFileWholeAndSaysSo) {
  ASSERT_TRUE(globals().user.ReadUser(console::kAdministrator));
  // A complete file has to exist before the folder becomes read-only; it is the content that the
  // failed save must leave untouched.
  ASSERT_TRUE(console::WriteSetupFile(globals().state));
  const std::string old_file = qxtest::ReadFile(console::SetupFilePath(install_folder()));
  qxtest::ReadOnlyPath read_only(install_folder() + "System");
  console::CQXSetup page;
  page.autoMonitorCheck()->setChecked(true);
  driver_.AnswerBoxes({QMessageBox::Ok});
  QTest::mouseClick(page.saveButton(), Qt::LeftButton);
  EXPECT_EQ(driver_.texts(), std::vector<std::string>({"Option changed failed!"}));
  EXPECT_EQ(qxtest::ReadFile(console::SetupFilePath(install_folder())), old_file);
  EXPECT_EQ(globals().state.AutoMonitor, 1) << "the flag in memory changes all the same";
}

}  // namespace
}  // namespace qxconsole_test

namespace qxconsole_test {
namespace {

class MessageBoxTest : public ConsoleTest {};

TEST_F(MessageBoxTest, ShowMessageAddsTheFullStopAndPicksTheIcon) {
  // A full stop is added only to a single line that lacks an end mark: "Incorrect Password" gets
  // one, "Saved." and "Done!" do not, nor does text with a line break. Empty text becomes ".". A
  // kind of 2 shows no box at all.
  const struct {
    const char* text;
    int kind;
    const char* shown;  // null: nothing is shown
    QMessageBox::Icon icon;
  } cases[] = {
      {"Incorrect Password", console::kErrorMessage, "Incorrect Password.", QMessageBox::Critical},
      {"Saved.", console::kInformationMessage, "Saved.", QMessageBox::Information},
      {"Done!", console::kErrorMessage, "Done!", QMessageBox::Critical},
      {"two\nlines", console::kInformationMessage, "two\nlines", QMessageBox::Information},
      {"", console::kErrorMessage, ".", QMessageBox::Critical},
      {"never", 2, nullptr, QMessageBox::NoIcon},
  };
  QWidget owner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t before = driver_.boxes().size();
    console::ShowMessage(c.text, &owner, c.kind);
    if (c.shown == nullptr) {
      EXPECT_EQ(driver_.boxes().size(), before);
      continue;
    }
    // Fatal, because back() would otherwise look at the box of an earlier case, or at an empty
    // list in the first.
    ASSERT_EQ(driver_.boxes().size(), before + 1);
    const Box& box = driver_.boxes().back();
    EXPECT_EQ(box.text, c.shown);
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.caption, "Quolvanix");
    EXPECT_EQ(box.buttons, std::vector<std::string>({"OK"}));
    EXPECT_TRUE(box.owned);
  }
  // Called without an owner window, so the box must report none.
  console::ShowDataAccessError();
  EXPECT_EQ(driver_.boxes().back().text, "Data Access Error. Please contact Quolvanix Support.");
  EXPECT_FALSE(driver_.boxes().back().owned);
}

}  // namespace
}  // namespace qxconsole_test
