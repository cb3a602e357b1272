// Monitor: the Report section's listing and summary forms (with the poll-log purge of the
// listing form), the dispatcher that sends a summary form's request on to the page of
// its report, and the listing and summary CSV exports into Reports/.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/codes.h"
#include "common/data/class_poll_log.h"
#include "common/data/class_service.h"
#include "platform/com/error.h"
#include "platform/log/log.h"
#include "web/common/data_object.h"
#include "web/common/install_folder.h"
#include "web/common/monitor.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"
#include "web/monitor/live_results.h"
#include "web/monitor/report_forms.h"

namespace qxweb {
namespace {

// Writes the report forms, purges poll days and produces CSV exports, with the request's query or
// form values as the thread that ties the pages together. Each public page method runs inside Run
// and asks GatePasses first, writing the no-right message instead of its page when refused. Both
// forms share WriteReportFormHead, which leaves the form's table open for its caller to finish. A
// posted summary form goes through SaveSummary to a report page; the two CSV methods meet in
// WriteReportExport, which redirects back to a form with the file's name, and WriteExportNotice
// then announces that file there.
constexpr char kExportFailed[] = "Export failed";

// The leading blank lets the result be appended straight after an attribute's closing quote.
std::string Checked(bool checked) { return checked ? " checked" : ""; }

// The opening of a report form: a table 600 pixels wide, centred, inside the form.
std::string FormOpening(std::string_view name, const std::string& csrf_field) {
  // The name serves as both id and name. csrf_field goes in as ready markup and is empty for a
  // form that changes nothing. What is opened here, kFormClosing must close.
  return "<form id='" + std::string(name) + "' name='" + std::string(name) + "' method='post'>" +
         csrf_field +
         "<div align='center'><center><table cellSpacing='0' cellPadding='0' width='600' "
         "border='0'><tbody>";
}

// Closes the elements of FormOpening in reverse order, so a change to one needs the matching
// change to the other.
constexpr char kFormClosing[] = "</tbody></table></center></div></form>";

std::string LabelCell(std::string_view label) {
  // Leaves the second cell and the row open: the caller writes the control next and then
  // kRowClosing.
  return "<tr><td width='120' height='25' nowrap><font class='NormalFont'>" + std::string(label) +
         "</font></td><td width='480' height='25' nowrap>";
}

constexpr char kRowClosing[] = "</td></tr>";

constexpr char kRule[] =
    "<tr><td colspan='2'><hr width='450' color='#808000' align='left' noshade></td></tr>";

// The select ServiceName of every profile by name, the one named `selected` (exactly)
// selected; that profile's number goes to `number` when it is not null.
std::string ProfileNameSelect(const std::string& selected, std::string* number) {
  // When no profile matches, nothing is selected and `number` keeps what it held, which is how
  // EditListing recognises an unknown profile by its empty number.
  std::string html =
      "<select class='NormalFont'  style='BORDER-RIGHT: 0px; BORDER-TOP: 0px; BORDER-LEFT: "
      "0px; BORDER-BOTTOM: 0px' size='1' name='ServiceName'>";
  auto services = CreateDataObject<qx::IClassService>(qx::kProgIdClassService);
  qx::RecordsetPtr rows = services->ReadService();
  for (; !rows->IsEof(); rows->MoveNext()) {
    const std::string name = FieldText(rows->Value("SVNAME"));
    // The comparison respects case: "orders <db>" does not select "Orders <db>".
    const bool chosen = name == selected;
    if (chosen && number != nullptr) *number = FieldText(rows->Value("SVRFNBR"));
    // The name is encoded both as value and as text, because profile names may hold markup
    // characters such as those in "Orders <db>". The browser decodes the value, so the form sends
    // the plain name back.
    html += "<option value='" + web::HTMLEncode(name) + (chosen ? "' selected> " : "'> ") +
            web::HTMLEncode(name) + "</option>";
  }
  rows->Close();
  return html + "</select>";
}

// A check box with its label.
std::string CheckBox(std::string_view name, std::string_view label, bool checked) {
  // A browser leaves an unticked box out of the request, so the reading side sees either TRUE or
  // an empty value.
  return "<td width='150' nowrap><input type='checkbox' name='" + std::string(name) + "' id='" +
         std::string(name) + "' value='TRUE'" + Checked(checked) + "><label for='" +
         std::string(name) + "'><font class='NormalFont'>" + std::string(label) +
         "</font></label></td>";
}

// A radio button with its label.
std::string Radio(std::string_view name, std::string_view value, std::string_view label,
                  bool checked, std::string_view onclick) {
  // Buttons of one group share their name, so the value is added to keep the ids distinct: DDate
  // with value 1 gives DDate_1, which the label's `for` points to.
  const std::string id = std::string(name) + "_" + std::string(value);
  return "<input type='radio' name='" + std::string(name) + "' id='" + id + "' value='" +
         std::string(value) + "'" + Checked(checked) +
         (onclick.empty() ? "" : " onclick='" + std::string(onclick) + "'") + "><label for='" + id +
         "'><font class='NormalFont'>" + std::string(label) + "</font></label>&nbsp;&nbsp;";
}

// A full-width heading row of the summary's option table with its rule.
std::string OptionHeading(std::string_view heading) {
  // Three columns match the rows of three check boxes in the options table.
  return "<tr><td colspan='3'><font class='BoldFont'>" + std::string(heading) +
         "</font><hr width='450' color='#808000' align='left' noshade></td></tr>";
}

// The file's full path under `folder` when the report generator wrote it to a working
// name there; the working file is renamed to `name` only after the generator succeeded,
// so the export's name never shows half a file, and removed on failure.
class RenamedExportFile {
 public:
  // The folder is used as a plain prefix, so it has to end with its separator. Working in the same
  // folder as the final name keeps the later rename within one file system.
  explicit RenamedExportFile(const std::string& folder) {
    working_ = folder + ".export-XXXXXX";
    // mkstemp replaces the six X in place, hence the writable data(), and creates the file, so
    // concurrent exports get different working names. The descriptor is not needed afterwards,
    // since the generator is given the path.
    int fd = ::mkstemp(working_.data());
    if (fd < 0) {
      qxlog::Error("report export: cannot create a working file in " + folder + ": " +
                   std::strerror(errno));
      // An empty path marks the failure: ok() turns false and the destructor has nothing to
      // remove.
      working_.clear();
      return;
    }
    ::close(fd);
  }
  ~RenamedExportFile() {
    // A working file that is already gone counts as removed. Other errors are just logged, as a
    // destructor should not throw.
    if (!working_.empty() && ::unlink(working_.c_str()) != 0 && errno != ENOENT) {
      qxlog::Error("report export: cannot remove " + working_ + ": " + std::strerror(errno));
    }
  }
  // A copy would make two objects remove the same working file.
  RenamedExportFile(const RenamedExportFile&) = delete;
  RenamedExportFile& operator=(const RenamedExportFile&) = delete;

