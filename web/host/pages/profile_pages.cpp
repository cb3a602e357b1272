// The Profile section's pages: the profile list, its deletion link, and MainEdit.asp,
// which sends the browser to the editor of a profile's kind.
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
        return access.EditProfiles(request.QueryString("SVRFNBR"), request.QueryString("TYPE"));
      },
      [](qx::IAccess& access) { return access.SaveProfiles(); });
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
};

}  // namespace
}  // namespace webhost
