// The pages of the Configure section.
#include "common/web/components.h"
#include "web/host/page_frame.h"
#include "web/host/route_table.h"
#include "web/host/sign_in_throttle.h"

namespace webhost {
namespace {

// Serves the password page for both GET and POST, passing the form's old and new passwords to
// ChangePassword inside the frame. The ClientPasswordChecks object is built from the host's
// throttle before that call and lives until the handler returns.
void PasswordPage(web::PageContext& page, HostServices& host) {
  ClientPasswordChecks checks(host.sign_in_throttle, page);
  FramedPage(page, {"../js/password.js"}, [&](web::Server& server) {
    auto access = server.CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(access->ChangePassword(page.request().Form("oldpassword"),
                                 page.request().Form("newpassword")));
  });
}

const RouteRegistrar kRoutes[] = {
    Route{"/Options/password.asp", PasswordPage, kGetPost, WritesOnPost, kHtml, nullptr,
          PasswordCheck::kOnPost},
};

}  // namespace
}  // namespace webhost