  bool ok() const { return !working_.empty(); }
  const std::string& working() const { return working_; }

  // Gives the written file its name; false (logged) when it cannot.
  bool Keep(const std::string& path) {
    // rename replaces an existing file of that name in one step, so a reader sees the earlier
    // export or the new one, never a mixture. On failure working_ stays set and the destructor
    // removes the file.
    if (std::rename(working_.c_str(), path.c_str()) != 0) {
      qxlog::Error("report export: cannot rename " + working_ + " to " + path + ": " +
                   std::strerror(errno));
      return false;
    }
    // Disarms the destructor, since the working name no longer belongs to this object.
    working_.clear();
    return true;
  }

 private:
  std::string working_;
};

}  // namespace

void Monitor::WriteExportNotice() {
  const std::string name = Request().QueryString("FileName");
  // The name comes from the query, so it has to pass the name check before it is joined to a path.
  if (TrimBlanks(name).empty() || !IsServedReportName(name)) return;
  const std::string folder = ReportsFolderOf(GetXMLPath());
  struct stat info {};
  // lstat does not follow a symbolic link, so a link fails the regular-file test just as a
  // directory does, and neither is announced.
  if (folder.empty() || ::lstat((folder + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return;
  }
  web::Check(AlertFilePath("Reports/" + name));
  Response().Write(ReportFileLink(name));
}

// Writes tab bar, export notice, form opening, profile select and both date rows, in that order,
// and leaves the form's table open. `start` and `end` are handed on to WriteComboboxDate by
// address, and the listing's purge uses the same parts afterwards. `number` may be null when the
// caller does not need the profile's number.
void Monitor::WriteReportFormHead(bool listing, const std::string& profile, DateParts* start,
                                  DateParts* end, std::string* number) {
  Response().Write(MonitorTabBar(listing ? "List" : "Summary"));
  WriteExportNotice();
  // Only the listing form changes data (its purge).
  Response().Write(
      FormOpening(listing ? "ListForm1" : "summaryForm1", listing ? Server().CsrfField() : "") +
      LabelCell("Service Name") + ProfileNameSelect(profile, number) + kRowClosing +
      LabelCell("Start Date"));
  const com::Variant today(std::string("Long Date"));
  web::Check(WriteComboboxDate(today, &start->year, &start->month, &start->day, "StartDay",
                               "StartMonth", "StartYear"));
  Response().Write(std::string(kRowClosing) + LabelCell("End Date"));
  web::Check(WriteComboboxDate(today, &end->year, &end->month, &end->day, "EndDay", "EndMonth",
                               "EndYear"));
  Response().Write(kRowClosing);
}

com::HRESULT Monitor::EditListing() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const web::Request& request = Request();
    const std::string profile = request.Item("ServiceName");
    DateParts start{request.Item("StartYear"), request.Item("StartMonth"),
                    request.Item("StartDay")};
    DateParts end{request.Item("EndYear"), request.Item("EndMonth"), request.Item("EndDay")};
    // The order to purge is read from the query alone, while profile and dates may come from
    // either collection.
    const bool purge = qx::EqualsNoCase(request.QueryString("Delete"), "YES");

    std::string number;
    // The form is written before the purge, so a date error appears below it. This call also looks
    // up the profile's number, which the purge depends on.
    WriteReportFormHead(true, profile, &start, &end, &number);
    Response().Write(
        std::string(kRule) +
        "<tr><td>&nbsp;</td><td><input type='button' value='Export' name='B3' "
        "onclick='submitExport()' class='NormalFont' style='font-family: Arial'>"
        "&nbsp;&nbsp;&nbsp;<input type='button' value='Purge' name='B2' "
        "onclick='SubmitDelete()' class='NormalFont' style='font-family: Arial'></td></tr>" +
        kFormClosing);

    if (purge) {
      // The range is checked whole before the first day is purged.
      std::optional<com::Date> first = PostedDay(start.year, start.month, start.day);
      // PostedDay yields nothing for a day that does not exist: 29 to 31 April gives a valid first
      // day but no last one, so the page shows the date error and purges nothing.
      std::optional<com::Date> last = PostedDay(end.year, end.month, end.day);
      if (!first || !last) {
        // An unknown profile or a range that ends before it starts purges nothing and shows no
        // message.
        Response().Write("<p align='center'><font class='NormalFont'>Date error</font></p>");
      } else if (!number.empty() && *first <= *last) {
        // Each day that holds rows stands alone: one that fails is logged and the purge
        // goes on with the next.
        auto log = CreateDataObject<qx::IClassPollLog>(qx::kProgIdClassPollLog);
        // This outer catch covers the search for the next day with rows. Such a failure ends the
        // purge, but the page is still completed.
        try {
          PurgeDaysWithRows(
              *first, *last,
              [&](const std::string& from, const std::string& through) {
                return log->FirstDayWithRows(number, from, through);
              },
              [&](com::Date day) {
                const DateParts parts = PartsOf(day);
                // Catching inside the callback keeps one day's failure from leaving
                // PurgeDaysWithRows, which would end the whole purge.
                try {
                  log->Purge(number, parts.year, parts.month, parts.day);
                } catch (const com::Error& e) {
                  qxlog::Warning("poll-log purge of " + profile + " on " + DayText(day) + ": " +
                                 e.description());
                }
              },
              [&] { return Stopping(); });
        } catch (const com::Error& e) {
          qxlog::Warning("poll-log purge of " + profile + " from " + DayText(*first) + ": " +
                         e.description());
        }
      }
    }
    Response().Write("</td></tr></table>");
  });
}

