// The pages of the Monitor section: the live result page, the acknowledgement, the
// profile popup, and the WAP status decks.
#include "common/web/components.h"
#include "web/host/page_frame.h"
#include "web/host/route_table.h"

namespace webhost {
namespace {

com::ComPtr<qx::IWebMonitor> CreateMonitor(web::PageContext& page) {
  return page.server().CreateObject<qx::IWebMonitor>(qx::kProgIdWebMonitor);
}

// The component writes the whole page, head and frame included.
void ResultPage(web::PageContext& page, HostServices&) { Check(CreateMonitor(page)->GetData()); }

void AcknowledgePage(web::PageContext& page, HostServices&) {
  Check(CreateMonitor(page)->AcknowledgeAlert(page.request().QueryString("SVRFNBR")));
}

// The window that openMonitorProfile opens beside the result page.
void ProfilePage(web::PageContext& page, HostServices&) {
  WriteHead(page.response(), {});
  Check(CreateMonitor(page)->GetProfileData(page.request().QueryString("SVRFNBR")));
  WriteEnd(page.response());
}

void WapMonitorPage(web::PageContext& page, HostServices&) {
  Check(CreateMonitor(page)->GetWapData());
}

void WapReportPage(web::PageContext& page, HostServices&) {
  Check(CreateMonitor(page)->GetWapReport(page.request().QueryString("SVRFNBR")));
}

void WapAcknowledgePage(web::PageContext& page, HostServices&) {
  com::Variant result;
  Check(CreateMonitor(page)->WapAcknowledgeAlert(page.request().QueryString("SVRFNBR"), &result));
}

// The live results and their WAP deck read every profile's latest results among the
// history: long pages.
const RouteRegistrar kRoutes[] = {
    Route{"/Monitor/Result.asp", ResultPage, kGet, WritesNever, kHtml, nullptr,
          PasswordCheck::kNone, LongAlways},
    Route{"/Monitor/acknowledge.asp", AcknowledgePage, kGet, WritesAlways, kHtml},
    Route{"/Monitor/profile.asp", ProfilePage, kGet, WritesNever, kHtml},
    Route{"/Monitor/wapmonitor.asp", WapMonitorPage, kGet, WritesNever, kWml, nullptr,
          PasswordCheck::kNone, LongAlways},
    Route{"/Monitor/wapreport.asp", WapReportPage, kGet, WritesNever, kWml},
    Route{"/Monitor/wapacknowledge.asp", WapAcknowledgePage, kGet, WritesAlways, kWml},
};

}  // namespace
}  // namespace webhost
