// Monitor ("Quolvanix.Monitor"): the live result page with its acknowledgement and
// profile popup, the WAP status decks, and the banner and footer of the Monitor pages
// (web/monitor/), and the Report section's alarm-log and system-log pages with their
// date selects and export notice.
#ifndef QX_WEB_COMMON_MONITOR_H_
#define QX_WEB_COMMON_MONITOR_H_

#include <string>

#include "common/web/components.h"
#include "web/common/page_component.h"

namespace qxweb {

class Monitor : public PageComponent<Monitor, qx::IWebMonitor> {
 public:
  Monitor() : PageComponent("Quolvanix.Monitor") {}

  com::HRESULT GetData() override;
  com::HRESULT AcknowledgeAlert(const std::string& profile) override;
  com::HRESULT top() override;
  com::HRESULT Footer() override;
  com::HRESULT GetWapData() override;
  com::HRESULT GetWapReport(const std::string& profile) override;
  com::HRESULT WapAcknowledgeAlert(const std::string& profile, com::Variant* result) override;
  com::HRESULT SortMonitor(ado::Recordset* results, com::ComPtr<ado::Recordset>* flat) override;
  com::HRESULT GetProfileData(const std::string& profile) override;
  com::HRESULT GetAlarmLog() override;
  com::HRESULT GetSystemLog() override;
  com::HRESULT WriteAlertService(const std::string& profile) override;
  com::HRESULT WriteAlarmLog(const std::string& profile, const std::string& year,
                             const std::string& month, const std::string& day,
                             const std::string& save, const std::string& file_name) override;
  com::HRESULT WriteSystemLog(const std::string& year, const std::string& month,
                              const std::string& day, const std::string& save,
                              const std::string& file_name) override;
  com::HRESULT WriteComboboxDate(const com::Variant& unused, std::string* year, std::string* month,
                                 std::string* day, const std::string& day_name,
                                 const std::string& month_name,
                                 const std::string& year_name) override;
  com::HRESULT AlertFilePath(const std::string& file_name) override;

 private:
  // The flat recordset of the latest results of "ALL" or of one profile's number.
  com::ComPtr<ado::Recordset> FlatResults(const std::string& key);

  // The alarm-log page, or the system-log page.
  void WriteLogPage(bool alarm_log);
};

}  // namespace qxweb

#endif  // QX_WEB_COMMON_MONITOR_H_
