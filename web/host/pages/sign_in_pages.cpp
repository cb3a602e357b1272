// The sign-in pages: the site's entry page, the error page, sign-in and sign-out of
// browsers and WAP phones.
#include <string>

#include "common/web/components.h"
#include "web/host/page_frame.h"
#include "web/host/route_table.h"
#include "web/host/sign_in_throttle.h"

namespace webhost {
namespace {

void DefaultPage(web::PageContext& page, HostServices&) {
  WriteHead(page.response(), {}, "css/stylesheet.css");
  auto login = page.server().CreateObject<qx::ILogin>(qx::kProgIdLogin);
  page.response().Write(
      "<table class=\"signin\" width=\"360\" align=\"center\" border=\"0\"><tr>"
      "<td align=\"center\"><img src=\"images/webconsole.gif\" width=\"106\" height=\"29\">"
      "</td></tr><tr><td>");
  // The sign-in box says that the default password is in force, beside the password.
  Check(login->Index());
  page.response().Write("</td></tr></table>");
  WriteEnd(page.response());
}

void ErrorPage(web::PageContext& page, HostServices&) {
  WriteHead(page.response(), {}, "css/stylesheet.css");
  std::string text = page.request().QueryString("errorcode") == "loginerr"
                         ? "The password was not accepted."
                         : "The page could not be shown.";
  page.response().Write(
      "<table class=\"signin\" width=\"360\" align=\"center\" border=\"0\"><tr>"
      "<td align=\"center\"><font face=\"Arial\" size=\"3\" color=\"#FF0000\">" +
      text +
      "</font></td></tr><tr><td align=\"center\"><a href=\"default.asp\">"
      "<img src=\"images/home_error_1.gif\" width=\"158\" height=\"27\" border=\"0\" "
      "alt=\"Sign in again\"></a></td></tr></table>");
  WriteEnd(page.response());
}

void RegisterPage(web::PageContext& page, HostServices& host) {
  ClientPasswordChecks checks(host.sign_in_throttle, page);
  auto login = page.server().CreateObject<qx::ILogin>(qx::kProgIdLogin);
  Check(login->Register());
}

// A sign-in posted from a page left open past the session time (its token has ended):
// the sign-in page again, with a fresh token.
void RegisterSignedOut(web::PageContext& page, HostServices&) {
  page.response().Redirect("../default.asp");
}

void LogoutPage(web::PageContext& page, HostServices&) {
  auto login = page.server().CreateObject<qx::ILogin>(qx::kProgIdLogin);
  Check(login->Logout());
}

void WapRegisterPage(web::PageContext& page, HostServices& host) {
  ClientPasswordChecks checks(host.sign_in_throttle, page);
  auto login = page.server().CreateObject<qx::ILogin>(qx::kProgIdLogin);
  Check(login->WapRegister(page.request().Item("Password")));
}

void WapLogoutPage(web::PageContext& page, HostServices&) {
  auto login = page.server().CreateObject<qx::ILogin>(qx::kProgIdLogin);
  Check(login->WapLogout());
}

const RouteRegistrar kRoutes[] = {
    Route{"/default.asp", DefaultPage, kGet, WritesNever, kHtml},
    Route{"/errorpage.asp", ErrorPage, kGet, WritesNever, kHtml},
    Route{"/Login/register.asp", RegisterPage, kPost, WritesAlways, kHtml, RegisterSignedOut,
          PasswordCheck::kOnPost},
    Route{"/Logout/logout.asp", LogoutPage, kGet, WritesNever, kHtml},
    Route{"/Login/wapregister.asp", WapRegisterPage, kPost, WritesAlways, kWml, nullptr,
          PasswordCheck::kOnPost},
    Route{"/Logout/waplogout.asp", WapLogoutPage, kGet, WritesNever, kWml},
};

}  // namespace
}  // namespace webhost
