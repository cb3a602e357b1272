// Monitor: the Report section's alarm-log and system-log pages with their purge and CSV
// export, the day writers that list one day's entries, the profile select, the date
// selects and the export notice.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/codes.h"
#include "common/csv_text.h"
#include "common/data/class_alarm_log.h"
#include "common/data/class_service.h"
#include "common/data/class_system_log.h"
#include "platform/com/error.h"
#include "platform/log/log.h"
#include "web/common/data_object.h"
#include "web/common/date_drive_lists.h"
#include "web/common/install_folder.h"
#include "web/common/monitor.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"
#include "web/monitor/live_results.h"
#include "web/monitor/report_forms.h"

namespace qxweb {
namespace {

constexpr char kAll[] = "ALL";

constexpr char kAlarmLogHeader[] =
    "Alarm Time,Profile,Status,Response Time,Completion Time,Includes Completion Time,"
    "Throughput ";
constexpr char kSystemLogHeader[] = "Date & Time,Event";

// The alarm-log values of one alert, in the order of its CSV line. The completion time
// with page objects is exported but not shown.
enum AlarmValue {
  kTime,
  kProfile,
  kStatus,
  kResponseTime,
  kCompletionTime,
  kCompletionTimeWithObjects,
  kThroughput,
  kAlarmValues
};

bool IsYes(std::string_view value) { return qx::EqualsNoCase(value, "YES"); }

std::string Cell(std::string_view width, std::string_view value) {
  return "<td   width='" + std::string(width) +
         "'  align=center class='tablecolorcontent' nowrap><font class='DefaultFont'>&nbsp;" +
         web::HTMLEncode(value) + "</font></td>";
}

std::string HeadingCell(std::string_view width, std::string_view heading) {
  return "<td align='middle' width='" + std::string(width) +
         "' class='tablecolortitle'><font class='BoldFont'>" + std::string(heading) +
         "</font></td> ";
}

std::string TimeText(const com::Variant& value) {
  return value.IsNull() || value.IsEmpty() ? "" : HostDateTimeText(value.ToDate());
}

// A log export under way. The page creates the file anew with its header line and adds
// one line per entry; a day writer appends to the file its caller began. A line that
// cannot be written is logged once and fails every later one.
class AppendingExportFile {
 public:
  // Opens `path` for appending.
  explicit AppendingExportFile(const std::string& path) : path_(path) {
    out_.open(path, std::ios::binary | std::ios::app);
    if (!out_) Fail("open");
  }
  // Creates `path` anew with `header` as its first line. Throws com::Error when that
  // cannot be written.
  AppendingExportFile(const std::string& path, std::string_view header) : path_(path) {
    out_.open(path, std::ios::binary | std::ios::trunc);
    created_ = out_.is_open();
    if (!Append(header) || !out_.flush()) {
      Discard();
      throw WriteError();
    }
  }
  ~AppendingExportFile() { Discard(); }
  AppendingExportFile(const AppendingExportFile&) = delete;
  AppendingExportFile& operator=(const AppendingExportFile&) = delete;

  // Whether the line reached the stream; false from the first line that failed on.
  bool Append(std::string_view line) {
    if (failed_) return false;
    out_ << line << "\r\n";
    if (!out_) Fail("write");
    return !failed_;
  }
  bool Append(const std::vector<std::string>& cells) { return Append(qx::CsvRecord(cells)); }
  // Writes out what is buffered and closes the file; throws com::Error when a line
  // failed or the file cannot be completed, and the file is then removed.
  void Complete() {
    out_.close();
    if (failed_ || !out_) throw WriteError();
    completed_ = true;
  }

 private:
  // A file this object created and did not complete is removed (a link in its place
  // goes, not what it points to); nothing that was there before is touched otherwise.
  void Discard() {
    if (!created_ || completed_) return;
    out_.close();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    created_ = false;
  }
  void Fail(const char* what) {
    if (!failed_) qxlog::Error(std::string("log export: cannot ") + what + " " + path_);
    failed_ = true;
  }
  com::Error WriteError() const {
    return com::Error(com::E_FAIL, "Quolvanix.Monitor", "cannot write the export file " + path_);
  }