com::HRESULT Monitor::EditSummary() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const web::Request& request = Request();
    // The choices are read from the query, where the redirect of a finished summary export puts
    // them.
    const std::string profile = request.QueryString("ServiceName");
    DateParts start{request.QueryString("StartYear"), request.QueryString("StartMonth"),
                    request.QueryString("StartDay")};
    DateParts end{request.QueryString("EndYear"), request.QueryString("EndMonth"),
                  request.QueryString("EndDay")};
    const std::string response_time = request.QueryString("ResponseTime");
    // The grouping the request came back with; "Per Sample" for none or another one.
    std::string grouping = UpperAscii(TrimBlanks(request.QueryString("DDate")));
    // After this check the value equals one entry of kGroupings, so exactly one radio button is
    // checked. Both "list" and "7" end up as LIST.
    if (grouping != "0" && grouping != "1" && grouping != "2" && grouping != "3") {
      grouping = "LIST";
    }

    WriteReportFormHead(false, profile, &start, &end, nullptr);
    std::string options = std::string(kRule) +
                          "<tr><td colspan='2'><table width='450' border='0' cellspacing='0' "
                          "cellpadding='2'><tbody><tr>";
    // A blank value ticks this box too, so a first visit starts with one measure chosen; an
    // explicit "false" leaves it unticked. The other boxes need a true flag.
    options += CheckBox("ResponseTime", "Response   Time",
                        ReportFlag(response_time) == 1 || TrimBlanks(response_time).empty());
    options += CheckBox("CompletionTime", "Completion    Time",
                        ReportFlag(request.QueryString("CompletionTime")) == 1);
    options +=
        CheckBox("Throughput", "Throughput", ReportFlag(request.QueryString("Throughput")) == 1);
    options += "</tr>" + OptionHeading("Group By") + "<tr><td colspan='3' nowrap>";
    const char* const kGroupings[][2] = {
        {"LIST", "Per Sample"}, {"0", "Hourly"}, {"1", "Daily"}, {"2", "Weekly"}, {"3", "Monthly"}};
    for (const auto& g : kGroupings) {
      options += Radio("DDate", g[0], g[1], grouping == g[0], "Markbox()");
    }
    options += "</td></tr><tr>";
    options += CheckBox("Min", "Min", ReportFlag(request.QueryString("Min")) == 1);
    options += CheckBox("Average", "Average", ReportFlag(request.QueryString("Average")) == 1);
    options += CheckBox("Max", "Max", ReportFlag(request.QueryString("Max")) == 1);
    options += "</tr>" + OptionHeading("Report to") + "<tr><td colspan='3' nowrap>";
    // The format is not taken from the request: the form comes back with HTML chosen each time.
    options += Radio("ExportFormat", "HTML", "HTML", true, "");
    options += Radio("ExportFormat", "CHART", "Chart", false, "");
    options += Radio("ExportFormat", "TEXT", "Text(CSV)", false, "");
    options +=
        "</td></tr><tr><td><br><input type='button' value='Report' name='B1' "
        "onclick='submitList()' class='NormalFont'></td><td>&nbsp;</td><td>&nbsp;</td></tr>"
        "</tbody></table></td></tr>";
    Response().Write(options + kFormClosing + "</td></tr></table>");
  });
}

