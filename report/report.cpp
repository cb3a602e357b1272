/*
 * Turns each call of the report interface into settings on a ReportGenerator followed by one Run,
 * whose 0 or 1 goes to lResult while the call itself returns S_OK. The chart calls share the
 * object's chart_generator_, and each file call builds a local generator that ends with the call.
 * The setters have to come before Run, which works only from the stored settings. The two
 * QXReportSetEvent functions are the other half of a chart call: they signal the event on which
 * its run waits after each posted row.
 */
#include "report/report.h"

#include <exception>

#include "platform/log/log.h"
#include "platform/sync/event.h"

namespace qxreport {
namespace {

enum class Output { kHtml, kCsv, kChart };

// The outputs of one call: exactly one of them.
void SetOnly(ReportGenerator& generator, Output output, const std::string& path) {
  // SetOutput replaces all three outputs, so nothing stays switched on from an earlier call. For
  // kCsv and "a.csv" it gets 0, "", 1, "a.csv", 0.
  generator.SetOutput(output == Output::kHtml, output == Output::kHtml ? path : "",
                      output == Output::kCsv, output == Output::kCsv ? path : "",
                      output == Output::kChart);
}

// SetListingColumns also switches the generator to listing mode, which matters on the chart
// generator, where a summary may have run before.
void SetListing(ReportGenerator& generator, const std::string& name, int32_t response,
                int32_t completion, int32_t throughput, const std::string& start,
                const std::string& end) {
  generator.SetServiceName(name);
  generator.SetListingColumns(response, completion, throughput);
  generator.SetTimeRange(start, end);
}

// Each summary column is shown when both its metric and its aggregate are.
void SetSummary(ReportGenerator& generator, const std::string& name, int32_t response,
                int32_t completion, int32_t throughput, int32_t average, int32_t minimum,
                int32_t maximum, int32_t group, const std::string& start, const std::string& end) {
  // Any non-zero flag counts as on. With response 1, completion 0 and maximum 1, the maximum of
  // the response time is shown and that of the completion time is not.
  auto both = [](int32_t metric, int32_t aggregate) -> int32_t {
    return metric != 0 && aggregate != 0;
  };
  generator.SetServiceName(name);
  // The setter wants maxima, averages, minima, while this function receives average, minimum,
  // maximum. All are int32_t, so the compiler does not notice a swapped pair.
  generator.SetSummaryColumns(
      both(response, maximum), both(completion, maximum), both(throughput, maximum),
      both(response, average), both(completion, average), both(throughput, average),
      both(response, minimum), both(completion, minimum), both(throughput, minimum));
  generator.SetTimeRange(start, end);
  generator.SetGroupKind(group);
}

// No failure leaves a method: the outcome is the result.
int32_t RunGenerator(ReportGenerator& generator) {
  try {
    return generator.Run();
  } catch (const std::exception& e) {
    // The exception ends here as a logged 0, the same number Run gives for a report it could not
    // make, so callers have one failure value to check.
    qxlog::Error(std::string("report: the report failed: ") + e.what());
    return 0;
  }
}

// Expects the listing or summary settings to be in place. The call lasts until the window has
// taken the last row or is gone; a window of 0 gets no rows, which does not count as a failure.
int32_t RunChart(ReportGenerator& generator, window::HWND window) {
  generator.SetChartWindow(window);
  SetOnly(generator, Output::kChart, "");
  return RunGenerator(generator);
}

// A file report runs on a generator of its own, which closes its file when it goes.
int32_t ListingFile(Output output, const std::string& path, const std::string& name,
                    int32_t response, int32_t completion, int32_t throughput,
                    const std::string& start, const std::string& end) {
  // A new generator has the hourly period kind. Run checks the kind for a listing too, although a
  // listing does not group its rows.
  ReportGenerator generator;
  SetListing(generator, name, response, completion, throughput, start, end);
  SetOnly(generator, output, path);
  return RunGenerator(generator);
}

int32_t SummaryFile(Output output, const std::string& path, const std::string& name,
                    int32_t response, int32_t completion, int32_t throughput, int32_t average,
                    int32_t minimum, int32_t maximum, int32_t group, const std::string& start,
                    const std::string& end) {
  ReportGenerator generator;
  SetSummary(generator, name, response, completion, throughput, average, minimum, maximum, group,
             start, end);
  SetOnly(generator, output, path);
  return RunGenerator(generator);
}

}  // namespace

com::HRESULT Report::QXGenListingChart(const std::string& bstrServiceName,
                                       int32_t bShowResponseTime, int32_t bShowCompletionTime,
                                       int32_t bShowThroughput, const std::string& bstrStartTime,
                                       const std::string& bstrEndTime, window::HWND lWnd,
                                       int32_t* lResult) {
  SetListing(chart_generator_, bstrServiceName, bShowResponseTime, bShowCompletionTime,
             bShowThroughput, bstrStartTime, bstrEndTime);
  *lResult = RunChart(chart_generator_, lWnd);
  // The status says only that the call was carried out; whether there is a report is told by
  // lResult alone.
  return com::S_OK;
}

// A result of 1 does not prove that the file exists: when no metric is asked for, or no query
// gives a recordset, Run returns 1 before it opens an output.
com::HRESULT Report::QXGenListingReport(const std::string& bstrHTMLFilePathName,
                                        const std::string& bstrServiceName,
                                        int32_t bShowResponseTime, int32_t bShowCompletionTime,
                                        int32_t bShowThroughput, const std::string& bstrStartTime,
                                        const std::string& bstrEndTime, int32_t* lResult) {
  *lResult = ListingFile(Output::kHtml, bstrHTMLFilePathName, bstrServiceName, bShowResponseTime,
                         bShowCompletionTime, bShowThroughput, bstrStartTime, bstrEndTime);
  return com::S_OK;
}

com::HRESULT Report::QXGenSummaryChart(const std::string& bstrServiceName,
                                       int32_t bShowResponseTime, int32_t bShowCompletionTime,
                                       int32_t bShowThroughput, int32_t bShowAv, int32_t bShowMin,
                                       int32_t bShowMax, int32_t nGroup,
                                       const std::string& bstrStartTime,
                                       const std::string& bstrEndTime, window::HWND lWnd,
                                       int32_t* lResult) {
  // The group kind is set anew by each summary call; one outside 0 to 3 makes Run return 0 before
  // anything is queried or posted.
  SetSummary(chart_generator_, bstrServiceName, bShowResponseTime, bShowCompletionTime,
             bShowThroughput, bShowAv, bShowMin, bShowMax, nGroup, bstrStartTime, bstrEndTime);
  *lResult = RunChart(chart_generator_, lWnd);
  return com::S_OK;
}

// Unlike a listing without recordsets, a summary that finds no polls still writes its file, with
// the headings and no rows, and gives 1.
com::HRESULT Report::QXGenSummaryReport(const std::string& bstrHTMLFilePathName,
                                        const std::string& bstrServiceName,
                                        int32_t bShowResponseTime, int32_t bShowCompletionTime,
                                        int32_t bShowThroughput, int32_t bShowAv, int32_t bShowMin,
                                        int32_t bShowMax, int32_t nGroup,
                                        const std::string& bstrStartTime,
                                        const std::string& bstrEndTime, int32_t* lResult) {
  *lResult = SummaryFile(Output::kHtml, bstrHTMLFilePathName, bstrServiceName, bShowResponseTime,
                         bShowCompletionTime, bShowThroughput, bShowAv, bShowMin, bShowMax, nGroup,
                         bstrStartTime, bstrEndTime);
  return com::S_OK;
}

com::HRESULT Report::QXReportSetEvent(int32_t* lResult) {
  chart_generator_.SignalContinue();
  *lResult = 1;
  return com::S_OK;
}

// Despite its name, bstrHTMLFilePathName is the path of the CSV file here and in QXGenSummaryCSV.
com::HRESULT Report::QXGenListingCSV(const std::string& bstrHTMLFilePathName,
                                     const std::string& bstrServiceName, int32_t bShowResponseTime,
                                     int32_t bShowCompletionTime, int32_t bShowThroughput,
                                     const std::string& bstrStartTime,
                                     const std::string& bstrEndTime, int32_t* lResult) {
  *lResult = ListingFile(Output::kCsv, bstrHTMLFilePathName, bstrServiceName, bShowResponseTime,
                         bShowCompletionTime, bShowThroughput, bstrStartTime, bstrEndTime);
  return com::S_OK;
}

com::HRESULT Report::QXGenSummaryCSV(const std::string& bstrHTMLFilePathName,
                                     const std::string& bstrServiceName, int32_t bShowResponseTime,
                                     int32_t bShowCompletionTime, int32_t bShowThroughput,
                                     int32_t bShowAv, int32_t bShowMin, int32_t bShowMax,
                                     int32_t nGroup, const std::string& bstrStartTime,
                                     const std::string& bstrEndTime, int32_t* lResult) {
  *lResult = SummaryFile(Output::kCsv, bstrHTMLFilePathName, bstrServiceName, bShowResponseTime,
                         bShowCompletionTime, bShowThroughput, bShowAv, bShowMin, bShowMax, nGroup,
                         bstrStartTime, bstrEndTime);
  return com::S_OK;
}

}  // namespace qxreport

// Needs no Report object, because it finds the event by its name. The result is 1 whether or not
// there was an event to signal.
int32_t QXReportSetEvent() {
  // Without a generator the event does not exist, and no chart call waits.
  if (std::shared_ptr<qxsync::Event> event = qxsync::OpenEvent(qx::kReportRowEventName)) {
    // The local shared_ptr keeps the event alive during Set, even if the last generator goes at
    // that moment.
    event->Set();
  }
  return 1;
}
