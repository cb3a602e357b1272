// Monitor: the Report section's alarm-log and system-log pages with their purge and CSV
// export, the day writers that list one day's entries, the profile select, the date
// selects and the export notice.
#include <array>
#include <cerrno>
#include <cstring>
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

// The export file a day writer appends to, opened once per day; a file that cannot be
// written is logged once and the day's rows are listed all the same.
class ExportFile {
 public:
  ExportFile(bool save, const std::string& path) : path_(path) {
    if (!save) return;
    out_.open(path, std::ios::binary | std::ios::app);
    if (!out_) qxlog::Error("log export: cannot open " + path + ": " + std::strerror(errno));
  }
  void Append(const std::vector<std::string>& cells) {
    if (!out_.is_open() || failed_) return;
    out_ << qx::CsvRecord(cells) << "\r\n";
    if (!out_.flush()) {
      qxlog::Error("log export: cannot write " + path_);
      failed_ = true;
    }
  }

 private:
  std::string path_;
  std::ofstream out_;
  bool failed_ = false;
};

// The first line of a new export file, replacing a file of that name. Throws com::Error
// when it cannot be written.
void StartExport(const std::string& path, std::string_view header) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << header << "\r\n";
  out.close();
  if (!out) {
    throw com::Error(com::E_FAIL, "Quolvanix.Monitor",
                     "cannot write the export file " + path + ": " + std::strerror(errno));
  }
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
    std::vector<com::Date> days;
    for (com::Date day = *first; day <= *last; day = NextDay(day)) days.push_back(day);
    auto parts = [](com::Date day) {
      DateParts p = PartsOf(day);
      return std::array<std::string, 3>{p.year, p.month, p.day};
    };

    if (purge && !days.empty()) {
      // The trail is written after the purge (so that a purge of the system log keeps
      // it), also when a day's purge failed part way.
      const std::string range = DayText(*first) + "-" + DayText(*last);
      const std::string event =
          alarm_log ? "Purge Alarm Log : " + profile + " " + range : "Purge System Log : " + range;
      try {
        if (alarm_log) {
          auto data = CreateDataObject<qx::IClassAlarmLog>(qx::kProgIdClassAlarmLog);
          for (com::Date day : days) {
            auto [y, m, d] = parts(day);
            data->Purge(profile, y, m, d);
          }
        } else {
          auto data = CreateDataObject<qx::IClassSystemLog>(qx::kProgIdClassSystemLog);
          for (com::Date day : days) {
            auto [y, m, d] = parts(day);
            data->Purge(y, m, d);
          }
        }
      } catch (...) {
        AddSystemLog(GetLogTime(), SessionUser(), event);
        throw;
      }
      AddSystemLog(GetLogTime(), SessionUser(), event);
    }

    std::string file_name;
    std::string path;
    if (save) {
      file_name = alarm_log ? AlarmLogFileName(profile, *first, *last)
                            : SystemLogFileName(SessionUser(), *first, *last);
      const std::string folder = ReportsFolderOf(GetXMLPath());
      if (folder.empty()) throw com::Error(com::E_FAIL, source(), "no install folder");
      path = folder + file_name;
      StartExport(path, alarm_log ? kAlarmLogHeader : kSystemLogHeader);
      if (!alarm_log) AddSystemLog(GetLogTime(), SessionUser(), "Export CSV file");
    }

    const std::string save_flag = save ? "YES" : "";
    for (com::Date day : days) {
      auto [y, m, d] = parts(day);
      web::Check(alarm_log ? WriteAlarmLog(profile, y, m, d, save_flag, path)
                           : WriteSystemLog(y, m, d, save_flag, path));
    }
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
    if (!all && !number) return;
    try {
      auto data = CreateDataObject<qx::IClassAlarmLog>(qx::kProgIdClassAlarmLog);
      qx::RecordsetPtr groups = data->ReadGroup(year, month, day);
      qx::RecordsetPtr entries = data->Read(all ? kAll : std::to_string(*number), year, month, day);
      if (entries->IsEof()) {
        entries->Close();
        groups->Close();
        return;
      }
      ExportFile out(IsYes(save), file_name);
      for (; !groups->IsEof(); groups->MoveNext()) {
        const com::Variant time = groups->Value("ALTIME");
        const com::Variant group_profile = groups->Value("SVRFNBR");
        if (time.IsNull() || group_profile.IsNull()) continue;
        entries->SetFilter("ALTIME=#" + time.ToDate().ToText() +
                           "# and SVRFNBR=" + std::to_string(group_profile.ToLong()));
        if (entries->IsEof()) continue;
        // Time, profile and status are those of the alert whatever the metric: an alert
        // that measured nothing has one entry without a metric.
        std::vector<std::string> values(kAlarmValues);
        values[kTime] = TimeText(entries->Value("ALTIME"));
        values[kProfile] = FieldText(entries->Value("SVNAME"));
        values[kStatus] = FieldText(entries->Value("SSDESC"));
        for (; !entries->IsEof(); entries->MoveNext()) {
          const std::string value = FieldText(entries->Value("ALVAL"));
          switch (FieldNumber(entries->Value("MTRFNBR"))) {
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
        out.Append(values);
        Response().Write("<tr>" + Cell("16%", values[kTime]) + Cell("16%", values[kProfile]) +
                         Cell("16%", values[kStatus]) + Cell("16%", values[kResponseTime]) +
                         Cell("16%", values[kCompletionTime]) + Cell("16%", values[kThroughput]) +
                         "</tr>");
      }
      entries->Close();
      groups->Close();
    } catch (const com::Error& e) {
      qxlog::Warning("alarm log of " + year + "/" + month + "/" + day + ": " + e.description());
    }
  });
}

com::HRESULT Monitor::WriteSystemLog(const std::string& year, const std::string& month,
                                     const std::string& day, const std::string& save,
                                     const std::string& file_name) {
  return Run([&] {
    try {
      auto data = CreateDataObject<qx::IClassSystemLog>(qx::kProgIdClassSystemLog);
      qx::RecordsetPtr entries = data->ReadGroup(year, month, day);
      if (!entries->IsEof()) {
        ExportFile out(IsYes(save), file_name);
        for (; !entries->IsEof(); entries->MoveNext()) {
          const std::vector<std::string> values = {TimeText(entries->Value("SLTIME")),
                                                   FieldText(entries->Value("SLEVENT"))};
          out.Append(values);
          Response().Write("<tr>" + Cell("50%", values[0]) + Cell("50%", values[1]) + "</tr>");
        }
      }
      entries->Close();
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
