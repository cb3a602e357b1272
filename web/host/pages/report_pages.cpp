// The pages of the Report section: the listing and summary forms, the dispatcher of
// their report requests, the CSV exports, the HTML report and chart pages, the alarm
// log and the system log, and the download of the files that the section's exports and
// charts write into the install folder's Reports/.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/web/components.h"
#include "platform/com/error.h"
#include "web/common/install_folder.h"
#include "web/host/page_frame.h"
#include "web/host/route_table.h"
#include "web/host/text.h"

namespace webhost {
namespace {

constexpr std::string_view kLogScript = "../js/logs.js";

void AlarmLogPage(web::PageContext& page, HostServices&) {
  MonitorFramedPage(page, {kLogScript}, [](web::Server& server) {
    Check(server.CreateObject<qx::IWebMonitor>(qx::kProgIdWebMonitor)->GetAlarmLog());
  });
}

void SystemLogPage(web::PageContext& page, HostServices&) {
  MonitorFramedPage(page, {kLogScript}, [](web::Server& server) {
    Check(server.CreateObject<qx::IWebMonitor>(qx::kProgIdWebMonitor)->GetSystemLog());
  });
}

constexpr std::string_view kReportScript = "../js/reports.js";

com::ComPtr<qx::IWebMonitor> CreateMonitor(web::Server& server) {
  return server.CreateObject<qx::IWebMonitor>(qx::kProgIdWebMonitor);
}

void ListingFormPage(web::PageContext& page, HostServices&) {
  MonitorFramedPage(page, {kReportScript},
                    [](web::Server& server) { Check(CreateMonitor(server)->EditListing()); });
}

void SummaryFormPage(web::PageContext& page, HostServices&) {
  MonitorFramedPage(page, {kReportScript},
                    [](web::Server& server) { Check(CreateMonitor(server)->EditSummary()); });
}

// The dispatcher and the exports answer a redirect (or a short text).
void DispatchPage(web::PageContext& page, HostServices&) {
  Check(CreateMonitor(page.server())->SaveSummary());
}

void ListingExportPage(web::PageContext& page, HostServices&) {
  Check(CreateMonitor(page.server())->SaveListCSV());
}

void SummaryExportPage(web::PageContext& page, HostServices&) {
  Check(CreateMonitor(page.server())->SaveSummaryCSV());
}

// The report pages the summary form's dispatcher sends its requests to.
void ReportPage(web::PageContext& page, com::HRESULT (qx::IWebMonitor::*method)()) {
  MonitorFramedPage(page, {kReportScript}, [method](web::Server& server) {
    Check((CreateMonitor(server).get()->*method)());
  });
}

void SummaryReportPage(web::PageContext& page, HostServices&) {
  ReportPage(page, &qx::IWebMonitor::TrendSummary);
}

void ListingReportPage(web::PageContext& page, HostServices&) {
  ReportPage(page, &qx::IWebMonitor::TrendList);
}

void SummaryChartPage(web::PageContext& page, HostServices&) {
  ReportPage(page, &qx::IWebMonitor::TrendSummaryChart);
}

void ListingChartPage(web::PageContext& page, HostServices&) {
  ReportPage(page, &qx::IWebMonitor::TrendChart);
}

// The listing form and the log pages purge with the query key Delete "YES"; an export
// writes only a file.
bool Purges(const web::Request& request) {
  return LowerAscii(request.QueryString("Delete")) == "yes";
}

// The regular file `name` of `folder`, neither of them reached through a symbolic link,
// to be read as its client takes it; null when there is none.
std::unique_ptr<BodySource> OpenReportFile(const std::string& folder, const std::string& name) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return nullptr;
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(dir);
  if (fd < 0) return nullptr;
  try {
    return std::make_unique<FileBody>(fd);
  } catch (const std::runtime_error&) {
    return nullptr;  // no regular file
  }
}

// The Content-Disposition of a download: the name in quotes with everything but
// printable ASCII (and the quote and backslash) as "_", and whole in UTF-8.
std::string AttachmentOf(std::string_view name) {
  std::string plain;
  for (unsigned char c : name) {
    plain += (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + web::URLPathEncode(name);
}

FileAnswer ReportFile(std::string_view name, web::PageContext& page) {
  FileAnswer answer;
  if (!SignedIn(page.session())) {
    FramedPage(page, {}, [](web::Server&) {});
    answer.status = 403;
    answer.content = page.response().body();
    answer.content_type = kHtml;
    return answer;
  }
  if (!qxweb::IsServedReportName(name)) return answer;
  const bool csv = name.ends_with(".csv");
  const std::string folder = qxweb::ReportsFolderOf(qxweb::InstallFolder());
  if (!folder.empty()) answer.file = OpenReportFile(folder, std::string(name));
  if (!answer.file) return answer;
  answer.status = 200;
  if (csv) {
    answer.content_type = "text/csv; charset=utf-8";
    answer.disposition = AttachmentOf(name);
  } else {
    answer.content_type = "image/jpeg";
  }
  return answer;
}

// The reports, exports and logs read over a range, their work growing with the history; so
// does a purge. The forms and the dispatcher read no history.
const RouteRegistrar kRoutes[] = {
    Route{"/Monitor/EditList.asp", ListingFormPage, kGetPost, Purges, kHtml, nullptr,
          PasswordCheck::kNone, Purges},
    Route{"/Monitor/EditSummary.asp", SummaryFormPage, kGet, WritesNever, kHtml},
    Route{"/Monitor/SaveSummary.asp", DispatchPage, kPost, WritesNever, kHtml},
    Route{"/Monitor/SaveListExport.asp", ListingExportPage, kGetPost, WritesNever, kHtml, nullptr,
          PasswordCheck::kNone, LongAlways},
    Route{"/Monitor/SaveSummaryExport.asp", SummaryExportPage, kGet, WritesNever, kHtml, nullptr,
          PasswordCheck::kNone, LongAlways},
    Route{"/Monitor/SaveSummaryList.asp", SummaryReportPage, kGet, WritesNever, kHtml, nullptr,
          PasswordCheck::kNone, LongAlways},
    Route{"/Monitor/SaveListListing.asp", ListingReportPage, kGetPost, WritesNever, kHtml, nullptr,
          PasswordCheck::kNone, LongAlways},
    Route{"/Monitor/SaveSummaryChart.asp", SummaryChartPage, kGet, WritesNever, kHtml, nullptr,
          PasswordCheck::kNone, LongAlways},
    Route{"/Monitor/SaveListChart.asp", ListingChartPage, kGetPost, WritesNever, kHtml, nullptr,
          PasswordCheck::kNone, LongAlways},
    Route{"/Monitor/AlarmLog.asp", AlarmLogPage, kGetPost, Purges, kHtml, nullptr,
          PasswordCheck::kNone, LongAlways},
    Route{"/Monitor/SystemLog.asp", SystemLogPage, kGetPost, Purges, kHtml, nullptr,
          PasswordCheck::kNone, LongAlways},
};

const FolderRegistrar kFolders[] = {FolderRoute{"/Reports/", ReportFile}};

}  // namespace
}  // namespace webhost
