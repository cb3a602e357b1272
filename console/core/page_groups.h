// The pages of the main view's sheet and the groups they are shown in: which page
// belongs to which group, in which tab order, and how the view makes each page; the
// console's top floor fills the table, since the pages live on the floors above. The view
// makes every page once and keeps it for its whole life; the sheet holds the pages of
// one group at a time. User-interface thread only.
#ifndef QX_CONSOLE_CORE_PAGE_GROUPS_H_
#define QX_CONSOLE_CORE_PAGE_GROUPS_H_

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

namespace console {

class CDataListCtrl;

enum class PageGroup { kProfile, kMonitor, kAlert, kConfigure, kReport };

enum class PageId {
  kProfile,
  kMonitor,
  kPolicy,
  kRecipientSettings,
  kServiceTypes,
  kSmtpServer,
  kPasswordSetup,
  kOptions,
  kTrendAnalysis,
  kPerformanceLog,
  kAlertLog,
  kSystemLog,
};
inline constexpr int kPageCount = 12;

// What the sheet asks of its pages, for the pages that want it (a plain QWidget page
// gets none of it).
class CSheetPage {
 public:
  virtual ~CSheetPage() = default;
  // Each time the page joins the sheet.
  virtual void OnInitDialog() {}
  // Each time its tab becomes the current one.
  virtual void OnSetActive() {}
  // The list that the menu's Profile commands (New..., Edit..., Delete) act on, and
  // whether a row of it is selected; only the Profile page has one.
  virtual CDataListCtrl* CommandList() { return nullptr; }
  virtual bool RowSelected() const { return false; }
  // The Monitor page's Start/Stop action ("Start Monitoring" in the menus).
  virtual void OnStartStop() {}
};

// One page of the sheet: its tab caption and group, and how the view makes it (null
// while the page is not built yet; the group then shows its other pages).
struct PageEntry {
  PageId id;
  PageGroup group;
  QString title;
  std::function<QWidget*()> make;
};
using PageTable = std::array<PageEntry, kPageCount>;

// The console's pages, in the tab order of each group, as the console's top floor
// (console/app) made them: `make` is installed once at start-up and every call answers a
// fresh table of it. The program ends with a message when no table is installed.
void InstallConsolePages(PageTable (*make)());
PageTable ConsolePages();

}  // namespace console

#endif  // QX_CONSOLE_CORE_PAGE_GROUPS_H_
