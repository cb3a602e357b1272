// The Alert section's pages: the policy matrix of a profile, the recipients, the e-mail
// and ICQ assignments of a status, and the program, HTTP-request, Windows-message and
// SNMP-trap targets.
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

// Turns each request for an Alert page into calls on a qx::IAccess object created for that
// request, passing query or form values on as strings. Lists and forms appear in the frame through
// SectionPage or FramedPage, while savers and deletes go through BarePage. The four target kinds
// share their handlers and differ only in a TargetPages record: a route fixes the record as a
// template argument, and MethodPage finds it by the page value. The handlers keep no state between
// requests, so whatever a saver needs must come back in the post.
constexpr std::string_view kAlertsScript = "../js/alerts.js";

// An exact match on the query string, even for a post, so a form has to carry save=yes in its
// action URL and not in a hidden field.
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
  // The head is written before the call and the end after it, so that a failure text from the call
  // lands between them.
  WriteHead(page.response(), {kAlertsScript});
  auto access = page.server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
  Check(call(*access));
  WriteEnd(page.response());
}

// The key is spelled SVRFNBR here, while the other pages of the section read SVREFNBR. The Back
// link in MethodPage uses this spelling, so the two change together.
void AlertConfigPage(web::PageContext& page, HostServices&) {
  SectionPage(page, [&](qx::IAccess& access) {
    return access.GetAlertConfig(page.request().QueryString("SVRFNBR"));
  });
}

void RecipientsPage(web::PageContext& page, HostServices&) {
  SectionPage(page, [](qx::IAccess& access) { return access.GetEmailUserInfo(); });
}

// The key comes from the posted form when saving and from the query otherwise. It may be empty:
// the New recipient link in MethodPage sends REFNBR with no value.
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

// The target pages of one alert method: the list's methods by the `page` value, and
// the form, saver and delete of each.
struct TargetPages {
  // Compared without regard to case, and only by MethodPage; the form and delete routes name their
  // record directly.
  std::string_view page;
  com::HRESULT (qx::IAccess::*list)(const std::string&, const std::string&, const std::string&,
                                    const std::string&);
  // The arguments are all strings, so the compiler can't catch a swapped pair; TargetFormPage sets
  // their order.
  com::HRESULT (qx::IAccess::*form)(const std::string&, const std::string&, const std::string&,
                                    const std::string&, const std::string&, const std::string&,
                                    const std::string&);
  // The saver with the posted fields (the parameters only where the method has them).
  com::HRESULT (*save)(qx::IAccess&, const web::Request&);
  // Takes SVREFNBR before ALRFNBR, the reverse of the form and the savers.
  com::HRESULT (qx::IAccess::*remove)(const std::string&, const std::string&, const std::string&,
                                      const std::string&, const std::string&, const std::string&);
};

// Wraps an eight-string saver in a plain function. Member pointers with eight and with seven
// parameters have different types, so they could not share the one save field.
template <auto kSave>
com::HRESULT SaveWithParameters(qx::IAccess& a, const web::Request& r) {
  return (a.*kSave)(r.Form("ALRFNBR"), r.Form("SVREFNBR"), r.Form("hideProfile"),
                    r.Form("hideRadioName"), r.Form("Formfileloation"), r.Form("Formparam"),
                    r.Form("UrlTypeFrom"), r.Form("OldName"));
}

// The seven-string counterpart, in the same order but without Formparam.
template <auto kSave>
com::HRESULT SaveTarget(qx::IAccess& a, const web::Request& r) {
  return (a.*kSave)(r.Form("ALRFNBR"), r.Form("SVREFNBR"), r.Form("hideProfile"),
                    r.Form("hideRadioName"), r.Form("Formfileloation"), r.Form("UrlTypeFrom"),
                    r.Form("OldName"));
}

// These records need static storage because TargetForm and DeleteTarget take them as reference
// template arguments. A further kind needs a record, an entry in kTargetPages for its list, and
// its form and delete routes.
const TargetPages kProgramPages = {
    "program", &qx::IAccess::Getprogramalert, &qx::IAccess::EditProgramAlert,
    SaveWithParameters<&qx::IAccess::SaveProgramAlert>, &qx::IAccess::DelProgramAlert};
const TargetPages kHttpPages = {"HTTP", &qx::IAccess::GetHttpAlert, &qx::IAccess::EditHttpAlert,
                                SaveWithParameters<&qx::IAccess::SaveHttpAlert>,
                                &qx::IAccess::DelHttpAlert};
