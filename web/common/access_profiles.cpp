// Access: the Profile section's list of monitoring profiles, the start of a new profile
// and the deletion of one.
#include "common/data/class_service.h"
#include "web/common/access.h"
#include "web/common/data_object.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

// Shared by both redirects of DeleteProfiles, so a finished deletion and one that found the
// profile already gone end on the same page.
constexpr char kProfileList[] = "../Profile/profiles.asp?TOP1=YES";

// A disabled checkbox that shows a flag of the list.
std::string FlagBox(bool on, std::string_view on_name, std::string_view off_name) {
  // The input's name changes with its state, on_name when ticked and off_name otherwise. Browsers
  // do not submit disabled inputs, so the box is for display only.
  return "<td align=\"center\" class=\"tablecolorcontent\"><input type=\"checkbox\" name=\"" +
         std::string(on ? on_name : off_name) + "\" value=\"ON\"" + (on ? " checked" : "") +
         " disabled></td>";
}

// Turns the SortName of the request into one of three fixed column names, so request text never
// reaches SetSort. "2" gives AppType and "3" gives Type; "1", an empty value or anything else
// gives Name.
std::string SortColumn(std::string_view sort_name) {
  if (sort_name == "2") return "AppType";
  if (sort_name == "3") return "Type";
  return "Name";
}

}  // namespace

// Builds the whole list as one string and writes it at the end: headings with sort links, then one
// row per profile with edit and delete links, then the New button. A refused gate writes nothing.
com::HRESULT Access::GetProfiles() {
  return Run([&] {
    if (!GatePasses()) return;
    web::Server& server = Server();
    std::string html = SystemTabBar("Profile");
    std::string sort_name = Request().QueryString("SortName");
    // The number put in the link must agree with SortColumn, which maps it back to a column. The
    // ampersand is already written as an entity because this text is not encoded again.
    auto sort_link = [](std::string_view number, std::string_view label) {
      return "<td align=\"center\" class=\"tablecolortitle\"><a class=\"URLBoldFont\" "
             "href=\"../Profile/profiles.asp?TOP1=YES&amp;SortName=" +
             std::string(number) + "\">" + std::string(label) + "</a></td>";
    };
    auto heading = [](std::string_view label) {
      return "<td align=\"center\" class=\"tablecolortitle\"><span class=\"BoldFont\">" +
             std::string(label) + "</span></td>";
    };
    html +=
        "<form name=\"ProfileForm\" method=\"post\"><div align=\"center\">"
        "<table border=\"1\" bordercolorlight=\"#936F00\" bordercolordark=\"#FFFFFF\" "
        "cellspacing=\"0\" cellpadding=\"3\" width=\"600\"><tr>"
        "<td class=\"tablecolortitle\"></td><td class=\"tablecolortitle\"></td>" +
        sort_link("1", "Profile") + sort_link("2", "App Type") + sort_link("3", "Service Type") +
        heading("URL") + heading("Polling Period(sec)") + heading("Timeout(sec)") +
        heading("Collect Data") + heading("Enabled") + "</tr>";
    auto profiles = CreateDataObject<qx::IClassService>(qx::kProgIdClassService);
    qx::RecordsetPtr rows = profiles->GetProfileRS();
    // The sort is set before the loop moves to the first row, so the rows are read in the sorted
    // order.
    rows->SetSort(SortColumn(sort_name) + " ASC");
    auto cell = [&](const std::string& text) {
      return "<td align=\"center\" class=\"tablecolorcontent\"><span class=\"DefaultFont\">&nbsp;" +
             server.HTMLEncode(text) + "</span></td>";
    };
    for (rows->MoveFirst(); !rows->IsEof(); rows->MoveNext()) {
      std::string number = TextOrEmpty(rows->Value("NUM"));
      std::string name = TextOrEmpty(rows->Value("Name"));
      std::string type = TextOrEmpty(rows->Value("Type"));
      std::string app_type = TextOrEmpty(rows->Value("AppType"));
      // Values are URL-encoded one by one here, and the finished address is HTML-encoded when it
      // enters the attribute. A name like "A&B" becomes "A%26B" in the first step, and the
      // separating "&" becomes "&amp;" in the second.
      std::string edit = "MainEdit.asp?TOP1=YES&AppType=" + server.URLEncode(app_type) +
                         "&TYPE=" + server.URLEncode(UpperAscii(type)) +
                         "&SVRFNBR=" + server.URLEncode(number);
      // Deletion is started by a plain link, with no form to hold a hidden field, so the request
      // token travels in the query string.
      std::string remove = "delprofiles.asp?SVRFNBR=" + server.URLEncode(number) +
                           "&Name=" + server.URLEncode(name) + server.CsrfQuery();
      html +=
          "<tr><td align=\"center\" class=\"tablecolorcontent\"><a class=\"UrlLink\" href=\"" +
          server.HTMLEncode(edit) +
          "\"><img src=\"../images/edit.gif\" width=\"27\" height=\"25\" border=\"0\"></a></td>"
          "<td align=\"center\" class=\"tablecolorcontent\"><a class=\"UrlLink\" href=\"" +
          server.HTMLEncode(remove) +
          "\" onclick='return WarnMessage(\"this profile\")'>"
          "<img src=\"../images/Delete.gif\" width=\"27\" height=\"25\" border=\"0\"></a></td>" +
          cell(name) + cell(app_type) + cell(type) + cell(TextOrEmpty(rows->Value("URL"))) +
          cell(TextOrEmpty(rows->Value("POLL"))) + cell(TextOrEmpty(rows->Value("TimeOut"))) +
          FlagBox(TextOrEmpty(rows->Value("CollectData")) == "1", "C1", "C2") +
          FlagBox(TextOrEmpty(rows->Value("Enable")) == "1", "C3", "C4") + "</tr>";
    }
    rows->Close();
    html +=
        "</table><p align=\"center\"><input type=\"button\" name=\"addTrue\" value=\"New\" "
        "class=\"NormalFont\" onclick=\"location.href='../Profile/MainEdit.asp'\"></p></div>"
        "</form><br></td></tr></table>";
    Response().Write(html);
  });
}