  std::string path_;
  std::ofstream out_;
  bool created_ = false;
  bool completed_ = false;
  bool failed_ = false;
};

// The seven values of each alert, the rows of one time and profile, among `entries`
// (ReadSpan's rows, ordered by time, profile and row number), handed to `alert` in order.
template <class F>
void ForEachAlert(ado::Recordset& entries, F alert) {
  std::vector<std::string> values;
  std::string time;
  int32_t profile = 0;
  for (; !entries.IsEof(); entries.MoveNext()) {
    const com::Variant row_time = entries.Value("ALTIME");
    const std::string time_key = row_time.ToDate().ToText();
    const int32_t row_profile = entries.Value("SVRFNBR").ToLong();
    if (values.empty() || time_key != time || row_profile != profile) {
      if (!values.empty()) alert(values);
      time = time_key;
      profile = row_profile;
      // Time, profile and status are those of the alert's first row whatever its metric:
      // an alert that measured nothing has one row without a metric.
      values.assign(kAlarmValues, "");
      values[kTime] = TimeText(row_time);
      values[kProfile] = FieldText(entries.Value("SVNAME"));
      values[kStatus] = FieldText(entries.Value("SSDESC"));
    }
    const std::string value = FieldText(entries.Value("ALVAL"));
    switch (FieldNumber(entries.Value("MTRFNBR"))) {
      case 1:
        values[kResponseTime] = value;
        break;
      case 2:
        values[kCompletionTime] = value;
        break;
      case 3:
        values[kCompletionTimeWithObjects] = value;
        break;
      case 4:
        values[kThroughput] = value;
        break;
      default:
        break;
    }
  }
  if (!values.empty()) alert(values);
}

std::string AlarmRow(const std::vector<std::string>& values) {
  return "<tr>" + Cell("16%", values[kTime]) + Cell("16%", values[kProfile]) +
         Cell("16%", values[kStatus]) + Cell("16%", values[kResponseTime]) +
         Cell("16%", values[kCompletionTime]) + Cell("16%", values[kThroughput]) + "</tr>";
}

// The time and event of each system-log entry among `entries` (ReadSpan's rows, in the
// order of their numbers), day by day, each day's entries in the order of their numbers.
std::vector<std::vector<std::string>> SystemLogEntries(ado::Recordset& entries) {
  struct Entry {
    int64_t day;
    std::vector<std::string> values;
  };
  constexpr int64_t kSecondsPerDay = 24 * 60 * 60;
  std::vector<Entry> read;
  for (; !entries.IsEof(); entries.MoveNext()) {
    const com::Variant time = entries.Value("SLTIME");
    const int64_t seconds = time.ToDate().seconds();
    read.push_back({seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0),
                    {TimeText(time), FieldText(entries.Value("SLEVENT"))}});
  }
  std::stable_sort(read.begin(), read.end(),
                   [](const Entry& a, const Entry& b) { return a.day < b.day; });
  std::vector<std::vector<std::string>> lines;
  lines.reserve(read.size());
  for (Entry& entry : read) lines.push_back(std::move(entry.values));
  return lines;
}

std::string SystemLogRow(const std::vector<std::string>& values) {
  return "<tr>" + Cell("50%", values[0]) + Cell("50%", values[1]) + "</tr>";
}

constexpr char kButtonRow[] =
    "<tr><td width='77'>&nbsp;</td><td width='200' nowrap><BR>"
    "<input type='submit' value='Search' name='B1' class='NormalFont'>"
    "&nbsp;&nbsp;&nbsp;<input type='button' value='Export' name='B2' onclick='SubmitJS()' "
    "class='NormalFont'>"
    "&nbsp;&nbsp;&nbsp;<input type='button' value='Purge' name='B3' onclick='SubmitDelete()' "
    "class='NormalFont'></td>"
    "<td width='120'>&nbsp;</td><td width='120'>&nbsp;</td><td width='120'>&nbsp;</td>"
    "</tr> </tbody></table></center> </div><br> ";

constexpr char kResultTable[] =
    "<div align=center><table cellSpacing='0' borderColorDark='#ffffff' cellPadding='2' "
    "width='600' bgColor='#ffffcc' borderColorLight='#936f00' border='1'>  <tbody><tr>";

}  // namespace

