// The Alert section's pages: the policy matrix of a profile, the recipients, and the
// e-mail and ICQ assignments of a status.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/codes.h"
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

// The method page of one cell of the matrix: the tab bar, then the e-mail or ICQ lists in
// their form; with save=yes the posted page's saver.
void MethodPage(web::PageContext& page, HostServices&) {
  const web::Request& request = page.request();
  if (Saving(page)) {
    auto form = [&](const char* field) { return request.Form(field); };
    BarePage(page, [&](qx::IAccess& a) {
      if (qx::EqualsNoCase(form("page"), "ICQ")) {
        return a.SaveICQalert(form("SVREFNBR"), form("name"), form("radionname"), form("TOList"),
                              form("UrlType"), form("OldICQ"));
      }
      return a.SaveEmailalert(form("SVREFNBR"), form("name"), form("radionname"), form("TOList"),
                              form("CCList"), form("BCCList"), form("UrlType"), form("OldTO"),
                              form("OldCC"), form("OldBCC"));
    });
    return;
  }
  const std::string kind = request.QueryString("page");
  const bool email = qx::EqualsNoCase(kind, "email");
  const bool icq = qx::EqualsNoCase(kind, "ICQ");
  FramedPage(page, {kAlertsScript}, [&](web::Server& server) {
    auto access = server.CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(access->Mainalert());
    if (!email && !icq) return;
    const std::string profile = request.QueryString("SVREFNBR");
    const std::string name = request.QueryString("name");
    const std::string status = request.QueryString("radionname");
    const std::string type = request.QueryString("UrlType");
    const std::string page_value = email ? "email" : "ICQ";
    web::Response& out = page.response();
    out.Write(
        "<form name=\"alertform\" method=\"post\" action=\"alert.asp?save=yes\" "
        "onsubmit=\"return SelectAssigned(this)\">" +
        server.CsrfField());
    const std::pair<const char*, const std::string*> kCell[] = {{"SVREFNBR", &profile},
                                                                {"name", &name},
                                                                {"radionname", &status},
                                                                {"UrlType", &type},
                                                                {"page", &page_value}};
    for (const auto& [field, value] : kCell)
      out.Write("<input type=\"hidden\" name=\"" + std::string(field) + "\" value=\"" +
                server.HTMLEncode(*value) + "\">");
    out.Write("<p align=\"center\" class=\"DefaultFont\">" + server.HTMLEncode(name) + " : " +
              server.HTMLEncode(status.empty() ? std::string("(first status)") : status) + "</p>");
    Check(email ? access->GetEmailalert(profile, name, status, type)
                : access->GetICQAlert(profile, name, status, type));
    const std::string new_recipient =
        "editEmailUsr.asp?TOP4=YES&REFNBR=&Page=" + server.URLEncode(page_value) +
        "&SVREFNBR=" + server.URLEncode(profile) + "&name=" + server.URLEncode(name) +
        "&radionname=" + server.URLEncode(status) + "&UrlType=" + server.URLEncode(type);
    out.Write(
        "<p align=\"center\"><input type=\"submit\" value=\"Save\" class=\"NormalFont\">"
        "&nbsp;&nbsp;<a class=\"UrlLink\" href=\"" +
        server.HTMLEncode(new_recipient) +
        "\">New recipient</a>&nbsp;&nbsp;<a class=\"UrlLink\" "
        "href=\"alertConfig.asp?TOP4=YES&amp;SVRFNBR=" +
        server.HTMLEncode(server.URLEncode(profile)) + "\">Back</a></p></form>");
  });
}

const RouteRegistrar kRoutes[] = {
    Route{"/Alerts/alertConfig.asp", AlertConfigPage, kGet, WritesNever, kHtml},
    Route{"/Alerts/alert.asp", MethodPage, kGetPost, WritesOnSave, kHtml},
    Route{"/Alerts/emailUser.asp", RecipientsPage, kGet, WritesNever, kHtml},
    Route{"/Alerts/editEmailUsr.asp", RecipientPage, kGetPost, WritesOnSave, kHtml},
    Route{"/Alerts/delEmailUsr.asp", DeleteRecipientPage, kGet, WritesAlways, kHtml},
};

}  // namespace
}  // namespace webhost
