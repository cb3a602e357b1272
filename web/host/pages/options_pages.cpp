// The pages of the Configure section.
#include "common/web/components.h"
#include "web/host/page_frame.h"
#include "web/host/route_table.h"

namespace webhost {
namespace {

void PasswordPage(web::PageContext& page, HostServices&) {
  FramedPage(page, {"../js/password.js"}, [&](web::Server& server) {
    auto access = server.CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(access->ChangePassword(page.request().Form("oldpassword"),
                                 page.request().Form("newpassword")));
  });
}

const RouteRegistrar kRoutes[] = {
    Route{"/Options/password.asp", PasswordPage, kGetPost, WritesOnSave, kHtml},
};

}  // namespace
}  // namespace webhost
