#include "console/core/page_groups.h"

#include "console/config/options_page.h"
#include "console/core/monitor_page.h"

namespace console {
namespace {

// The Options page, initialised each time it joins the sheet.
class OptionsPage : public CQXSetup, public CSheetPage {
 public:
  void OnInitDialog() override { CQXSetup::OnInitDialog(); }
};

// The Monitor page, initialised each time it joins the sheet; its Start/Stop serves the
// menus' "Start Monitoring".
class MonitorPage : public CProMonitor, public CSheetPage {
 public:
  void OnInitDialog() override { CProMonitor::OnInitDialog(); }
  void OnStartStop() override { OnStartStopMonitor(); }
};

}  // namespace

PageTable ConsolePages() {
  return {{
      {PageId::kProfile, PageGroup::kProfile, "Profile", nullptr},
      {PageId::kMonitor, PageGroup::kMonitor, "Monitor", [] { return new MonitorPage(); }},
      {PageId::kPolicy, PageGroup::kAlert, "Policy", nullptr},
      {PageId::kRecipientSettings, PageGroup::kAlert, "Recipient Settings", nullptr},
      {PageId::kServiceTypes, PageGroup::kConfigure, "Service Types", nullptr},
      {PageId::kSmtpServer, PageGroup::kConfigure, "SMTP Server", nullptr},
      {PageId::kPasswordSetup, PageGroup::kConfigure, "Password Setup", nullptr},
      {PageId::kOptions, PageGroup::kConfigure, "Options", [] { return new OptionsPage(); }},
      {PageId::kTrendAnalysis, PageGroup::kReport, "Trend Analysis", nullptr},
      {PageId::kPerformanceLog, PageGroup::kReport, "Performance Log", nullptr},
      {PageId::kAlertLog, PageGroup::kReport, "Alert Log", nullptr},
      {PageId::kSystemLog, PageGroup::kReport, "System Log", nullptr},
  }};
}

}  // namespace console