com::HRESULT Monitor::GetAlarmLog() {
  return Run([&] { WriteLogPage(true); });
}

com::HRESULT Monitor::GetSystemLog() {
  return Run([&] { WriteLogPage(false); });
}

void Monitor::WriteLogPage(bool alarm_log) {
  if (!GatePasses()) return;
  const web::Request& request = Request();
  std::string profile = alarm_log ? request.Form("ServiceName") : "";
  if (profile.empty()) profile = kAll;
  DateParts start{TrimBlanks(request.Form("StartYear")), TrimBlanks(request.Form("StartMonth")),
                  TrimBlanks(request.Form("StartDay"))};
  DateParts end{TrimBlanks(request.Form("EndYear")), TrimBlanks(request.Form("EndMonth")),
                TrimBlanks(request.Form("EndDay"))};
  const bool purge = IsYes(request.QueryString("Delete"));
  const bool save = IsYes(request.QueryString("SAVE"));

  // The form; the date selects fill empty parts with today's.
  Response().Write(MonitorTabBar(alarm_log ? "AlarmLog" : "SysLog"));
  Response().Write(
      alarm_log ? " <form id='AlarmLogForm'  name='AlarmLogForm' method='post' "
                  "action='../Monitor/AlarmLog.asp?TOP3=YES'><div align='center'> <center>"
                : " <form id='SystemLog'  name='SystemLog' method='post' "
                  "action='../Monitor/SystemLog.asp?TOP3=YES'><div align='center'> <center>");
  Response().Write(Server().CsrfField() +
                   "<table cellSpacing='0' cellPadding='0' width='600' border='0' height='42'>"
                   "<tbody>");
  if (alarm_log) {
    Response().Write(
        "<tr><td width='125' height='21' nowrap><font class='DefaultFont'>Service Name</font></td>"
        "<td width='220' height='21'>");
    web::Check(WriteAlertService(profile));
    Response().Write(
        "</td><td width='219' height='21'>&nbsp;</td><td width='64' height='21'>&nbsp;</td>"
        "<td width='64' height='21'>&nbsp;</td></tr>");
  }
  const com::Variant today(std::string("Long Date"));
  auto selects = [&](DateParts& parts, const std::string& prefix) {
    web::Check(WriteComboboxDate(today, &parts.year, &parts.month, &parts.day, prefix + "Day",
                                 prefix + "Month", prefix + "Year"));
  };
  Response().Write(
      "<tr><td width='77' height='21' nowrap><font class='DefaultFont'>Start Date</font></td>"
      "<td width='200' height='21' nowrap>");
  selects(start, "Start");
  Response().Write(
      "</td><td width='77' height='21' align='center' nowrap><font class='DefaultFont'>End Date"
      "</font></td><td width='200' height='21' align='left' nowrap>");
  selects(end, "End");
  Response().Write("</td><td width='64' height='21'>&nbsp;</td></tr>");
  Response().Write(kButtonRow);
  Response().Write(kResultTable);
  if (alarm_log) {
    Response().Write(HeadingCell("20%", "Alert Time") + HeadingCell("16%", "Profile") +
                     HeadingCell("16%", "Status") + HeadingCell("16%", "Response Time") +
                     HeadingCell("16%", "Completion Time") + HeadingCell("16%", "Throughput"));
  } else {
    Response().Write(HeadingCell("20%", "Date & Time") + HeadingCell("16%", "Event"));
  }
  Response().Write(" </tr>  ");

  // From here on a failure ends the page with the failure ending; what was purged,
  // exported or listed before it stays.
  try {
    if (alarm_log && !qx::EqualsNoCase(profile, kAll)) {
      std::optional<int32_t> number = WholeNumberOf(profile);
      if (!number) throw com::Error(com::E_INVALIDARG, source(), "no profile number: " + profile);
      profile = std::to_string(*number);
    } else {
      profile = kAll;
    }
    std::optional<com::Date> first = PostedDay(start.year, start.month, start.day);
    std::optional<com::Date> last = PostedDay(end.year, end.month, end.day);
    if (!first || !last) throw com::Error(com::E_INVALIDARG, source(), "no such date");
    // The range's listing in one statement: from the first day's midnight up to the
    // midnight after the last.
    const bool any_day = *first <= *last;
    const std::string from = first->ToText();
    const std::string until = SpanEnd(*last);

    if (purge && any_day) {
      // One call per day that holds rows, each holding the database only briefly (the
      // data layer deletes in short steps), so that other writers go on meanwhile; the
      // empty days between cost a read. The host's stop ends it between two days. A
      // purge writes no system-log entry, as in the desktop console.
      if (alarm_log) {
        auto alarms = CreateDataObject<qx::IClassAlarmLog>(qx::kProgIdClassAlarmLog);
        PurgeDaysWithRows(
            *first, *last,
            [&](const std::string& from, const std::string& through) {
              return alarms->FirstDayWithRows(profile, from, through);
            },
            [&](com::Date day) {
              const DateParts parts = PartsOf(day);
              alarms->Purge(profile, parts.year, parts.month, parts.day);
            },
            [&] { return Stopping(); });
      } else {
        auto entries = CreateDataObject<qx::IClassSystemLog>(qx::kProgIdClassSystemLog);
        PurgeDaysWithRows(
            *first, *last,
            [&](const std::string& from, const std::string& through) {
              return entries->FirstDayWithRows(from, through);
            },
            [&](com::Date day) {
              const DateParts parts = PartsOf(day);
              entries->Purge(parts.year, parts.month, parts.day);
            },
            [&] { return Stopping(); });
      }
    }

    std::string file_name;
    std::optional<AppendingExportFile> out;
    if (save) {
      file_name = alarm_log ? AlarmLogFileName(profile, *first, *last)
                            : SystemLogFileName(SessionUser(), *first, *last);
      const std::string folder = ReportsFolderOf(GetXMLPath());
      if (folder.empty()) throw com::Error(com::E_FAIL, source(), "no install folder");
      out.emplace(folder + file_name, alarm_log ? kAlarmLogHeader : kSystemLogHeader);
      if (!alarm_log) AddSystemLog(GetLogTime(), SessionUser(), "Export CSV file");
    }

    // Each row is exported before it is listed; a line that cannot be written ends the
    // page with the failure ending, and the unfinished file is removed.
    auto export_line = [&](const std::vector<std::string>& values) {
      if (out && !out->Append(values)) throw com::Error(com::E_FAIL, source(), "export failed");
    };
    if (any_day && alarm_log) {
      auto data = CreateDataObject<qx::IClassAlarmLog>(qx::kProgIdClassAlarmLog);
      qx::RecordsetPtr entries = data->ReadSpan(profile, from, until);
      ForEachAlert(*entries, [&](const std::vector<std::string>& values) {
        export_line(values);
        Response().Write(AlarmRow(values));
      });
      entries->Close();
    } else if (any_day) {
      auto data = CreateDataObject<qx::IClassSystemLog>(qx::kProgIdClassSystemLog);
      qx::RecordsetPtr entries = data->ReadSpan(from, until);
      const std::vector<std::vector<std::string>> lines = SystemLogEntries(*entries);
      entries->Close();
      for (const std::vector<std::string>& values : lines) {
        export_line(values);
        Response().Write(SystemLogRow(values));
      }
    }
    if (out) out->Complete();
    if (save) web::Check(AlertFilePath("Reports/" + file_name));
    Response().Write("</tbody></table></div>");
    if (save) Response().Write(ReportFileLink(file_name));
    Response().Write(
        "<div align=center><form><p align=center><input type=submit name='refresh' "
        "value='Refresh'    class='NormalFont'></p></div></form>");
    Response().Write(kMonitorClosingBlock);
  } catch (const std::exception& e) {
    qxlog::Warning(std::string(alarm_log ? "alarm log" : "system log") + " page of " +
                   SessionUser() + " failed: " + e.what());
    Response().Write(
        "</tbody></table></div>"
        "<div align=center><p align=center><font face='arial'size='3' color='#ff0000'>&nbsp;"
        "</font></p></div>"
        "<div align=center><p align=center><input type=submit name='refresh' value='Refresh'  "
        "class='NormalFont'></p></div></form>");
    Response().Write(kMonitorClosingBlock);
  }
}

