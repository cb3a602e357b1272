// The Trend Analysis page of the console benchmarks, offscreen over bench/poll_log_folder.h's
// install folder. User-interface thread only.
#ifndef QX_BENCH_TREND_PAGE_H_
#define QX_BENCH_TREND_PAGE_H_

#include <QDate>

#include "bench/poll_log_folder.h"
#include "console/logs/report_pages.h"

namespace qxbench {

// Shows `page` as the sheet does, with the bench profile and all its days chosen.
inline void ShowTrendPage(console::CProChart& page) {
  page.resize(760, 330);
  page.show();
  page.OnInitDialog();
  page.profileList()->setCurrentIndex(page.profileList()->findText(kProfile));
  page.startDate()->setDate(QDate::fromString(kStart, "yyyy/MM/dd"));
  page.endDate()->setDate(QDate::fromString(kEnd, "yyyy/MM/dd"));
}

}  // namespace qxbench

#endif  // QX_BENCH_TREND_PAGE_H_
