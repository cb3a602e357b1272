#include "console/app/console_pages.h"

#include "console/config/options_page.h"
#include "console/config/password_page.h"
#include "console/config/policy_page.h"
#include "console/config/profile_page.h"
#include "console/config/recipient_page.h"
#include "console/config/service_types_page.h"
#include "console/config/smtp_server_page.h"
#include "console/core/monitor_page.h"
#include "console/logs/log_pages.h"
#include "console/logs/report_pages.h"

namespace console::app {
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

// The Profile page, initialised each time it joins the sheet; its list serves the menus'
// Profile commands.
class ProfilePage : public CProSystem, public CSheetPage {
 public:
  void OnInitDialog() override { CProSystem::OnInitDialog(); }
  CDataListCtrl* CommandList() override { return list(); }
  bool RowSelected() const override { return rowSelected() != 0; }
};

// The Policy page: profiles and grid read each time it joins the sheet.
class PolicyPage : public CProAlertSettings, public CSheetPage {
 public:
  void OnInitDialog() override { CProAlertSettings::OnInitDialog(); }
};

// The Recipient Settings page: the list read when it joins the sheet and each time it
// becomes current.
class RecipientPage : public CProRecipient, public CSheetPage {
 public:
  void OnInitDialog() override { CProRecipient::OnInitDialog(); }
  void OnSetActive() override { CProRecipient::OnSetActive(); }
};

// The Report group's pages, initialised each time they join the sheet; the Alert Log
// refreshes each time it becomes the current page.
class TrendAnalysisPage : public CProChart, public CSheetPage {
 public:
  void OnInitDialog() override { CProChart::OnInitDialog(); }
};

class PerformanceLogPage : public CProList, public CSheetPage {
 public:
  void OnInitDialog() override { CProList::OnInitDialog(); }
};

class AlertLogPage : public CProAlarmLog, public CSheetPage {
 public:
  void OnInitDialog() override { CProAlarmLog::OnInitDialog(); }
  void OnSetActive() override { CProAlarmLog::OnSetActive(); }
};

class SystemLogPage : public CProSystemLog, public CSheetPage {
 public:
  void OnInitDialog() override { CProSystemLog::OnInitDialog(); }
};

// The Service Types page reloads its list each time it joins the sheet; the Password
// Setup page starts with empty entries.
class ServiceTypesPage : public CProServiceType, public CSheetPage {
 public:
  void OnInitDialog() override { LoadServiceTypePage(); }
};

// The SMTP Server page reads the settings each time it joins the sheet.
class SmtpServerPage : public CProEmailServer, public CSheetPage {
 public:
  void OnInitDialog() override { CProEmailServer::OnInitDialog(); }
};

class PasswordPage : public CProPassword, public CSheetPage {
 public:
  void OnInitDialog() override { CProPassword::OnInitDialog(); }
};

}  // namespace

PageTable MakeConsolePages() {
  return {{
      {PageId::kProfile, PageGroup::kProfile, "Profile", [] { return new ProfilePage(); }},
      {PageId::kMonitor, PageGroup::kMonitor, "Monitor", [] { return new MonitorPage(); }},
      {PageId::kPolicy, PageGroup::kAlert, "Policy", [] { return new PolicyPage(); }},
      {PageId::kRecipientSettings, PageGroup::kAlert, "Recipient Settings",
       [] { return new RecipientPage(); }},
      {PageId::kServiceTypes, PageGroup::kConfigure, "Service Types",
       [] { return new ServiceTypesPage(); }},
      {PageId::kSmtpServer, PageGroup::kConfigure, "SMTP Server",
       [] { return new SmtpServerPage(); }},
      {PageId::kPasswordSetup, PageGroup::kConfigure, "Password Setup",
       [] { return new PasswordPage(); }},
      {PageId::kOptions, PageGroup::kConfigure, "Options", [] { return new OptionsPage(); }},
      {PageId::kTrendAnalysis, PageGroup::kReport, "Trend Analysis",
       [] { return new TrendAnalysisPage(); }},
      {PageId::kPerformanceLog, PageGroup::kReport, "Performance Log",
       [] { return new PerformanceLogPage(); }},
      {PageId::kAlertLog, PageGroup::kReport, "Alert Log", [] { return new AlertLogPage(); }},
      {PageId::kSystemLog, PageGroup::kReport, "System Log", [] { return new SystemLogPage(); }},
  }};
}

}  // namespace console::app
