// Access: the Alert section's recipient pages: the list, the form for a new or an
// existing recipient (which can return to the e-mail or ICQ alert page that opened it),
// its saver and the delete.
#include <optional>
#include <string_view>

#include "common/codes.h"
#include "common/data/class_alert_recipient.h"
#include "web/common/access.h"
#include "web/common/alert_routines.h"
#include "web/common/data_object.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

// The page that Save and the delete return to, and that Cancel opens, unless an alert page opened
// the form. The address is relative, so the browser resolves it against the page being served.
constexpr char kRecipientList[] = "../Alerts/emailUser.asp?TOP4=YES";

// A recipient key as received.
int32_t RecipientKey(const std::string& text, const std::string& source) {
  // Callers pass Read and Delete the decimal text of the number returned here, not the text
  // received. That matters because Read also understands the word ALL, which the list page uses to
  // fetch every recipient.
  return WholeNumberOrMismatch(text, source, "REFNBR");
}

// The values of the alert page that opened the form.
struct AlertPageValues {
  // All five are kept as received text. The profile is turned into a number only in AlertPageLink,
  // so a form opened straight from the recipient list can leave them empty.
  std::string profile, name, page, status, type;
};

// Only the page value decides, in any letter case: "Email" and "ICQ" both count, an empty value
// does not. The form and the saver both ask this before calling AlertPageLink, so the profile
// number is needed only when there is an alert page to return to.
bool FromAlertPage(const AlertPageValues& v) {
  return qx::EqualsNoCase(v.page, "email") || qx::EqualsNoCase(v.page, "icq");
}

// The way back to the alert page, every value URL-encoded; the profile number must be a
// whole number.
std::string AlertPageLink(const AlertPageValues& v, const std::string& source) {
  return AlertPageAddress(WholeNumberOrMismatch(v.profile, source, "SVREFNBR"), v.name, v.page,
                          v.status, v.type);
}

// The explicit length 3 makes the zero byte part of the set. Built from the literal alone, the
// view would end before that byte and only carriage return and line feed would be found.
bool HasControlBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Whether a recipient of that key is stored: a page opened before another session
// deleted it still carries its key.
bool RecipientStored(qx::IClassAlertRecipient& recipients, int32_t key) {
  // An empty result means that the recipient is gone. The answer is taken before the recordset is
  // closed, and closing it here means that the caller's save or delete starts with no recordset
  // left open by this check.
  qx::RecordsetPtr row = recipients.Read(std::to_string(key));
  const bool stored = !row->IsEof();
  row->Close();
  return stored;
}

}  // namespace

