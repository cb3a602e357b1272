// The Alert section's pages: the policy matrix of a profile and the recipients.
#include <functional>
#include <string_view>

#include "common/web/components.h"
#include "web/host/page_frame.h"
#include "web/host/route_table.h"

namespace webhost {
namespace {

constexpr std::string_view kAlertsScript = "../js/alerts.js";

bool Saving(web::PageContext& page) { return page.request().QueryString("save") == "yes"; }

// A page of the section in the frame around one call.
void SectionPage(web::PageContext& page, const std::function<com::HRESULT(qx::IAccess&)>& call) {
  FramedPage(page, {kAlertsScript}, [&](web::Server& server) {
    auto access = server.CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(call(*access));
  });
}

// A saver or a delete: a redirect or its short failure text.
void BarePage(web::PageContext& page, const std::function<com::HRESULT(qx::IAccess&)>& call) {
  WriteHead(page.response(), {kAlertsScript});
  auto access = page.server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
  Check(call(*access));
  WriteEnd(page.response());
}

void AlertConfigPage(web::PageContext& page, HostServices&) {
  SectionPage(page, [&](qx::IAccess& access) {
    return access.GetAlertConfig(page.request().QueryString("SVRFNBR"));
  });
}

void RecipientsPage(web::PageContext& page, HostServices&) {
  SectionPage(page, [](qx::IAccess& access) { return access.GetEmailUserInfo(); });
}

void RecipientPage(web::PageContext& page, HostServices&) {
  const web::Request& request = page.request();
  if (Saving(page)) {
    BarePage(page, [&](qx::IAccess& a) { return a.SaveEmaiUserInfo(request.Form("REFNBR")); });
    return;
  }
  SectionPage(page,
              [&](qx::IAccess& a) { return a.EditEmailUserInfo(request.QueryString("REFNBR")); });
}

void DeleteRecipientPage(web::PageContext& page, HostServices&) {
  const web::Request& request = page.request();
  BarePage(page, [&](qx::IAccess& a) {
    return a.DelEmailUserInfo(request.QueryString("REFNBR"), request.QueryString("Name"));
  });
}

const RouteRegistrar kRoutes[] = {
    Route{"/Alerts/alertConfig.asp", AlertConfigPage, kGet, WritesNever, kHtml},
    Route{"/Alerts/emailUser.asp", RecipientsPage, kGet, WritesNever, kHtml},
    Route{"/Alerts/editEmailUsr.asp", RecipientPage, kGetPost, WritesOnSave, kHtml},
    Route{"/Alerts/delEmailUsr.asp", DeleteRecipientPage, kGet, WritesAlways, kHtml},
};

}  // namespace
}  // namespace webhost
