/*
 * Builds the console's main view and routes the user's clicks, the menu commands and the engine's
 * messages through it. The constructor makes the pages, then the buttons and the menus, and last
 * the tab sheet, because showing a group colours buttons and the command rules look up menu
 * actions. A button click or a menu command ends in ShowPageGroup, which swaps the sheet's tabs
 * for those of another group. The lock, monitoring and stopping flags sit in the shared State(),
 * and UpdateCommandStates turns them into menu texts and enabled items. Monitor messages arrive in
 * event() and go on to the Monitor page or the stopper.
 */
#include "console/core/quolvanix_view.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QPainter>
#include <QTabBar>
#include <QTimer>
#include <algorithm>

#include "console/core/console_app.h"
#include "console/core/console_globals.h"
#include "console/core/data_list_ctrl.h"
#include "console/core/dialog_launcher.h"
#include "console/core/main_frame.h"
#include "console/core/monitor_page.h"
#include "console/core/monitor_stop.h"
#include "console/core/window_messages.h"
#include "platform/registry/settings.h"

namespace console {
namespace {

constexpr int kButtonWidth = 92;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 4;
constexpr int kFirstButtonLeft = 8;
constexpr int kAutoStartDelayMs = 100;
// The web link's place on the background picture.
constexpr QRect kLinkRect(562, 8, 222, 18);

struct SideButtonInfo {
  const char* caption;
  const char* tooltip;  // the Home button's is made from the web site's address
};
// Indexed by the number of a SideButton, so the rows must keep the order of that enum.
constexpr SideButtonInfo kButtonInfo[kSideButtons] = {
    {"Profile", "New/Modify/Delete profiles."},
    {"Monitor", "View monitor result."},
    {"Alert", "Quolvanix alert settings."},
    {"Configure", "Quolvanix Configure."},
    {"Report", "Quolvanix Reports."},
    {"Lock Console", "Lock/Unlock Windows Console."},
    {"     Home", nullptr},
    {"Exit", "Exit Quolvanix"},
};

// The buttons whose text colour marks the shown group.
constexpr SideButton kGroupButtons[] = {SideButton::kProfile, SideButton::kAlert,
                                        SideButton::kMonitor, SideButton::kConfigure,
                                        SideButton::kReport,  SideButton::kLock};

// Maps by name because the two enums are separate types. The return after the switch serves only a
// value outside the listed groups.
SideButton ButtonOf(PageGroup group) {
  switch (group) {
    case PageGroup::kProfile:
      return SideButton::kProfile;
    case PageGroup::kMonitor:
      return SideButton::kMonitor;
    case PageGroup::kAlert:
      return SideButton::kAlert;
    case PageGroup::kConfigure:
      return SideButton::kConfigure;
    case PageGroup::kReport:
      return SideButton::kReport;
  }
  return SideButton::kProfile;
}

// The commands that show a group and the page they activate.
struct PageCommand {
  int command;
  PageGroup group;
  // Without a page the command only shows its group: a newly shown group opens at its first page,
  // one already shown keeps its current page.
  std::optional<PageId> page;
};
constexpr PageCommand kPageCommands[] = {
    {ID_MONITOR, PageGroup::kMonitor, std::nullopt},
    {ID_REPORT_TREND_ANALYSIS, PageGroup::kReport, PageId::kTrendAnalysis},
    {ID_REPORT_PERFORMANCE_LOG, PageGroup::kReport, PageId::kPerformanceLog},
    {ID_REPORT_ALERT_LOG, PageGroup::kReport, PageId::kAlertLog},
    {ID_REPORT_SYSTEM_LOG, PageGroup::kReport, PageId::kSystemLog},
    {ID_ALERT_POLICY, PageGroup::kAlert, PageId::kPolicy},
    {ID_ALERT_RECIPIENT, PageGroup::kAlert, PageId::kRecipientSettings},
    {ID_SERVICE_TYPES, PageGroup::kConfigure, PageId::kServiceTypes},
    {ID_SMTP_SERVER, PageGroup::kConfigure, PageId::kSmtpServer},
    {ID_PASSWORD_SETUP, PageGroup::kConfigure, PageId::kPasswordSetup},
    {ID_OPTIONS, PageGroup::kConfigure, PageId::kOptions},
};

// Commands usable only while the console is unlocked.
constexpr int kUnlockedOnly[] = {
    ID_PROFILE_NEW,      ID_MONITOR,           ID_REPORT_PERFORMANCE_LOG, ID_REPORT_TREND_ANALYSIS,
    ID_REPORT_ALERT_LOG, ID_REPORT_SYSTEM_LOG, ID_ALERT_POLICY,           ID_ALERT_RECIPIENT,
    ID_SERVICE_TYPES,    ID_SMTP_SERVER,       ID_PASSWORD_SETUP,         ID_OPTIONS,
    ID_FEEDBACK_ONLINE,  ID_FEEDBACK_OFFLINE};

// Draws `picture` at `at`, its last column drawn on to the view's right edge (the frame
// is a little wider than the pictures).
void DrawWide(QPainter& painter, QPoint at, const QPixmap& picture) {
  // The picture keeps its own size, and only the strip to its right is stretched, from a source
  // one pixel wide. With a 792-pixel picture at x = 0 in an 800-pixel view, rest is 8 and column
  // 791 fills x = 792 to 799.
  painter.drawPixmap(at, picture);
  const int right = at.x() + picture.width();
  const int rest = painter.device()->width() - right;
  if (rest > 0)
    painter.drawPixmap(QRect(right, at.y(), rest, picture.height()), picture,
                       QRect(picture.width() - 1, 0, 1, picture.height()));
}

}  // namespace

// The tooltip and the link take this address once, when the buttons are made, while OnHome asks
// for it again at each click.
std::string ProductWebSite() {
  return registry::Setting("WebSiteAddress", "https://www.example.com/quolvanix/");
}

std::string FeedbackPage() {
  return registry::Setting("FeedbackAddress", "https://www.example.com/quolvanix/feedback.html");
}

// The order of the steps matters. Pages must exist before the sheet is filled, and buttons before
// ShowPageGroup colours them. The menu actions must exist before UpdateCommandStates, which uses
// them without a null check.
CQuolvanixView::CQuolvanixView(CMainFrame& frame, const PageTable& pages)
    : QWidget(&frame),
      frame_(frame),
      table_(pages),
      background_(":/console/background.png"),
      lock_picture_(":/console/lock.png") {
  setMinimumWidth(background_.width());
  // QRect::bottom() is the last row inside the rectangle, 104 + 448 - 1 = 551, hence the + 1. The
  // view's height comes to 551 + 1 + 11 = 563.
  setFixedHeight(kTabRect.bottom() + 1 + 11);
  frame_.setCentralWidget(this);
  for (const PageEntry& entry : table_) {
    // An entry without a maker leaves its slot in pages_ null, which is why users of page() test
    // the result.
    if (!entry.make) continue;
    QWidget* page = entry.make();
    // The view becomes the parent, so a page has an owner even while its group is not in the
    // sheet.
    page->setParent(this);
    page->hide();
    pages_[static_cast<int>(entry.id)] = page;
  }
  if (auto* monitor = qobject_cast<CProMonitor*>(page(PageId::kMonitor))) {
    stopper_ = new CMonitorStopper(this, *monitor, window_.handle());
    // WM_STOP_MONITOR is posted: the stop begins once the page's handler has returned.
    connect(monitor, &CProMonitor::StopMonitorRequested, stopper_, &CMonitorStopper::OnStopMonitor,
            Qt::QueuedConnection);
    // Both signals report a change of the flags that the Start/Stop and Exit items depend on, so
    // the menu rules run again.
    connect(monitor, &CProMonitor::MonitoringStarted, this, &CQuolvanixView::UpdateCommandStates);
    connect(stopper_, &CMonitorStopper::FlagsChanged, this, &CQuolvanixView::UpdateCommandStates);
  }
  CreateSideButtons();
  CreateMenus();

  if (State().AutoMonitor != 0) {
    // The timer fires only from the event loop, after construction is finished. AutoMonitor is
    // tested again then, because it may have been cleared during the 100 ms wait.
    QTimer::singleShot(kAutoStartDelayMs, this, [this] {
      if (State().AutoMonitor != 0) AutoStartMonitor();
    });
  }
  Globals().engine.SetOwner(window_.handle(), this, [](int) {});
  CreatePageSheet();
  UpdateCommandStates();
}

// Monitoring has ended before the view goes: the exit stopped it and logged the stop.
CQuolvanixView::~CQuolvanixView() = default;

// Makes the button row and the web link over the background picture. ResetSideButtonColors reads
// the buttons through the array, so it can run only after the loop has filled every slot.
void CQuolvanixView::CreateSideButtons() {
  const int top = background_.height() - kButtonHeight - 2;
  for (int i = 0; i < kSideButtons; ++i) {
    auto* button = new CHoverButton(kButtonInfo[i].caption, this);
    // Each button starts 92 + 4 = 96 pixels after the one before it. Button 0 starts at x = 8, and
    // button 7 at 8 + 7 * 96 = 680, ending before x = 772.
    button->setGeometry(kFirstButtonLeft + i * (kButtonWidth + kButtonGap), top, kButtonWidth,
                        kButtonHeight);
    button->SetActiveFgColor(kHoverColor, false);
    button->SetInactiveFgColor(kNormalColor, false);
    const QString tooltip = kButtonInfo[i].tooltip != nullptr
                                ? QString(kButtonInfo[i].tooltip)
                                : "Go to " + QString::fromStdString(ProductWebSite());
    button->SetTooltipText(tooltip, true);
    buttons_[i] = button;
  }
  connect(sideButton(SideButton::kProfile), &QPushButton::clicked, this,
          [this] { ShowPageGroup(PageGroup::kProfile); });
  connect(sideButton(SideButton::kMonitor), &QPushButton::clicked, this,
          [this] { ShowPageGroup(PageGroup::kMonitor); });
  connect(sideButton(SideButton::kAlert), &QPushButton::clicked, this,
          [this] { ShowPageGroup(PageGroup::kAlert); });
  connect(sideButton(SideButton::kConfigure), &QPushButton::clicked, this,
          [this] { ShowPageGroup(PageGroup::kConfigure); });
  connect(sideButton(SideButton::kReport), &QPushButton::clicked, this,
          [this] { ShowPageGroup(PageGroup::kReport); });
  connect(sideButton(SideButton::kLock), &QPushButton::clicked, this,
          &CQuolvanixView::OnLockConsole);
  connect(sideButton(SideButton::kHome), &QPushButton::clicked, this, &CQuolvanixView::OnHome);
  connect(sideButton(SideButton::kExit), &QPushButton::clicked, this,
          &CQuolvanixView::OnExitConsole);
  ResetSideButtonColors();

  const QString site = QString::fromStdString(ProductWebSite());
  link_ = new CStaticLink(site, site, this);
  link_->setGeometry(kLinkRect);
  link_->setAlignment(Qt::AlignCenter);
  QFont small = link_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  link_->setFont(small);
}

// Creates an action, routes its trigger to RunCommand and records it under its number.
// UpdateCommandStates finds its actions in that table, so a command named there must be created
// through this method. A second action for the same number would replace the first in the table.
QAction* CQuolvanixView::NewAction(int command, const QString& text) {
  auto* action = new QAction(text, this);
  action->setObjectName(QString::number(command));
  connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
  actions_.insert(command, action);
  return action;
}

// Fills the frame's menu bar, File menu and tray menu. One QAction may sit in several menus, so
// each command has a single action whose text and enabled state change everywhere at once.
void CQuolvanixView::CreateMenus() {
  // Profile, Report, Alert and Configure submenus, shared by the menu bar and the tray.
  auto* profile = new QMenu("Profile", this);
  profile->addAction(NewAction(ID_PROFILE_NEW, "New..."));
  profile->addAction(NewAction(ID_PROFILE_EDIT, "Edit..."));
  profile->addAction(NewAction(ID_PROFILE_DELETE, "Delete"));
  auto* report = new QMenu("Report", this);
  report->addAction(NewAction(ID_REPORT_TREND_ANALYSIS, "Trend Analysis"));
  report->addAction(NewAction(ID_REPORT_PERFORMANCE_LOG, "Performance Log"));
  report->addAction(NewAction(ID_REPORT_ALERT_LOG, "Alert Log"));
  report->addAction(NewAction(ID_REPORT_SYSTEM_LOG, "System Log"));
  auto* alert = new QMenu("Alert", this);
  alert->addAction(NewAction(ID_ALERT_POLICY, "Policy"));
  alert->addAction(NewAction(ID_ALERT_RECIPIENT, "Recipient"));
  auto* feedback = new QMenu("Feedback", this);
  feedback->addAction(NewAction(ID_FEEDBACK_ONLINE, "Online"));
  feedback->addAction(NewAction(ID_FEEDBACK_OFFLINE, "Offline..."));
  QAction* monitor = NewAction(ID_MONITOR, "Monitor");
  QAction* start = NewAction(ID_START_MONITORING, "Start Monitoring");
  QAction* lock = NewAction(ID_LOCK_CONSOLE, "Lock Console");
  // Kept as a list because the menu bar's Configure menu and the tray's Configure menu show the
  // same four actions.
  const QList<QAction*> settings = {
      NewAction(ID_SERVICE_TYPES, "Service Types"), NewAction(ID_SMTP_SERVER, "SMTP Server"),
      NewAction(ID_PASSWORD_SETUP, "Password Setup"), NewAction(ID_OPTIONS, "Options")};

  // File: the frame's "Always On Top" keeps its place among the view's items.
  QAction* always_on_top = frame_.alwaysOnTopAction();
  // The frame's own actions get only an object name. They are not entered in actions_, so action()
  // returns null for their numbers.
  always_on_top->setObjectName(QString::number(ID_ALWAYS_ON_TOP));
  QMenu* file = frame_.fileMenu();
  // Each insertion goes directly before "Always On Top", so the items appear in the order of these
  // calls.
  file->insertMenu(always_on_top, profile);
  file->insertAction(always_on_top, monitor);
  file->insertMenu(always_on_top, report);
  file->insertSeparator(always_on_top);
  file->insertAction(always_on_top, start);
  file->insertAction(always_on_top, lock);
  file->insertSeparator(always_on_top);
  file->addSeparator();
  // The doubled ampersand shows as one "&"; a single one would mark a shortcut letter.
  file->addAction(NewAction(ID_EXIT_UNLOAD, "Exit && Unload"));

  auto* configure = new QMenu("&Configure", this);
  configure->addMenu(alert);
  configure->addSeparator();
  configure->addActions(settings);
  QMenuBar* bar = frame_.menuBar();
  bar->insertMenu(frame_.helpMenu()->menuAction(), configure);
  auto* feedback_bar = new QMenu("&Feedback", this);
  // A second menu over the same two actions, since the first one, "Feedback", goes into the tray
  // menu.
  feedback_bar->addActions(feedback->actions());
  bar->addMenu(feedback_bar);
  for (QAction* about : frame_.helpMenu()->actions())
    about->setObjectName(QString::number(ID_ABOUT));

  // Tray: after "Show Quolvanix Window", "Always On Top" and their separator, before
  // "About Quolvanix...".
  QMenu* tray = frame_.trayMenu();
  // The list is taken before anything is inserted, while the first and last entries are still the
  // frame's "Show" and "About" items. The tray menu must not be empty here, as front() and back()
  // need an entry.
  const QList<QAction*> tray_items = tray->actions();
  tray_items.front()->setObjectName(QString::number(ID_SHOW_MAIN_WINDOW));
  QAction* about = tray_items.back();
  about->setObjectName(QString::number(ID_ABOUT_TRAY));
  auto* tray_configure = new QMenu("Configure", this);
  tray_configure->addActions(settings);
  tray->insertMenu(about, profile);
  tray->insertAction(about, monitor);
  tray->insertMenu(about, report);
  tray->insertSeparator(about);
  tray->insertMenu(about, alert);
  tray->insertMenu(about, tray_configure);
  tray->insertSeparator(about);
  tray->insertAction(about, start);
  tray->insertAction(about, lock);
  tray->insertSeparator(about);
  tray->addSeparator();
  tray->addMenu(feedback);
  tray->addSeparator();
  tray->addAction(NewAction(ID_EXIT_TRAY, "Exit Quolvanix..."));

  // Selecting a profile row does not run the rules by itself in this view, so Edit and Delete are
  // brought up to date when a menu opens.
  for (QMenu* menu :
       {file, profile, report, alert, feedback, configure, feedback_bar, tray, tray_configure})
    connect(menu, &QMenu::aboutToShow, this, &CQuolvanixView::UpdateCommandStates);
}

void CQuolvanixView::CreatePageSheet() {
  // This first call also creates sheet_, which the following lines use.
  ShowPageGroup(State().AutoMonitor != 0 ? PageGroup::kMonitor : PageGroup::kProfile);
  // Made after the first group's pages have joined it, so that it appears filled.
  sheet_->setGeometry(kTabRect.adjusted(4, 4, -4, -4));
  // ShowPageGroup creates the sheet hidden, so it has to be shown here once it is placed.
  sheet_->show();
  QFont bold = sheet_->tabBar()->font();
  bold.setBold(true);
  sheet_->tabBar()->setFont(bold);
  const int width = background_.width();
  const int bottom = kTabRect.bottom() + 1;
  CMainFrame* frame = &frame_;
  // Queued, so that the frame gets the size only after the view's constructor has returned to the
  // event loop. The bottom passed is 551 + 1 = 552, the first row below the tab area.
  QMetaObject::invokeMethod(
      frame, [frame, width, bottom] { frame->OnSheetSize(width, bottom); }, Qt::QueuedConnection);
}

// Carries out one menu command. Commands that only show a page are settled by the table; the rest
// are handled one by one, and an unknown number does nothing.
void CQuolvanixView::RunCommand(int command) {
  for (const PageCommand& page_command : kPageCommands) {
    if (page_command.command == command) {
      ShowGroupAndPage(page_command.group, page_command.page);
      return;
    }
  }
  switch (command) {
    case ID_PROFILE_NEW:
    case ID_PROFILE_EDIT:
    case ID_PROFILE_DELETE: {
      // The group must be shown first, because ProfilePage returns null while the Profile page is
      // not in the sheet.
      ShowPageGroup(PageGroup::kProfile);
      CSheetPage* profile = ProfilePage();
      CDataListCtrl* list = profile != nullptr ? profile->CommandList() : nullptr;
      if (list == nullptr) return;
      if (command == ID_PROFILE_NEW) list->BeginNewEntry();
      if (command == ID_PROFILE_EDIT) list->BeginModifyEntry();
      if (command == ID_PROFILE_DELETE) list->ConfirmDeleteEntry();
      return;
    }
    case ID_START_MONITORING:
      AutoStartMonitor();
      return;
    case ID_LOCK_CONSOLE:
      OnLockConsole();
      return;
    case ID_EXIT_UNLOAD:
    case ID_EXIT_TRAY:
      OnExitConsole();
      return;
    case ID_FEEDBACK_ONLINE:
      OnFeedbackOnline();
      return;
    case ID_FEEDBACK_OFFLINE:
      RunFeedbackDialog(this);
      return;
  }
}

// ShowPageGroup has created the sheet by the time it is used here. A page that was not built, or
// is not in the shown group, leaves the current tab as it is.
void CQuolvanixView::ShowGroupAndPage(PageGroup group, std::optional<PageId> page) {
  ShowPageGroup(group);
  if (!page) return;
  if (QWidget* widget = this->page(*page); widget != nullptr && sheet_->indexOf(widget) >= 0)
    sheet_->setCurrentWidget(widget);
}

// Marks the group's button and swaps the tabs. New pages are added behind the old ones, the first
// new page is made current, and then the old ones are taken out. Pages are hidden rather than
// deleted, so they keep their contents for the next time.
void CQuolvanixView::ShowPageGroup(PageGroup group) {
  ResetSideButtonColors();
  SelectButton(ButtonOf(group));
  if (sheet_ == nullptr) {
    sheet_ = new QTabWidget(this);
    sheet_->hide();
    connect(sheet_, &QTabWidget::currentChanged, this, &CQuolvanixView::OnCurrentPageChanged);
  }
  // The button is marked before this return, because OnLockConsole may have moved the mark to the
  // Lock button while the group stayed the same. On the first call group_ is empty and equals no
  // group, so the sheet gets filled.
  if (group_ == group) return;
  group_ = group;

  // New tabs are appended, so indexes below this count belong to the old pages. With 3 old and 4
  // new pages, the old ones are 0 to 2 and the new ones 3 to 6.
  const int before = sheet_->count();
  std::vector<QWidget*> joined;
  for (const PageEntry& entry : table_) {
    QWidget* widget = page(entry.id);
    if (entry.group != group || widget == nullptr) continue;
    // Runs at every switch to the group, not once per page, and before addTab, which may make the
    // page current and so call OnSetActive.
    if (auto* hooks = dynamic_cast<CSheetPage*>(widget)) hooks->OnInitDialog();
    sheet_->addTab(widget, entry.title);
    joined.push_back(widget);
  }
  // The group's first page becomes current before the old ones go, so that no leaving
  // page is activated on the way.
  if (!joined.empty()) sheet_->setCurrentWidget(joined.front());
  // Goes from the highest index down, because removing a tab shifts those behind it. From 3 old
  // tabs, 2, 1 and 0 go in turn.
  for (int index = before - 1; index >= 0; --index) {
    QWidget* widget = sheet_->widget(index);
    if (std::find(joined.begin(), joined.end(), widget) == joined.end()) {
      sheet_->removeTab(index);
      widget->hide();
    }
  }
}

// Tells a page that it has become the current one. The index can also change while the page stays,
// as when tabs before it are removed, so the page itself is compared and OnSetActive is not
// repeated. An empty sheet gives index -1 and clears active_page_.
void CQuolvanixView::OnCurrentPageChanged(int index) {
  QWidget* widget = index >= 0 ? sheet_->widget(index) : nullptr;
  if (widget == active_page_) return;
  active_page_ = widget;
  if (auto* hooks = dynamic_cast<CSheetPage*>(widget)) hooks->OnSetActive();
}

// Takes the mark from every button that can carry it. The repainted area spans Profile to Lock, x
// = 8 up to 8 + 5 * 96 + 92 = 580; Home and Exit are never marked.
void CQuolvanixView::ResetSideButtonColors() {
  for (SideButton button : kGroupButtons)
    sideButton(button)->SetInactiveFgColor(kNormalColor, false);
  const QRect first = sideButton(SideButton::kProfile)->geometry();
  const QRect last = sideButton(SideButton::kLock)->geometry();
  update(first.united(last));
}

// Clears no other mark, so callers run ResetSideButtonColors first.
void CQuolvanixView::SelectButton(SideButton button) {
  sideButton(button)->SetInactiveFgColor(kSelectedColor, true);
}

// Returns the page only while it is a tab of the sheet. Edit and Delete are therefore disabled
// whenever another group is shown, even if a row is still selected in the hidden page.
CSheetPage* CQuolvanixView::ProfilePage() const {
  QWidget* widget = page(PageId::kProfile);
  if (widget == nullptr || sheet_ == nullptr || sheet_->indexOf(widget) < 0) return nullptr;
  return dynamic_cast<CSheetPage*>(widget);
}

// Toggles the lock. Locking happens at once, while unlocking needs a login result other than 0;
// otherwise the flag and the view stay as they are. The Lock button keeps the mark until a group
// is next shown.
void CQuolvanixView::OnLockConsole() {
  ResetSideButtonColors();
  SelectButton(SideButton::kLock);
  if (State().g_Locked != 0) {
    qx::RecordsetPtr users = Globals().user.ReadUser("Administrator");
    if (RunLoginDialog(users, 0, this) == 0) return;
  }
  SetLocked(State().g_Locked == 0);
}

// Sets the shared flag first, because UpdateCommandStates and the repaint both read it. Hiding the
// sheet uncovers the area where paintEvent draws the lock picture.
void CQuolvanixView::SetLocked(bool locked) {
  State().g_Locked = locked ? 1 : 0;
  sheet_->setVisible(!locked);
  sideButton(SideButton::kLock)->setText(locked ? "Unlock Console" : "Lock Console");
  // Lock is left out so that the console can be unlocked again, and Home stays usable as well.
  for (SideButton button : {SideButton::kProfile, SideButton::kMonitor, SideButton::kAlert,
                            SideButton::kConfigure, SideButton::kExit, SideButton::kReport})
    sideButton(button)->setEnabled(!locked);
  UpdateCommandStates();
  update();
}

// Derives texts and enabled states from the shared flags and the selected row, and changes no flag
// itself, so it may run at any time once the menus exist. With g_Locked at 1, for example, the
// lock item reads "Unlock Console..." and stays enabled, while Start, Edit and Delete are
// disabled.
void CQuolvanixView::UpdateCommandStates() {
  const ConsoleState& state = State();
  const bool locked = state.g_Locked != 0;
  QAction* start = action(ID_START_MONITORING);
  // While locked, the item keeps its last text, so it does not follow a change in monitoring until
  // the console is unlocked.
  if (!locked) start->setText(state.g_Monitoring != 0 ? "Stop Monitoring" : "Start Monitoring");
  // Disabled during a stop in progress too, so that this item cannot start or stop monitoring
  // before the running stop is over.
  start->setEnabled(!locked && state.g_Stopping == 0);
  action(ID_LOCK_CONSOLE)->setText(locked ? "Unlock Console..." : "Lock Console");
  QAction* exit = action(ID_EXIT_TRAY);
  exit->setText(state.g_Monitoring != 0 ? "E&xit Quolvanix ..." : "E&xit Quolvanix");
  exit->setEnabled(!locked);
  CSheetPage* profile = ProfilePage();
  const bool row_selected = profile != nullptr && profile->RowSelected() && !locked;
  action(ID_PROFILE_EDIT)->setEnabled(row_selected);
  action(ID_PROFILE_DELETE)->setEnabled(row_selected);
  for (int command : kUnlockedOnly) action(command)->setEnabled(!locked);
}

// Serves both "Start Monitoring" and "Stop Monitoring": the view passes no direction and leaves
// the choice to the page's OnStartStop.
void CQuolvanixView::AutoStartMonitor() {
  ShowPageGroup(PageGroup::kMonitor);
  if (auto* monitor = dynamic_cast<CSheetPage*>(page(PageId::kMonitor))) monitor->OnStartStop();
}

void CQuolvanixView::OnExitConsole() {
  // The frame's close runs the exit check and ends the console when it lets it go.
  frame_.close();
}

void CQuolvanixView::OnHome() { OpenWebAddress(QString::fromStdString(ProductWebSite())); }

void CQuolvanixView::OnFeedbackOnline() { OpenWebAddress(QString::fromStdString(FeedbackPage())); }

// Paints from back to front: window colour, background, then the lock picture, which starts at y =
// 99, a little above the tab area.
void CQuolvanixView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  DrawWide(painter, QPoint(0, 0), background_);
  if (State().g_Locked != 0) DrawWide(painter, kLockPicturePos, lock_picture_);
}

// Handles the messages posted to the view's window handle. Results and saves count as handled even
// without a Monitor page. sendEvent delivers at once and leaves the event's ownership alone, which
// suits an event that is still being processed here.
bool CQuolvanixView::event(QEvent* event) {
  if (MessageEvent::Of(event, WM_MONITOR_RESULT) != nullptr ||
      MessageEvent::Of(event, WM_MONITOR_SAVE) != nullptr) {
    // Whether or not the Monitor page is in the sheet: its rows live as long as the view.
    if (QWidget* monitor = page(PageId::kMonitor)) QCoreApplication::sendEvent(monitor, event);
    return true;
  }
  if (MessageEvent::Of(event, WM_MONITOR_STOPPED) != nullptr) {
    if (stopper_ != nullptr) stopper_->OnMonitorStopped();
    return true;
  }
  return QWidget::event(event);
}

}  // namespace console