// The page is collected in one string and written after the last row is read, so an error while
// reading leaves no half-written table behind. The cell, row and table closed at the very end are
// not opened in this method; AlertsTabBar starts the page, so change the two together.
com::HRESULT Access::GetEmailUserInfo() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    web::Server& server = Server();
    auto recipients = CreateDataObject<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
    qx::RecordsetPtr rows = recipients->Read("ALL");
    std::string html = AlertsTabBar("Recipient") +
                       "<form><div align=\"center\"><center><table width=\"600\" border=\"1\" "
                       "bordercolorlight=\"#936F00\" bordercolordark=\"#FFFFFF\" "
                       "cellspacing=\"0\" cellpadding=\"3\"><tr>"
                       "<td class=\"tablecolortitle\"></td><td class=\"tablecolortitle\"></td>";
    // The two empty heading cells before these five stand over the edit and delete icons. Each row
    // below therefore has to supply seven cells in the same order.
    for (std::string_view heading : {"Recipient Name", "Email Address", "ICQ", "Mobile", "Enabled"})
      html += "<td class=\"tablecolortitle\" align=\"center\"><b><font face=\"Arial\" size=\"2\">" +
              std::string(heading) + "</font></b></td>";
    html += "</tr>";
    // This helper inserts its content as ready markup, whereas the text helper below encodes the
    // value first. Stored values therefore go through text, and cell is called directly only for
    // icons and the fixed TRUE or FALSE.
    auto cell = [](const std::string& content) {
      return "<td class=\"tablecolorcontent\" align=\"center\">" + content + "</td>";
    };
    auto text = [&](const std::string& value) {
      return cell("<span class=\"DefaultFont\">&nbsp;" + server.HTMLEncode(value) + "</span>");
    };
    // Applied to address, ICQ and mobile only; a recipient with an empty name shows a blank cell
    // instead of the word NULL.
    auto or_null = [](std::string value) { return value.empty() ? std::string("NULL") : value; };
    for (; !rows->IsEof(); rows->MoveNext()) {
      const std::string key = TextOrEmpty(rows->Value("ARRFNBR"));
      const std::string name = TextOrEmpty(rows->Value("ARNAME"));
      // Two encodings for two layers: each value is URL-encoded here, and the whole address is
      // HTML-encoded when it goes into the attribute. A name such as A&B travels as A%26B, so its
      // ampersand cannot be taken for the start of another parameter.
      const std::string edit = "editEmailUsr.asp?TOP4=YES&REFNBR=" + server.URLEncode(key);
      // The delete is a plain link and not a posted form, so its request token has to travel in
      // the query string. The name goes along because DelEmailUserInfo writes it to the system
      // log.
      const std::string remove = "delEmailUsr.asp?REFNBR=" + server.URLEncode(key) +
                                 "&Name=" + server.URLEncode(name) + server.CsrfQuery();
      html += "<tr>" +
              cell("<a class=\"UrlLink\" href=\"" + server.HTMLEncode(edit) +
                   "\"><img src=\"../images/edit.gif\" width=\"27\" height=\"25\" "
                   "border=\"0\"></a>") +
              cell("<a class=\"UrlLink\" href=\"" + server.HTMLEncode(remove) +
                   "\" onclick=\"return warn()\"><img src=\"../images/Delete.gif\" width=\"27\" "
                   "height=\"25\" border=\"0\"></a>") +
              text(name) + text(or_null(TextOrEmpty(rows->Value("AREMAIL")))) +
              text(or_null(TextOrEmpty(rows->Value("ARICQ")))) +
              text(or_null(TextOrEmpty(rows->Value("ARMOBILE")))) +
              cell(std::string("<span class=\"DefaultFont\">") +
                   (TextOrEmpty(rows->Value("ARENABLE")) == "1" ? "TRUE" : "FALSE") + "</span>") +
              "</tr>";
    }
    rows->Close();
    // The New button sends REFNBR empty, and an empty key is what makes EditEmailUserInfo draw the
    // blank form.
    html +=
        "</table></center></div><p align=\"center\"><input type=\"button\" name=\"addemail\" "
        "value=\"New\" class=\"NormalFont\" "
        "onclick=\"window.location='editEmailUsr.asp?TOP4=YES&amp;REFNBR='\">&nbsp;&nbsp;</p>"
        "</form><div align='center'><center><p>&nbsp;</p> </td></tr></table>";
    Response().Write(html);
  });
}