com::HRESULT Monitor::WriteAlertService(const std::string& profile) {
  return Run([&] {
    std::string html =
        "<select  class='NormalFont'  style='BORDER-RIGHT: 0px; BORDER-TOP: 0px; BORDER-LEFT: "
        "0px; BORDER-BOTTOM: 0px' size='1' name='ServiceName'> ";
    html += profile == kAll ? "<option value='ALL' selected>ALL</option>"
                            : "<option value='ALL'>ALL</option>";
    auto services = CreateDataObject<qx::IClassService>(qx::kProgIdClassService);
    qx::RecordsetPtr rows = services->ReadService();
    for (; !rows->IsEof(); rows->MoveNext()) {
      const std::string number = FieldText(rows->Value("SVRFNBR"));
      html += "<option value='" + web::HTMLEncode(number) +
              (number == profile ? "' selected> " : "'> ") +
              web::HTMLEncode(FieldText(rows->Value("SVNAME"))) + "</option>";
    }
    rows->Close();
    Response().Write(html + "</select>");
  });
}

com::HRESULT Monitor::WriteAlarmLog(const std::string& profile, const std::string& year,
                                    const std::string& month, const std::string& day,
                                    const std::string& save, const std::string& file_name) {
  return Run([&] {
    const bool all = qx::EqualsNoCase(profile, kAll);
    std::optional<int32_t> number = WholeNumberOf(profile);
    std::optional<com::Date> date = PostedDay(year, month, day);
    if ((!all && !number) || !date) return;
    try {
      auto data = CreateDataObject<qx::IClassAlarmLog>(qx::kProgIdClassAlarmLog);
      qx::RecordsetPtr entries =
          data->ReadSpan(all ? kAll : std::to_string(*number), date->ToText(), SpanEnd(*date));
      if (!entries->IsEof()) {
        std::optional<AppendingExportFile> out;
        if (IsYes(save)) out.emplace(file_name);
        ForEachAlert(*entries, [&](const std::vector<std::string>& values) {
          if (out) out->Append(values);
          Response().Write(AlarmRow(values));
        });
      }
      entries->Close();
    } catch (const com::Error& e) {
      qxlog::Warning("alarm log of " + year + "/" + month + "/" + day + ": " + e.description());
    }
  });
}