// Turns the posted form into a redirect whose query carries the choices. DDate decides between
// listing and summary pages, ExportFormat between the three kinds of output; with another format
// there is no redirect and the page stays empty.
com::HRESULT Monitor::SaveSummary() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const web::Request& request = Request();
    // Produces "&name=value" for each name from the posted form. A field that was not sent still
    // appears, as "&Min=", so the target's query has a fixed shape.
    auto keys = [&](std::initializer_list<const char*> names) {
      std::string text;
      for (const char* name : names) {
        text += std::string("&") + name + "=" + web::URLEncode(request.Form(name));
      }
      return text;
    };
    const std::string listing = "&ServiceName=" + web::URLEncode(request.Form("ServiceName")) +
                                keys({"StartYear", "StartMonth", "StartDay", "EndYear", "EndMonth",
                                      "EndDay", "ResponseTime", "CompletionTime", "Throughput"});
    // A summary needs the listing's values plus the statistics and the grouping, so it extends the
    // same text.
    const std::string summary = listing + keys({"Min", "Average", "Max", "DDate"});
    const bool list = UpperAscii(request.Form("DDate")) == "LIST";
    const std::string format = UpperAscii(request.Form("ExportFormat"));
    if (format == "HTML") {
      Response().Redirect(list ? "SaveListListing.asp?TOP3=YES" + listing
                               : "SaveSummaryList.asp?TOP3=YES" + summary);
    } else if (format == "CHART") {
      Response().Redirect(list ? "SaveListChart.asp?TOP3=YES" + listing
                               : "SaveSummaryChart.asp?TOP3=YES" + summary);
    } else if (format == "TEXT") {
      // SUMMARY=YES tells the listing export that the request began at the summary form: the
      // measure flags then count and the way back leads to that form.
      Response().Redirect(list ? "SaveListExport.asp?TOP3=YES&SUMMARY=YES" + listing
                               : "SaveSummaryExport.asp?TOP3=YES" + summary);
    }
  });
}

// Listing and summary export differ just by the flag given to WriteReportExport.
com::HRESULT Monitor::SaveListCSV() {
  return Run([&] { WriteReportExport(false); });
}

com::HRESULT Monitor::SaveSummaryCSV() {
  return Run([&] { WriteReportExport(true); });
}