// An empty key gives a blank form that remembers the alert page it came from; any other key loads
// the stored recipient. Both forms post back to the same script with save=yes, and the hidden
// REFNBR, present only for a stored recipient, tells the saver which case it has.
com::HRESULT Access::EditEmailUserInfo(const std::string& key) {
  return Run([&] {
    if (!GatePasses()) return;
    web::Server& server = Server();
    std::string html = AlertsTabBar("Recipient") +
                       "<form name=\"editEmailUsr\" method=\"post\" action=\"" +
                       server.HTMLEncode(script_name()) +
                       "?save=yes\" onsubmit=\"return isValidEmail()\">" + server.CsrfField() +
                       "<div align=\"center\"><center><table width=\"600\" border=\"1\" "
                       "bordercolorlight=\"#936F00\" bordercolordark=\"#FFFFFF\" cellspacing=\"0\" "
                       "cellpadding=\"2\">";
    // A locked field loses the focus as soon as it gets it, so it cannot be typed in. Unlike a
    // disabled field it is still posted, and SaveEmaiUserInfo needs the name it carries.
    auto input = [&](std::string_view field, const std::string& value, bool locked) {
      return "<input type=\"text\" name=\"" + std::string(field) +
             "\" class=\"NormalFont\" value=\"" + server.HTMLEncode(value) + "\"" +
             (locked ? " onfocus=\"blur()\"" : "") + ">";
    };
    // The field is spelled ARENBALE here and in SaveEmaiUserInfo, although the column is ARENABLE;
    // change both places together. With neither option marked, a browser preselects the first, so
    // a new recipient starts as TRUE.
    auto select = [](int enabled) {  // 1, 0, or -1 for neither marked
      return std::string("<select name=\"ARENBALE\" style=\"width:120px\" class=\"NormalFont\">") +
             "<option value=\"1\"" + (enabled == 1 ? " selected" : "") + ">TRUE</option>" +
             "<option value=\"0\"" + (enabled == 0 ? " selected" : "") + ">FALSE</option></select>";
    };
    auto rows = [&](const std::string& name, const std::string& email, const std::string& icq,
                    const std::string& mobile, int enabled, bool locked) {
      return SettingsRow("130", "Recipient Name", input("ARNAME", name, locked)) +
             SettingsRow("130", "Email Address", input("AREMAIL", email, false)) +
             SettingsRow("130", "ICQ", input("ARICQ", icq, false)) +
             SettingsRow("130", "Mobile", input("ARMOBILE", mobile, false)) +
             SettingsRow("130", "Enabled", select(enabled));
    };
    std::string back = kRecipientList;
    std::string hidden;
    if (!key.empty()) {
      const int32_t number = RecipientKey(key, source());
      auto recipients = CreateDataObject<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
      qx::RecordsetPtr row = recipients->Read(std::to_string(number));
      if (!row->IsEof()) {
        std::string enabled = TextOrEmpty(row->Value("ARENABLE"));
        html += rows(TextOrEmpty(row->Value("ARNAME")), TextOrEmpty(row->Value("AREMAIL")),
                     TextOrEmpty(row->Value("ARICQ")), TextOrEmpty(row->Value("ARMOBILE")),
                     enabled == "1"   ? 1
                     : enabled == "0" ? 0
                                      : -1,
                     true);
      }
      row->Close();
      // Rebuilt from the parsed number, so a change posts the same key that was read above.
      hidden = "<input type=\"hidden\" name=\"REFNBR\" value=\"" + std::to_string(number) + "\">";
    } else {
      // These arrive in the query string here, but SaveEmaiUserInfo reads the same five names from
      // the posted form. The hidden fields below carry them across. The alert page's own name is
      // posted as "name", apart from the recipient's ARNAME.
      const web::Request& request = Request();
      AlertPageValues from{request.QueryString("SVREFNBR"), request.QueryString("name"),
                           request.QueryString("Page"), request.QueryString("radionname"),
                           request.QueryString("UrlType")};
      html += rows("", "", "", "", -1, false);
      const std::pair<const char*, const std::string*> kHidden[] = {{"SVREFNBR", &from.profile},
                                                                    {"name", &from.name},
                                                                    {"Page", &from.page},
                                                                    {"radionname", &from.status},
                                                                    {"UrlType", &from.type}};
      for (const auto& [field, value] : kHidden)
        hidden += "<input type=\"hidden\" name=\"" + std::string(field) + "\" value=\"" +
                  server.HTMLEncode(*value) + "\">";
      if (FromAlertPage(from)) back = AlertPageLink(from, source());
    }
    // The Cancel address sits in a script string inside an HTML attribute. The browser undoes the
    // HTML layer first and the script layer second, so JSEncode must run before HTMLEncode; in the
    // other order a quote in the address could end the script string.
    html += "</table>" + hidden +
            "</center></div><table align=\"center\" width=\"602\" border=\"0\"><tr>"
            "<td align=\"right\" width=\"125\"><input type=\"submit\" value=\"Save\" "
            "class=\"NormalFont\"></td><td width=\"458\"><input type=\"button\" value=\"Cancel\" "
            "class=\"NormalFont\" onclick=\"" +
            server.HTMLEncode("window.location='" + web::JSEncode(back) + "'") +
            "\"></td></tr></table></form> <br></td></tr></table>";
    Response().Write(html);
  });
}

