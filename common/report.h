// IReport: the report generator QXReport (class Report, ProgID "QXReport.Report"): one
// profile's poll log over a date range as a listing (every poll) or a summary (minimum,
// average, maximum per hour, day, week or month), written as an HTML or CSV file or
// posted row by row to a chart window (WM_REPORT_ROW). Every method answers S_OK and
// gives its outcome in `lResult`. A Report object is used on the thread that created it;
// a chart call blocks until the window has taken every row, so it runs on a worker
// thread, and the window's thread releases it with QXReportSetEvent (on a Report object
// of its own, or through the exported function below).
#ifndef QX_COMMON_REPORT_H_
#define QX_COMMON_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/export.h"
#include "platform/com/unknown.h"
#include "platform/window/window.h"

namespace qx {

inline constexpr com::CLSID kClsidReport = com::MakeGuid("{2E4E7636-EC80-4772-9E66-624F8DFBA00C}");
inline constexpr com::Guid kLibidQXReport = com::MakeGuid("{D382D8A4-0C15-4278-92BF-7DE3EB2C67A6}");
inline constexpr char kProgIdReport[] = "QXReport.Report";

// Posted to the chart window for each row, wParam 0; the payload is a ReportChartRow that
// the receiver owns (dropping the message frees it).
inline constexpr uint32_t WM_REPORT_ROW = window::WM_USER + 600;

// The named auto-reset event that paces chart rows; shared by every Report object of the
// process.
inline constexpr char kReportRowEventName[] = "ZxdzsjEujlsokc";

// The texts of one chart row. Listing: poll time, response, completion, throughput.
// Summary: period label, then minimum, average and maximum, each of response, completion
// and throughput. A missing value, or one of a column not shown, is "-".
struct ReportChartRow {
  std::vector<std::string> texts;
};

// Arguments shared by the methods:
//  - bstrServiceName: the profile's name (SERVICE.SVNAME).
//  - bShow*: non-zero puts the metric (response time, completion time, throughput) or the
//    aggregate (average, minimum, maximum) into the report.
//  - nGroup: the summary's period: 0 hour, 1 day, 2 week, 3 month.
//  - bstrStartTime, bstrEndTime: dates "Y/M/D" or "Y-M-D" (a time after a blank is
//    ignored); the range runs from 00:00 of the start date to 00:00 after the end date.
//  - lWnd: the window that receives the chart rows; 0 for none (nothing is posted).
//  - bstrHTMLFilePathName: the output file, HTML or CSV, created or overwritten.
// lResult: 1 when the report was produced (also when it has no row, and for a listing
// without any metric, which produces nothing at all); 0 when the output file cannot be
// created or written, the period kind is not 0-3, a date is not a calendar date, or a
// chart row could not be delivered because its window is gone.
class IReport : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{41EDBABE-37FE-479D-AAD9-D56527898595}");

  // Chart rows of a listing, on this object's own generator (which also keeps the period
  // kind that an earlier QXGenSummaryChart left: a kind outside 0-3 gives 0).
  virtual com::HRESULT QXGenListingChart(const std::string& bstrServiceName,
                                         int32_t bShowResponseTime, int32_t bShowCompletionTime,
                                         int32_t bShowThroughput, const std::string& bstrStartTime,
                                         const std::string& bstrEndTime, window::HWND lWnd,
                                         int32_t* lResult) = 0;
  virtual com::HRESULT QXGenListingReport(const std::string& bstrHTMLFilePathName,
                                          const std::string& bstrServiceName,
                                          int32_t bShowResponseTime, int32_t bShowCompletionTime,
                                          int32_t bShowThroughput, const std::string& bstrStartTime,
                                          const std::string& bstrEndTime, int32_t* lResult) = 0;
  virtual com::HRESULT QXGenSummaryChart(const std::string& bstrServiceName,
                                         int32_t bShowResponseTime, int32_t bShowCompletionTime,
                                         int32_t bShowThroughput, int32_t bShowAv, int32_t bShowMin,
                                         int32_t bShowMax, int32_t nGroup,
                                         const std::string& bstrStartTime,
                                         const std::string& bstrEndTime, window::HWND lWnd,
                                         int32_t* lResult) = 0;
  virtual com::HRESULT QXGenSummaryReport(const std::string& bstrHTMLFilePathName,
                                          const std::string& bstrServiceName,
                                          int32_t bShowResponseTime, int32_t bShowCompletionTime,
                                          int32_t bShowThroughput, int32_t bShowAv,
                                          int32_t bShowMin, int32_t bShowMax, int32_t nGroup,
                                          const std::string& bstrStartTime,
                                          const std::string& bstrEndTime, int32_t* lResult) = 0;
  // Lets the waiting chart call (of any Report object) post its next row; lResult 1.
  virtual com::HRESULT QXReportSetEvent(int32_t* lResult) = 0;
  virtual com::HRESULT QXGenListingCSV(const std::string& bstrHTMLFilePathName,
                                       const std::string& bstrServiceName,
                                       int32_t bShowResponseTime, int32_t bShowCompletionTime,
                                       int32_t bShowThroughput, const std::string& bstrStartTime,
                                       const std::string& bstrEndTime, int32_t* lResult) = 0;
  virtual com::HRESULT QXGenSummaryCSV(const std::string& bstrHTMLFilePathName,
                                       const std::string& bstrServiceName,
                                       int32_t bShowResponseTime, int32_t bShowCompletionTime,
                                       int32_t bShowThroughput, int32_t bShowAv, int32_t bShowMin,
                                       int32_t bShowMax, int32_t nGroup,
                                       const std::string& bstrStartTime,
                                       const std::string& bstrEndTime, int32_t* lResult) = 0;
};

}  // namespace qx

// Exported by the QXReport library: does what IReport::QXReportSetEvent does, for a window
// handler that holds no Report object. Answers 1.
extern "C" QX_EXPORT int32_t QXReportSetEvent();

#endif  // QX_COMMON_REPORT_H_