// Takes no account of a chosen type: it just sends the browser to the general profile editor
// without a profile number.
com::HRESULT Access::MainEdit() {
  return Run([&] { Response().Redirect("../Profile/editprofiles.asp?TOP1=YES"); });
}

// Deletes one profile and returns to the list. Each finished case leaves the lambda early, so the
// failure text at the end is reached when the number is not whole or when Delete does not return
// 1.
com::HRESULT Access::DeleteProfiles(const std::string& number, const std::string& name) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    // Only a whole number names one profile: the data layer reads "" and "ALL" as every
    // profile.
    std::optional<int32_t> key = WholeNumberOf(number);
    if (key) {
      auto profiles = CreateDataObject<qx::IClassService>(qx::kProgIdClassService);
      // The system log is the audit trail: it enters a profile's deletion once, and no
      // refused one. A profile already gone (a list shown before another session deleted
      // it) is not deleted again.
      qx::RecordsetPtr row = profiles->Read(std::to_string(*key));
      // The end-of-rows test has to be made before Close, as the recordset cannot be asked
      // afterwards.
      const bool stored = !row->IsEof();
      row->Close();
      if (!stored) {
        Response().Redirect(kProfileList);
        return;
      }
      // Only a result of 1 is logged and redirected, which keeps failed deletions out of the log.
      if (profiles->Delete(std::to_string(*key)) == 1) {
        AddSystemLog(GetLogTime(), SessionUser(), "Delete Service :" + name);
        Response().Redirect(kProfileList);
        return;
      }
    }
    Response().Write("Delete failed");
  });
}

}  // namespace qxweb
