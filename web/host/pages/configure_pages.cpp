// The Configure section's pages beside the password page: the service-type table, the
// user-defined types with their editor and delete, the popups of the well-known and
// built-in types, the monitor sort order, the SMTP server and the setup file.
#include <functional>
#include <string_view>

#include "common/web/components.h"
#include "web/host/page_frame.h"
#include "web/host/route_table.h"

namespace webhost {
namespace {

// Serves the Configure pages by running one qx::IAccess call per request, chosen by the path and
// the save flag. SectionPage shows a form in the frame or, with save=yes, hands its saver to
// BarePage. The two popups use BarePage for both cases and choose the call themselves. The savers
// take no arguments, so no posted field is read here.
constexpr std::string_view kOptionsScript = "../js/options.js";

using AccessCall = std::function<com::HRESULT(qx::IAccess&)>;

// The match is case-sensitive: save=Yes or a missing value leads to the form.
bool Saving(web::PageContext& page) { return page.request().QueryString("save") == "yes"; }

// A page without banner or footer around one call: a saver, which redirects or writes
// its short failure text, or a popup.
void BarePage(web::PageContext& page, const AccessCall& call) {
  WriteHead(page.response(), {kOptionsScript});
  auto access = page.server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
  Check(call(*access));
  WriteEnd(page.response());
}

// A page of the section: its form in the frame, or with save=yes its saver.
void SectionPage(web::PageContext& page, const AccessCall& form, const AccessCall& saver) {
  // A page without a saver passes nullptr, which makes an empty function that tests false. Such a
  // page shows its form even with save=yes; calling the empty function would throw.
  if (saver && Saving(page)) {
    BarePage(page, saver);
    return;
  }
  FramedPage(page, {kOptionsScript}, [&](web::Server& server) {
    auto access = server.CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(form(*access));
  });
}

void PortPage(web::PageContext& page, HostServices&) {
  SectionPage(
      page,
      [](qx::IAccess& access) {
        // GetPort needs the address of a Variant, and nothing reads it afterwards.
        com::Variant unused;
        return access.GetPort(&unused);
      },
      nullptr);
}

void UserPortPage(web::PageContext& page, HostServices&) {
  SectionPage(
      page,
      [&](qx::IAccess& access) {
        // Here the Variant carries the NotDel query value into the call. It is a named local
        // because the call takes its address.
        com::Variant not_deleted(page.request().QueryString("NotDel"));
        return access.GetUserPort(&not_deleted);
      },
      nullptr);
}

void EditPortPage(web::PageContext& page, HostServices&) {
  const web::Request& request = page.request();
  SectionPage(
      page,
      [&](qx::IAccess& access) {
        return access.EditPortInfo(request.QueryString("STRFNBR"), request.QueryString("NumberUrl"),
                                   request.QueryString("ServiceTypeUrl"),
                                   request.QueryString("EnabledUrl"));
      },
      [](qx::IAccess& access) { return access.SavePortInfo(); });
}

// Calls BarePage directly, since a delete has no form to show and doesn't depend on the save flag.
void DeletePortPage(web::PageContext& page, HostServices&) {
  const web::Request& request = page.request();
  BarePage(page, [&](qx::IAccess& access) {
    return access.DeletePortInfo(request.QueryString("STRFNBR"), request.QueryString("Name"));
  });
}

// The choice is made inside the call, so the list and its saver share the same head and end, and
// neither gets the frame.
void WellKnownPortPage(web::PageContext& page, HostServices&) {
  BarePage(page, [&](qx::IAccess& access) {
    return Saving(page) ? access.SaveWellKnowPort() : access.GetWellKnowPort();
  });
}

void BuiltInPortPage(web::PageContext& page, HostServices&) {
  BarePage(page, [&](qx::IAccess& access) {
    return Saving(page) ? access.SaveQXPort() : access.GetQXPort();
  });
}

void MonitorPage(web::PageContext& page, HostServices&) {
  SectionPage(
      page, [](qx::IAccess& access) { return access.GetMonitorInfo(); },
      [](qx::IAccess& access) { return access.SaveMonitorInfo(); });
}

void EmailServerPage(web::PageContext& page, HostServices&) {
  SectionPage(
      page, [](qx::IAccess& access) { return access.EditEmailServerSetup(); },
      [](qx::IAccess& access) { return access.SaveEmailServerSetup(); });
}

void SetupFilePage(web::PageContext& page, HostServices&) {
  SectionPage(
      page, [](qx::IAccess& access) { return access.GetQuolvanixSetupFromFile(); },
      [](qx::IAccess& access) { return access.SaveQuolvanixSetup2File(); });
}

// The handlers that pass nullptr as saver are routed as kGet with WritesNever. Giving one a saver
// means changing its route to kGetPost and WritesOnSave as well.
const RouteRegistrar kRoutes[] = {
    Route{"/Options/port.asp", PortPage, kGet, WritesNever, kHtml},
    Route{"/Options/UserPort.asp", UserPortPage, kGet, WritesNever, kHtml},
    Route{"/Options/editport.asp", EditPortPage, kGetPost, WritesOnSave, kHtml},
    Route{"/Options/delport.asp", DeletePortPage, kGet, WritesAlways, kHtml},
    Route{"/Options/wellknownport.asp", WellKnownPortPage, kGetPost, WritesOnSave, kHtml},
    Route{"/Options/builtinport.asp", BuiltInPortPage, kGetPost, WritesOnSave, kHtml},
    Route{"/Options/monitor.asp", MonitorPage, kGetPost, WritesOnSave, kHtml},
    Route{"/Options/editemailserversetup.asp", EmailServerPage, kGetPost, WritesOnSave, kHtml},
    Route{"/Options/QuolvanixSetup.asp", SetupFilePage, kGetPost, WritesOnSave, kHtml},
};

}  // namespace
}  // namespace webhost