// All checks come before the first field is set on the data object. Each refusal writes its
// message and returns, so a refused save neither stores nor logs anything.
com::HRESULT Access::SaveEmaiUserInfo(const std::string& key) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const web::Request& request = Request();
    // From here on -1 stands for a new recipient: it skips the check for a stored row, goes to the
    // data object as the key and selects the "Add New" log text.
    const int32_t number = key.empty() ? -1 : RecipientKey(key, source());
    const std::string name = request.Form("ARNAME");
    const std::string email = request.Form("AREMAIL");
    const std::string icq = request.Form("ARICQ");
    const std::string mobile = request.Form("ARMOBILE");
    const int32_t enabled = WholeNumberOrMismatch(request.Form("ARENBALE"), source(), "ARENBALE");
    AlertPageValues from{request.Form("SVREFNBR"), request.Form("name"), request.Form("Page"),
                         request.Form("radionname"), request.Form("UrlType")};
    // Worked out before anything is stored, so a problem with the profile number shows up ahead of
    // the save and not after it.
    const std::string back = FromAlertPage(from) ? AlertPageLink(from, source()) : kRecipientList;
    // The alert pages join assigned names with ",", and the addresses reach mail headers.
    if (name.find(',') != std::string::npos) {
      // A name such as Ops,Team would read as two recipients in a joined list.
      Response().Write("Save failed: a recipient name cannot hold a comma.");
      return;
    }
    for (const std::string* field : {&name, &email, &icq, &mobile}) {
      if (HasControlBreak(*field)) {
        Response().Write("Save failed: a recipient field cannot hold a line break.");
        return;
      }
    }
    auto recipients = CreateDataObject<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
    // A change of a recipient that is gone would store nothing.
    if (number != -1 && !RecipientStored(*recipients, number)) {
      Response().Write("Save failed");
      return;
    }
    recipients->put_ARRFNBR(number);
    recipients->put_ARNAME(name);
    recipients->put_AREMAIL(email);
    recipients->put_ARICQ(icq);
    recipients->put_ARMOBILE(mobile);
    recipients->put_ARENABLE(enabled);
    if (recipients->Save() == 1) {
      // The system log is the audit trail: only what was stored is entered.
      AddSystemLog(GetLogTime(), SessionUser(),
                   (number == -1 ? "Add New AlertRecipient :" : "Modify AlertRecipient :") + name);
      Response().Redirect(back);
    } else {
      Response().Write("Save failed");
    }
  });
}

// Only the key selects the recipient; the name serves the log entry alone. A result of 1 from
// Delete is the one outcome that is logged, and any other result shows the failure text instead of
// returning to the list.
com::HRESULT Access::DelEmailUserInfo(const std::string& key, const std::string& name) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const int32_t number = RecipientKey(key, source());
    auto recipients = CreateDataObject<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
    // A recipient already gone is not deleted again: the list shows it gone, and the log
    // has its deletion once.
    if (!RecipientStored(*recipients, number)) {
      Response().Redirect(kRecipientList);
      return;
    }
    if (recipients->Delete(std::to_string(number)) == 1) {
      AddSystemLog(GetLogTime(), SessionUser(), "Delete Alert Recipient :" + name);
      Response().Redirect(kRecipientList);
    } else {
      Response().Write("Delete failed");
    }
  });
}

}  // namespace qxweb
