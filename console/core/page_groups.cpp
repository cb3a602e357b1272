#include "console/core/page_groups.h"

#include "console/config/options_page.h"

namespace console {
namespace {

// The Options page, initialised each time it joins the sheet.
class OptionsPage : public CQXSetup, public CSheetPage {
 public:
  void OnInitDialog() override { CQXSetup::OnInitDialog(); }
};

}  // namespace

PageTable ConsolePages() {
  return {{
      {PageId::kProfile, PageGroup::kProfile, "Profile", nullptr},
      {PageId::kMonitor, PageGroup::kMonitor, "Monitor", nullptr},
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