// Checks the input, lets the generator fill a working file, gives that file its final name and
// redirects to the form the request came from. Checks that fail before the working file exists
// write the failure text and leave Reports/ untouched.
void Monitor::WriteReportExport(bool summary) {
  if (!GatePasses()) {
    Response().Write(NoRightMessage());
    return;
  }
  const web::Request& request = Request();
  // The listing export reads every collection (the listing form posts, the dispatcher
  // sends a query); the summary export only the query.
  auto value = [&](std::string_view name) {
    return summary ? request.QueryString(name) : request.Item(name);
  };
  const std::string profile = value("ServiceName");
  const DateParts start{value("StartYear"), value("StartMonth"), value("StartDay")};
  const DateParts end{value("EndYear"), value("EndMonth"), value("EndDay")};
  const bool from_summary = !summary && qx::EqualsNoCase(request.QueryString("SUMMARY"), "YES");
  // The listing form offers no measure boxes, so its export takes all three measures, even if a
  // ResponseTime=FALSE is sent along.
  const bool all_measures = !summary && !from_summary;
  const int32_t response_time = all_measures ? 1 : ReportFlag(value("ResponseTime"));
  const int32_t completion_time = all_measures ? 1 : ReportFlag(value("CompletionTime"));
  const int32_t throughput = all_measures ? 1 : ReportFlag(value("Throughput"));

  for (const std::string* part :
       {&start.year, &start.month, &start.day, &end.year, &end.month, &end.day}) {
    // Refuses blanks and signs such as "+4" before the parts enter the file name and the date
    // texts. Whether the day exists is not tested here: 31 April passes and is left to the
    // generator.
    if (!IsDigits(*part)) {
      Response().Write(kExportFailed);
      return;
    }
  }
  std::optional<int32_t> grouping;
  if (summary) {
    // "LIST" and an empty value are no numbers and end the export; a number such as 7 passes on to
    // the generator.
    grouping = WholeNumberOf(value("DDate"));
    if (!grouping) {
      Response().Write(kExportFailed);
      return;
    }
  }
  const std::string folder = ReportsFolderOf(GetXMLPath());
  if (folder.empty()) {
    Response().Write(kExportFailed);
    return;
  }
  // The prefix keeps a summary and a listing of the same range and profile apart, as in
  // PL20020430-20020502_Shop, Inc.csv.
  const std::string name = ReportExportFileName(summary ? "TA" : "PL", start, end, profile);
  const std::string start_text = start.year + "-" + start.month + "-" + start.day;
  const std::string end_text = end.year + "-" + end.month + "-" + end.day;

  // From here on each way out, including an exception, removes the working file unless Keep
  // succeeded.
  RenamedExportFile file(folder);
  // Starting at 0 makes a working file that could not be created end in the same failure branch as
  // a generator that did not report 1.
  int32_t result = 0;
  if (file.ok()) {
    qx::IReport& report = ThreadReport();
    // The generator takes average, minimum and maximum in that order, unlike the Min, Average, Max
    // of the form. Dereferencing grouping is valid because a summary without one has already
    // returned.
    web::Check(summary
                   ? report.QXGenSummaryCSV(file.working(), profile, response_time, completion_time,
                                            throughput, ReportFlag(value("Average")),
                                            ReportFlag(value("Min")), ReportFlag(value("Max")),
                                            *grouping, start_text, end_text, &result)
                   : report.QXGenListingCSV(file.working(), profile, response_time, completion_time,
                                            throughput, start_text, end_text, &result));
  }
  // The order matters: Keep runs only after the generator reported 1, so an earlier export of the
  // same name survives a failed run.
  if (result != 1 || !file.Keep(folder + name)) {
    Response().Write(kExportFailed);
    return;
  }

  // A listing asked for through the summary form returns there, although it was written by the
  // listing export.
  std::string target = (summary || from_summary) ? "EditSummary.asp" : "EditList.asp";
  target += "?TOP3=YES&FileName=" + web::URLEncode(name) +
            "&ServiceName=" + web::URLEncode(profile) + "&StartYear=" + web::URLEncode(start.year) +
            "&StartMonth=" + web::URLEncode(start.month) +
            "&StartDay=" + web::URLEncode(start.day) + "&EndYear=" + web::URLEncode(end.year) +
            "&EndMonth=" + web::URLEncode(end.month) + "&EndDay=" + web::URLEncode(end.day);
  // The raw texts go back rather than the flags, so "true" stays "true" and the form can show the
  // same choices again.
  if (summary) {
    for (const char* key :
         {"ResponseTime", "CompletionTime", "Throughput", "Min", "Average", "Max", "DDate"}) {
      target += std::string("&") + key + "=" + web::URLEncode(value(key));
    }
  }
  Response().Redirect(target);
}

}  // namespace qxweb
