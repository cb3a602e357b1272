// Monitor ("Quolvanix.Monitor"): the live result page with its acknowledgement and
// profile popup, the WAP status decks, and the banner and footer of the Monitor pages
// (web/monitor/), and the Report section's pages: the listing and summary forms, the
// dispatcher of report requests, the CSV exports, the HTML report and chart pages, and
// the alarm-log and system-log pages with their date selects and export notice.
#ifndef QX_WEB_COMMON_MONITOR_H_
#define QX_WEB_COMMON_MONITOR_H_

#include <string>

#include "common/web/components.h"
#include "web/common/page_component.h"

namespace qxweb {

struct DateParts;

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
  com::HRESULT EditListing() override;
  com::HRESULT EditSummary() override;
  com::HRESULT SaveSummary() override;
  com::HRESULT SaveListCSV() override;
  com::HRESULT SaveSummaryCSV() override;
  com::HRESULT TrendSummary() override;
  com::HRESULT TrendList() override;
  com::HRESULT TrendSummaryChart() override;
  com::HRESULT TrendChart() override;

 private:
  // The flat recordset of the latest results of "ALL" or of one profile's number.
  com::ComPtr<ado::Recordset> FlatResults(const std::string& key);

  // The alarm-log page, or the system-log page.
  void WriteLogPage(bool alarm_log);
  // The export notice and download link of the query's FileName when it names a file
  // that Reports/ serves; nothing otherwise.
  void WriteExportNotice();
  // The head of the listing form (`listing`) or the summary form: the tab bar, the
  // export notice, the form with its profile select (`profile` selected; its number
  // to `number` when not null) and the start and end date rows, whose empty parts
  // become today's.
  void WriteReportFormHead(bool listing, const std::string& profile, DateParts* start,
                           DateParts* end, std::string* number);
  // The listing CSV export, or the summary CSV export.
  void WriteReportExport(bool summary);
  // The HTML report page of a summary, or of a listing.
  void WriteReportPage(bool summary);
  // The chart page of a summary, or of a listing.
  void WriteChartPage(bool summary);
};

}  // namespace qxweb

#endif  // QX_WEB_COMMON_MONITOR_H_
