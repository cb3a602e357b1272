// Monitor ("Quolvanix.Monitor"): the Monitor and Report pages and the WAP status decks.
// Its page methods come with those pages; until then it only binds to a page.
#ifndef QX_WEB_COMMON_MONITOR_H_
#define QX_WEB_COMMON_MONITOR_H_

#include "common/web/components.h"
#include "web/common/page_component.h"

namespace qxweb {

class Monitor : public PageComponent<Monitor, qx::IMonitor> {
 public:
  Monitor() : PageComponent("Quolvanix.Monitor") {}
};

}  // namespace qxweb

#endif  // QX_WEB_COMMON_MONITOR_H_
