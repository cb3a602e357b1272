// The Alert section's pages: the policy matrix of a profile.
#include <string_view>

#include "common/web/components.h"
#include "web/host/page_frame.h"
#include "web/host/route_table.h"

namespace webhost {
namespace {

constexpr std::string_view kAlertsScript = "../js/alerts.js";

void AlertConfigPage(web::PageContext& page, HostServices&) {
  FramedPage(page, {kAlertsScript}, [&](web::Server& server) {
    auto access = server.CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(access->GetAlertConfig(page.request().QueryString("SVRFNBR")));
  });
}

const RouteRegistrar kRoutes[] = {
    Route{"/Alerts/alertConfig.asp", AlertConfigPage, kGet, WritesNever, kHtml},
};

}  // namespace
}  // namespace webhost
