// The console's pages, in the tab order of each group: the Profile and Monitor pages, the
// Alert group's Policy and Recipient Settings, the Configure group's settings pages and the
// Report group's log and report pages, each with what the sheet asks of it.
#ifndef QX_CONSOLE_APP_CONSOLE_PAGES_H_
#define QX_CONSOLE_APP_CONSOLE_PAGES_H_

#include "console/core/page_groups.h"

namespace console::app {

PageTable MakeConsolePages();

}  // namespace console::app

#endif  // QX_CONSOLE_APP_CONSOLE_PAGES_H_
