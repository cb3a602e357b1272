// The Profile section's pages: the profile list, its deletion link, MainEdit.asp, which
// sends the browser to the editor of a profile's kind, the editors, the service list
// popup and the service type added from the web and TCP-port editor.
#include <functional>
#include <string>
#include <string_view>

#include "common/codes.h"
#include "common/web/components.h"
#include "web/common/text_routines.h"
#include "web/host/page_frame.h"
#include "web/host/route_table.h"

namespace webhost {
namespace {

constexpr std::string_view kOptionsScript = "../js/options.js";
constexpr std::string_view kProfileScript = "../js/profile.js";

using AccessCall = std::function<com::HRESULT(qx::IAccess&)>;

// An editor page: its form in the frame, or with save=yes its saver alone, which
// redirects or writes its short failure text.
void EditorPage(web::PageContext& page, const AccessCall& editor, const AccessCall& saver) {
  if (WritesOnSave(page.request())) {
    WriteHead(page.response(), {kOptionsScript, kProfileScript});
    auto access = page.server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(saver(*access));
    WriteEnd(page.response());
    return;
  }
  FramedPage(page, {kOptionsScript, kProfileScript}, [&](web::Server& server) {
    auto access = server.CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(editor(*access));
  });
}

void EditProfilesPage(web::PageContext& page, HostServices&) {
  const web::Request& request = page.request();
  EditorPage(
      page,
      [&](qx::IAccess& access) {
        com::HRESULT hr =
            access.EditProfiles(request.QueryString("SVRFNBR"), request.QueryString("TYPE"));
        // A TCP port that has no service type yet gets one on the way; the link's script
        // takes along what the form holds, so that the editor comes back whole.
        page.response().Write(
            "<p align=\"center\"><a class=\"UrlLink\" href=\"" +
            web::HTMLEncode(
                "addport.asp?TOP1=YES&SVRFNBR=" + web::URLEncode(request.QueryString("SVRFNBR")) +
                "&AppType=" + web::URLEncode(request.Item("AppType"))) +
            "\" onclick=\"return addServiceType()\">New Service Type</a></p>");
        return hr;
      },
      [](qx::IAccess& access) { return access.SaveProfiles(); });
}

// The editor page of one of the other kinds, called with the query value SVRFNBR.
template <com::HRESULT (qx::IAccess::*kEditor)(const std::string&),
          com::HRESULT (qx::IAccess::*kSaver)()>
void KindPage(web::PageContext& page, HostServices&) {
  EditorPage(
      page,
      [&](qx::IAccess& access) { return (access.*kEditor)(page.request().QueryString("SVRFNBR")); },
      [](qx::IAccess& access) { return (access.*kSaver)(); });
}

// The service list popup of the Windows-service editor.
void NTServicePage(web::PageContext& page, HostServices&) {
  WriteHead(page.response(), {});
  page.response().Write(
      "<table width=\"100%\" border=\"1\" bordercolorlight=\"#936F00\" "
      "bordercolordark=\"#FFFFFF\" cellspacing=\"0\" cellpadding=\"2\"><tr><td "
      "class=\"tablecolortitle\" align=\"center\"><font class=\"BoldFont\">Windows Services"
      "</font></td></tr>");
  auto access = page.server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
  Check(access->SearchNTService(page.request().QueryString("Server")));
  page.response().Write(
      "</table><p align=\"center\"><input type=\"button\" value=\"Close\" "
      "class=\"NormalFont\" onclick=\"window.close()\"></p>");
  WriteEnd(page.response());
}

// A service type added from the web and TCP-port editor, which it returns to.
void AddPortPage(web::PageContext& page, HostServices&) {
  const web::Request& request = page.request();
  if (WritesOnSave(request)) {
    WriteHead(page.response(), {kOptionsScript});
    auto access = page.server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(access->SaveConPort(request.Form("SVRFNBR")));
    WriteEnd(page.response());
    return;
  }
  FramedPage(page, {kOptionsScript}, [&](web::Server& server) {
    auto access = server.CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(access->AddConPort(request.QueryString("SVRFNBR")));
    Check(access->GetDefPortToJavascript("editport", "Number", "Service"));
  });
}

void ProfilesPage(web::PageContext& page, HostServices&) {
  FramedPage(page, {kOptionsScript}, [&](web::Server& server) {
    auto access = server.CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(access->GetProfiles());
  });
}

void DeleteProfilesPage(web::PageContext& page, HostServices&) {
  WriteHead(page.response(), {kOptionsScript});
  auto access = page.server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
  Check(access->DeleteProfiles(page.request().QueryString("SVRFNBR"),
                               page.request().QueryString("Name")));
  WriteEnd(page.response());
}

// The editor page of a profile's kind: by the built-in type's name (an edit link's
// TYPE, upper case) or number (a reload's ATYPE); every other type is a web page or a
// TCP port.
std::string EditorOf(std::string_view type_name, std::string_view type_number) {
  struct Kind {
    std::string_view name;
    int32_t number;
    std::string_view page;
  };
  static constexpr Kind kKinds[] = {
      {qx::kServiceSqlQuery, qx::kServiceTypeSqlQuery, "editsqlserver.asp"},
      {qx::kServiceEventLog, qx::kServiceTypeEventLog, "editnteventlog.asp"},
      {qx::kServiceWindowsService, qx::kServiceTypeWindowsService, "editntservice.asp"},
      {qx::kServiceCpu, qx::kServiceTypeCpu, "editcpu.asp"},
      {qx::kServiceMemory, qx::kServiceTypeMemory, "editmem.asp"},
      {qx::kServiceDisk, qx::kServiceTypeDisk, "editdisk.asp"},
  };
  std::string upper_name = qxweb::UpperAscii(std::string(type_name));
  std::string number = qxweb::TrimBlanks(type_number);
  for (const Kind& kind : kKinds) {
    if ((!upper_name.empty() && upper_name == qxweb::UpperAscii(std::string(kind.name))) ||
        (!number.empty() && number == std::to_string(kind.number))) {
      return std::string(kind.page);
    }
  }
  return "editprofiles.asp";
}

void MainEditPage(web::PageContext& page, HostServices&) {
  const web::Request& request = page.request();
  static constexpr std::string_view kKeys[] = {"AppType", "TYPE", "SVRFNBR", "ATYPE",
                                               "ServiceName"};
  std::string query;
  for (std::string_view key : kKeys) {
    std::string value = request.QueryString(key);
    if (!value.empty()) query += "&" + std::string(key) + "=" + web::URLEncode(value);
  }
  if (query.empty()) {
    auto access = page.server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
    Check(access->MainEdit());
    return;
  }
  page.response().Redirect(EditorOf(request.QueryString("TYPE"), request.QueryString("ATYPE")) +
                           "?TOP1=YES" + query);
}

const RouteRegistrar kRoutes[] = {
    Route{"/Profile/profiles.asp", ProfilesPage, kGet, WritesNever, kHtml},
    Route{"/Profile/delprofiles.asp", DeleteProfilesPage, kGet, WritesAlways, kHtml},
    Route{"/Profile/MainEdit.asp", MainEditPage, kGet, WritesNever, kHtml},
    Route{"/Profile/editprofiles.asp", EditProfilesPage, kGetPost, WritesOnSave, kHtml},
    Route{"/Profile/editnteventlog.asp",
          KindPage<&qx::IAccess::EditNTEventLog, &qx::IAccess::SaveNTEventLog>, kGetPost,
          WritesOnSave, kHtml},
    Route{"/Profile/editsqlserver.asp",
          KindPage<&qx::IAccess::EditSQLServer, &qx::IAccess::SaveSQLServer>, kGetPost,
          WritesOnSave, kHtml},
    Route{"/Profile/editntservice.asp",
          KindPage<&qx::IAccess::EditNTService, &qx::IAccess::SaveNTService>, kGetPost,
          WritesOnSave, kHtml},
    Route{"/Profile/editcpu.asp",
          KindPage<&qx::IAccess::EditCPUUtilization, &qx::IAccess::SaveCPUUtilization>, kGetPost,
          WritesOnSave, kHtml},
    Route{"/Profile/editmem.asp",
          KindPage<&qx::IAccess::EditMemUtilization, &qx::IAccess::SaveMemUtilization>, kGetPost,
          WritesOnSave, kHtml},
    Route{"/Profile/editdisk.asp",
          KindPage<&qx::IAccess::EditDiskUtilization, &qx::IAccess::SaveDiskUtilization>, kGetPost,
          WritesOnSave, kHtml},
    Route{"/Profile/ntservice.asp", NTServicePage, kGet, WritesNever, kHtml},
    Route{"/Profile/addport.asp", AddPortPage, kGetPost, WritesOnSave, kHtml},
};

}  // namespace
}  // namespace webhost
