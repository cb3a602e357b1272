// CQuolvanixView: the main frame's view. It draws the console's background picture,
// the eight side buttons along the picture's bottom edge and the page sheet, which holds
// the pages of one group at a time (page_groups.h); it owns the menu commands of the
// frame's menu bar and tray menu, the console lock, the automatic start of monitoring and
// the window handle that the engine posts its result rows to. User-interface thread only,
// with a ConsoleGlobals in place.
#ifndef QX_CONSOLE_CORE_QUOLVANIX_VIEW_H_
#define QX_CONSOLE_CORE_QUOLVANIX_VIEW_H_

#include <QAction>
#include <QHash>
#include <QPixmap>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <optional>
#include <string>

#include "console/core/hover_button.h"
#include "console/core/message_window.h"
#include "console/core/page_groups.h"
#include "console/core/static_link.h"

namespace console {

class CMainFrame;
class CMonitorStopper;

// Menu commands; each action's object name is its number.
enum Command : int {
  ID_SHOW_MAIN_WINDOW = 32771,
  ID_ABOUT_TRAY = 32772,
  ID_EXIT_TRAY = 32773,
  ID_ALWAYS_ON_TOP = 32776,
  ID_PROFILE_NEW = 32785,
  ID_PROFILE_DELETE = 32787,
  ID_PROFILE_EDIT = 32788,
  ID_REPORT_PERFORMANCE_LOG = 32789,
  ID_REPORT_TREND_ANALYSIS = 32790,
  ID_REPORT_ALERT_LOG = 32791,
  ID_REPORT_SYSTEM_LOG = 32792,
  ID_ALERT_POLICY = 32793,
  ID_ALERT_RECIPIENT = 32794,
  ID_SERVICE_TYPES = 32795,
  ID_SMTP_SERVER = 32796,
  ID_PASSWORD_SETUP = 32797,
  ID_OPTIONS = 32798,
  ID_FEEDBACK_ONLINE = 32799,
  ID_FEEDBACK_OFFLINE = 32800,
  ID_START_MONITORING = 32801,
  ID_LOCK_CONSOLE = 32802,
  ID_MONITOR = 32809,
  ID_ABOUT = 57664,
  ID_EXIT_UNLOAD = 57665,
};

// The side buttons, in their row from left to right.
enum class SideButton { kProfile, kMonitor, kAlert, kConfigure, kReport, kLock, kHome, kExit };
inline constexpr int kSideButtons = 8;

// The product's web site and its feedback page (settings "WebSiteAddress" and
// "FeedbackAddress").
std::string ProductWebSite();
std::string FeedbackPage();

class CQuolvanixView : public QWidget {
  Q_OBJECT

 public:
  // Where the page sheet lies: the tab area of the view, in view coordinates.
  static constexpr QRect kTabRect = QRect(4, 104, 788, 448);
  // Where the lock picture is drawn while the console is locked.
  static constexpr QPoint kLockPicturePos = QPoint(0, 99);

  // Builds the view into `frame` (its central widget, menus and tray menu) with the
  // pages of `pages`; registers the view as the engine's owner window and shows the first
  // group (Monitor with AutoMonitor set, which also starts monitoring 100 ms later,
  // else Profile).
  explicit CQuolvanixView(CMainFrame& frame, const PageTable& pages = ConsolePages());
  ~CQuolvanixView() override;

  // Shows `group` in the sheet (unless it is shown already) and marks its button.
  void ShowPageGroup(PageGroup group);
  // The Lock Console button and command: locks, or unlocks after the Administrator's
  // password.
  void OnLockConsole();
  // Runs the enabled and text rules of the menu items; the menus run it as they open.
  // Whoever changes the monitoring or stopping flag runs it too.
  void UpdateCommandStates();

  // "Start Monitoring": the Monitor group, then the Monitor page's Start/Stop.
  void AutoStartMonitor();
  void OnExitConsole();
  void OnHome();
  void OnFeedbackOnline();

  QTabWidget* sheet() const { return sheet_; }
  // The page object, null when it is not built.
  QWidget* page(PageId id) const { return pages_[static_cast<int>(id)]; }
  CHoverButton* sideButton(SideButton button) const { return buttons_[static_cast<int>(button)]; }
  CStaticLink* webLink() const { return link_; }
  // The command's action, null for a number that is no command.
  QAction* action(int command) const { return actions_.value(command); }
  window::HWND handle() const { return window_.handle(); }

  static constexpr QColor kSelectedColor = QColor(19, 220, 236);
  static constexpr QColor kNormalColor = QColor(255, 255, 255);
  static constexpr QColor kHoverColor = QColor(255, 255, 0);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void CreateSideButtons();
  void CreateMenus();
  void CreatePageSheet();
  QAction* NewAction(int command, const QString& text);
  void RunCommand(int command);
  void ShowGroupAndPage(PageGroup group, std::optional<PageId> page);
  void ResetSideButtonColors();
  void SelectButton(SideButton button);
  void OnCurrentPageChanged(int index);
  CSheetPage* ProfilePage() const;
  void SetLocked(bool locked);

  CMainFrame& frame_;
  PageTable table_;
  std::array<QWidget*, kPageCount> pages_{};
  std::array<CHoverButton*, kSideButtons> buttons_{};
  CStaticLink* link_ = nullptr;
  QTabWidget* sheet_ = nullptr;
  QPixmap background_;
  QPixmap lock_picture_;
  QHash<int, QAction*> actions_;
  std::optional<PageGroup> group_;
  QWidget* active_page_ = nullptr;
  MessageWindow window_{this};
  // The stop of the Monitor page's monitoring (WM_STOP_MONITOR, WM_MONITOR_STOPPED); null
  // without a Monitor page.
  CMonitorStopper* stopper_ = nullptr;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_QUOLVANIX_VIEW_H_