com::HRESULT Monitor::WriteSystemLog(const std::string& year, const std::string& month,
                                     const std::string& day, const std::string& save,
                                     const std::string& file_name) {
  return Run([&] {
    std::optional<com::Date> date = PostedDay(year, month, day);
    if (!date) return;
    try {
      auto data = CreateDataObject<qx::IClassSystemLog>(qx::kProgIdClassSystemLog);
      qx::RecordsetPtr entries = data->ReadSpan(date->ToText(), SpanEnd(*date));
      const std::vector<std::vector<std::string>> lines = SystemLogEntries(*entries);
      entries->Close();
      if (lines.empty()) return;
      std::optional<AppendingExportFile> out;
      if (IsYes(save)) out.emplace(file_name);
      for (const std::vector<std::string>& values : lines) {
        if (out) out->Append(values);
        Response().Write(SystemLogRow(values));
      }
    } catch (const com::Error& e) {
      qxlog::Warning("system log of " + year + "/" + month + "/" + day + ": " + e.description());
    }
  });
}

com::HRESULT Monitor::WriteComboboxDate(const com::Variant& /*unused*/, std::string* year,
                                        std::string* month, std::string* day,
                                        const std::string& day_name, const std::string& month_name,
                                        const std::string& year_name) {
  if (year == nullptr || month == nullptr || day == nullptr) return com::E_POINTER;
  return Run([&] {
    const DateParts today = TodayParts();
    if (year->empty()) *year = today.year;
    if (month->empty()) *month = today.month;
    if (day->empty()) *day = today.day;
    try {
      Response().Write(DateSelects(WinLocaleInfo(kLocaleShortDate),
                                   WinLocaleInfo(kLocaleDateSeparator), {*year, *month, *day},
                                   {day_name, month_name, year_name}));
    } catch (const std::exception& e) {
      qxlog::Warning(std::string("date selects: ") + e.what());
      Response().Write("Date error");
    }
  });
}

com::HRESULT Monitor::AlertFilePath(const std::string& file_name) {
  return Run([&] { Response().Write(ExportNotice(file_name)); });
}

}  // namespace qxweb
