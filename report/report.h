// Report: the one class of the QXReport server (common/report.h). It keeps one chart
// generator for its chart calls, whose settings stay from call to call; each file call
// uses a generator of its own. An object is used on the thread that created it.
#ifndef QX_REPORT_REPORT_H_
#define QX_REPORT_REPORT_H_

#include <cstdint>
#include <string>

#include "common/report.h"
#include "platform/com/unknown.h"
#include "report/report_generator.h"

namespace qxreport {

// Implements qx::IReport by handing each call's arguments to a generator. Methods report through
// two channels: the HRESULT is S_OK, and lResult, which must point to a writable int32_t, receives
// 1 or 0 for the report itself.
class Report : public com::Object<Report, qx::IReport> {
 public:
  // Creating the object builds chart_generator_, which opens the shared row event, so the event
  // exists before the first chart call.
  Report() = default;

  // Returns only after the last row was taken or the window is gone, since the run waits for a
  // signal after each row it posts.
  com::HRESULT QXGenListingChart(const std::string& bstrServiceName, int32_t bShowResponseTime,
                                 int32_t bShowCompletionTime, int32_t bShowThroughput,
                                 const std::string& bstrStartTime, const std::string& bstrEndTime,
                                 window::HWND lWnd, int32_t* lResult) override;
  com::HRESULT QXGenListingReport(const std::string& bstrHTMLFilePathName,
                                  const std::string& bstrServiceName, int32_t bShowResponseTime,
                                  int32_t bShowCompletionTime, int32_t bShowThroughput,
                                  const std::string& bstrStartTime, const std::string& bstrEndTime,
                                  int32_t* lResult) override;
  // A column appears when both its metric flag and its aggregate flag are set: bShowResponseTime
  // with bShowAv alone gives one value column, the average response time.
  com::HRESULT QXGenSummaryChart(const std::string& bstrServiceName, int32_t bShowResponseTime,
                                 int32_t bShowCompletionTime, int32_t bShowThroughput,
                                 int32_t bShowAv, int32_t bShowMin, int32_t bShowMax,
                                 int32_t nGroup, const std::string& bstrStartTime,
                                 const std::string& bstrEndTime, window::HWND lWnd,
                                 int32_t* lResult) override;
  com::HRESULT QXGenSummaryReport(const std::string& bstrHTMLFilePathName,
                                  const std::string& bstrServiceName, int32_t bShowResponseTime,
                                  int32_t bShowCompletionTime, int32_t bShowThroughput,
                                  int32_t bShowAv, int32_t bShowMin, int32_t bShowMax,
                                  int32_t nGroup, const std::string& bstrStartTime,
                                  const std::string& bstrEndTime, int32_t* lResult) override;
  // Releases a waiting chart run to post its next row; gives 1 even when none waits.
  com::HRESULT QXReportSetEvent(int32_t* lResult) override;
  com::HRESULT QXGenListingCSV(const std::string& bstrHTMLFilePathName,
                               const std::string& bstrServiceName, int32_t bShowResponseTime,
                               int32_t bShowCompletionTime, int32_t bShowThroughput,
                               const std::string& bstrStartTime, const std::string& bstrEndTime,
                               int32_t* lResult) override;
  com::HRESULT QXGenSummaryCSV(const std::string& bstrHTMLFilePathName,
                               const std::string& bstrServiceName, int32_t bShowResponseTime,
                               int32_t bShowCompletionTime, int32_t bShowThroughput,
                               int32_t bShowAv, int32_t bShowMin, int32_t bShowMax, int32_t nGroup,
                               const std::string& bstrStartTime, const std::string& bstrEndTime,
                               int32_t* lResult) override;

 private:
  // Each chart call sets the name, columns, range, window and output again before it runs, so
  // leftovers of the previous chart do not reach the next one through these.
  ReportGenerator chart_generator_;
};

}  // namespace qxreport

#endif  // QX_REPORT_REPORT_H_