const TargetPages kWindowsMessagePages = {
    "NTMESSAGE", &qx::IAccess::GetNTMessageAlert, &qx::IAccess::EditNTMessaageAlert,
    SaveTarget<&qx::IAccess::SaveNTMessaageAlert>, &qx::IAccess::DelNTMessageAlert};
const TargetPages kSnmpTrapPages = {
    "SNMPTRAP", &qx::IAccess::GetSNMPTRAPAlert, &qx::IAccess::EditSNMPTRAPAlert,
    SaveTarget<&qx::IAccess::SaveSNMPTRAPAlert>, &qx::IAccess::DelSNMPTRAPAlert};
const TargetPages* const kTargetPages[] = {&kProgramPages, &kHttpPages, &kWindowsMessagePages,
                                           &kSnmpTrapPages};

// The method page of one cell of the matrix: the tab bar, then the e-mail or ICQ lists in
// their form, or the list of targets; with save=yes the posted e-mail or ICQ page's saver.
void MethodPage(web::PageContext& page, HostServices&) {
  const web::Request& request = page.request();
  // A post takes the whole cell from the form, page included, so this branch depends on the hidden
  // fields written further down.
  if (Saving(page)) {
    auto form = [&](const char* field) { return request.Form(field); };
    BarePage(page, [&](qx::IAccess& a) {
      // Any value other than ICQ, an empty one included, goes to the e-mail saver.
      if (qx::EqualsNoCase(form("page"), "ICQ")) {
        return a.SaveICQalert(form("SVREFNBR"), form("name"), form("radionname"), form("TOList"),
                              form("UrlType"), form("OldICQ"));
      }
      // The recipient lists and their Old values are not among the hidden fields of kCell, so the
      // rest of the form has to supply them.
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
    // Runs before the kind is looked at, so an unknown page value still gets this output and
    // nothing after it.
    Check(access->Mainalert());
    const std::string profile = request.QueryString("SVREFNBR");
    const std::string name = request.QueryString("name");
    const std::string status = request.QueryString("radionname");
    const std::string type = request.QueryString("UrlType");
    web::Response& out = page.response();
    // The placeholder for an empty status is for display only; the calls and the hidden field
    // below still get the empty string.
    const std::string heading =
        "<p align=\"center\" class=\"DefaultFont\">" + server.HTMLEncode(name) + " : " +
        server.HTMLEncode(status.empty() ? "(first status)" : status) + "</p>";
    // With page=ntmessage the third record matches, its list is written under the heading, and the
    // check after the loop ends the page. With page=email no record matches and the loop writes
    // nothing.
    for (const TargetPages* target : kTargetPages) {
      if (!qx::EqualsNoCase(kind, target->page)) continue;
      out.Write(heading);
      // The parentheses around the member access are required, because a call binds tighter than
      // the .* operator.
      Check(((*access).*(target->list))(profile, name, status, type));
    }
    if (!email && !icq) return;
    // Settles the spelling for the hidden field and the link: page=EMAIL is posted back as email.
    const std::string page_value = email ? "email" : "ICQ";
    // The form stays open across the component's lists, so that their inputs are posted with it;
    // the last write closes it.
    out.Write(
        "<form name=\"alertform\" method=\"post\" action=\"alert.asp?save=yes\" "
        "onsubmit=\"return SelectAssigned(this)\">" +
        server.CsrfField());
    // The field names must match those the save branch reads. The pointers refer to locals that
    // outlive the loop.
    const std::pair<const char*, const std::string*> kCell[] = {{"SVREFNBR", &profile},
                                                                {"name", &name},
                                                                {"radionname", &status},
                                                                {"UrlType", &type},
                                                                {"page", &page_value}};
    for (const auto& [field, value] : kCell)
      out.Write("<input type=\"hidden\" name=\"" + std::string(field) + "\" value=\"" +
                server.HTMLEncode(*value) + "\">");
    out.Write(heading);
    Check(email ? access->GetEmailalert(profile, name, status, type)
                : access->GetICQAlert(profile, name, status, type));
    // Each value is URL-encoded here and the finished address HTML-encoded when written: a name of
    // A&B becomes A%26B, while the separating ampersands become entities.
    const std::string new_recipient =
        "editEmailUsr.asp?TOP4=YES&REFNBR=&Page=" + server.URLEncode(page_value) +
        "&SVREFNBR=" + server.URLEncode(profile) + "&name=" + server.URLEncode(name) +
        "&radionname=" + server.URLEncode(status) + "&UrlType=" + server.URLEncode(type);
    // The Back link spells its ampersand as an entity already, so only the profile value is
    // encoded, not the whole address.
    out.Write(
        "<p align=\"center\"><input type=\"submit\" value=\"Save\" class=\"NormalFont\">"
        "&nbsp;&nbsp;<a class=\"UrlLink\" href=\"" +
        server.HTMLEncode(new_recipient) +
        "\">New recipient</a>&nbsp;&nbsp;<a class=\"UrlLink\" "
        "href=\"alertConfig.asp?TOP4=YES&amp;SVRFNBR=" +
        server.HTMLEncode(server.URLEncode(profile)) + "\">Back</a></p></form>");
  });
}

// A target's form, or with save=yes its saver.
void TargetFormPage(const TargetPages& target, web::PageContext& page) {
  const web::Request& request = page.request();
  if (Saving(page)) {
    BarePage(page, [&](qx::IAccess& a) { return target.save(a, request); });
    return;
  }
  SectionPage(page, [&](qx::IAccess& a) {
    auto q = [&](const char* key) { return request.QueryString(key); };
    // The query keys differ from the posted fields for the same values, such as Profile here and
    // hideProfile in the savers, so renaming one side doesn't cover the other.
    return (a.*(target.form))(q("ALRFNBR"), q("SVREFNBR"), q("filelocation"), q("Param"),
                              q("Profile"), q("Radioname"), q("UrlType"));
  });
}

void DeleteTargetPage(const TargetPages& target, web::PageContext& page) {
  const web::Request& request = page.request();
  BarePage(page, [&](qx::IAccess& a) {
    auto q = [&](const char* key) { return request.QueryString(key); };
    return (a.*(target.remove))(q("SVREFNBR"), q("ALRFNBR"), q("Profile"), q("Radioname"),
                                q("UrlType"), q("Name"));
  });
}

// A route's handler receives only the page and the host, so the record is fixed at compile time,
// which gives one function per target kind.
template <const TargetPages& kTarget>
void TargetForm(web::PageContext& page, HostServices&) {
  TargetFormPage(kTarget, page);
}

template <const TargetPages& kTarget>
void DeleteTarget(web::PageContext& page, HostServices&) {
  DeleteTargetPage(kTarget, page);
}

// The write rule of a route has to fit its handler: forms that save on save=yes use WritesOnSave
// and accept posts, deletes use WritesAlways, and pages that only show use WritesNever.
const RouteRegistrar kRoutes[] = {
    Route{"/Alerts/alertConfig.asp", AlertConfigPage, kGet, WritesNever, kHtml},
    Route{"/Alerts/alert.asp", MethodPage, kGetPost, WritesOnSave, kHtml},
    Route{"/Alerts/emailUser.asp", RecipientsPage, kGet, WritesNever, kHtml},
    Route{"/Alerts/editEmailUsr.asp", RecipientPage, kGetPost, WritesOnSave, kHtml},
    Route{"/Alerts/delEmailUsr.asp", DeleteRecipientPage, kGet, WritesAlways, kHtml},
    Route{"/Alerts/editprogramalert.asp", TargetForm<kProgramPages>, kGetPost, WritesOnSave, kHtml},
    Route{"/Alerts/edithttpalert.asp", TargetForm<kHttpPages>, kGetPost, WritesOnSave, kHtml},
    Route{"/Alerts/editNTMessageAlert.asp", TargetForm<kWindowsMessagePages>, kGetPost,
          WritesOnSave, kHtml},
    Route{"/Alerts/editSNMPTRAPAlert.asp", TargetForm<kSnmpTrapPages>, kGetPost, WritesOnSave,
          kHtml},
    Route{"/Alerts/delprogramalert.asp", DeleteTarget<kProgramPages>, kGet, WritesAlways, kHtml},
    Route{"/Alerts/delhttpalert.asp", DeleteTarget<kHttpPages>, kGet, WritesAlways, kHtml},
    Route{"/Alerts/deleteNTMessageAlert.asp", DeleteTarget<kWindowsMessagePages>, kGet,
          WritesAlways, kHtml},
    Route{"/Alerts/deleteSNMPTRAPAlert.asp", DeleteTarget<kSnmpTrapPages>, kGet, WritesAlways,
          kHtml},
};

}  // namespace
}  // namespace webhost
