// Access: the service-type pages of the Configure section: the table of every type with
// its enable flag, the list of user-defined types with their editor and delete, the
// popups of the well-known and built-in types, and the port lookup script.
#include <cctype>
#include <optional>
#include <string>

#include "common/data/service_type_classes.h"
#include "platform/log/log.h"
#include "web/common/access.h"
#include "web/common/data_object.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

// SavePortInfo uses this one text both when the data object refuses the save and when the number
// to change no longer has a type.
constexpr char kSaveFailed[] = "Save failed,Maybe the Service Type existed.";

// The table that the service-type pages share.
constexpr char kTypeTableOpen[] =
    "<table border=\"1\" bordercolorlight=\"#936F00\" bordercolordark=\"#FFFFFF\" "
    "cellspacing=\"0\" cellpadding=\"3\" width=\"600\">";

std::string HeadingCell(std::string_view heading) {
  return "<td align=\"center\" class=\"tablecolortitle\"><span class=\"BoldFont\">" +
         std::string(heading) + "</span></td>";
}

// The text goes in as it stands, so callers must HTML-encode stored values first; the fixed words
// TRUE and FALSE need no encoding.
std::string ContentCell(std::string_view encoded_text) {
  return "<td align=\"center\" class=\"tablecolorcontent\"><span class=\"DefaultFont\">" +
         std::string(encoded_text) + "</span></td>";
}

// The port a list shows: "NULL" for a type without one.
std::string PortText(const com::Variant& port) {
  // Null is tested first because the rest works on the text of the value. WholeNumberOf gives an
  // empty optional for text that is no whole number, and that does not equal 0, so such text is
  // shown unchanged: "0" becomes "NULL", while "443" stays "443".
  if (port.IsNull()) return "NULL";
  std::string text = port.ToText();
  return WholeNumberOf(text) == 0 ? "NULL" : text;
}

// The stored class letter and name of the type of that number; nullopt when there is none.
struct StoredType {
  // Holds copies, so it stays usable after the recordset is closed. DeletePortInfo tests the class
  // letter and SavePortInfo logs the name.
  std::string type_class;
  std::string name;
};
// The row is closed on both paths, found or not, before the caller goes on to Modify or Delete
// with the same data object.
std::optional<StoredType> StoredTypeOf(qx::IClassUserServiceType& types, int32_t number) {
  qx::RecordsetPtr row = types.Read(std::to_string(number));
  std::optional<StoredType> stored;
  if (!row->IsEof())
    stored = StoredType{row->Value("STCLASS").ToText(), row->Value("STSERV").ToText()};
  row->Close();
  return stored;
}

// Whether a posted checkbox field named by a type's number was ticked.
bool Ticked(const web::Request& request, int32_t number) {
  // A browser posts nothing for an unticked box, so a missing field and a blank one both count as
  // off. The test is for any text and not for one value, because the popups post "TRUE" and the
  // service-type table posts "ON".
  return !TrimBlanks(request.Form(std::to_string(number))).empty();
}

// What differs between the popups of the well-known and the built-in types.
template <class DataClass>
struct Popup {
  // PopupList and SavePopup take the same description, so the types whose flags are saved come
  // from the same list method as the types that were shown. A new popup needs its own constant and
  // a data class with the members that both templates use.
  const char* prog_id;
  qx::RecordsetPtr (DataClass::*list)();
  // The port cell: the stored text, or "NULL" for a built-in type without a port.
  bool port_null_when_zero;
  // The complete button as markup, written into the page without encoding.
  const char* save_button;
};

// With the port flag false, a stored port of 0 is shown as "0" here, while the built-in popup
// below shows "NULL" for it.
constexpr Popup<qx::IClassWellKnownServiceType> kWellKnownPopup = {
    qx::kProgIdClassWellKnownServiceType, &qx::IClassWellKnownServiceType::ReadWellKnown, false,
    "<input type=submit value=Save class='NormalFont' >"};
constexpr Popup<qx::IClassQXServiceType> kBuiltInPopup = {
    qx::kProgIdClassQXServiceType, &qx::IClassQXServiceType::ReadQX, true,
    "<input type=submit value=Save class='NormalFont'>"};

// The action is inserted as it stands, so the caller passes it already HTML-encoded. The result is
// the whole form as one string, which the caller writes only after every row was read.
template <class DataClass>
std::string PopupList(const Popup<DataClass>& popup, web::Server& server,
                      const std::string& action) {
  auto types = CreateDataObject<DataClass>(popup.prog_id);
  // The list method is a member pointer held in the description; applying it takes the raw pointer
  // from get(). The data object stays alive in its local variable while the rows are read.
  qx::RecordsetPtr rows = (types.get()->*popup.list)();
  auto heading = [](std::string_view text) {
    return "<td width=\"50%\" nowrap align=\"center\"><font face=\"Arial\" size=\"2\" "
           "color=\"#FF0000\">" +
           std::string(text) + "</font></td>";
  };
  std::string html = "<form name=\"editport\" method=\"post\" action=\"" + action + "\">" +
                     server.CsrfField() +
                     "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"30%\" "
                     "bordercolorlight=\"#936f00\" bordercolordark=\"#ffffff\"><tr>" +
                     heading("Service Type") + heading("Port") + heading("Enabled") + "</tr>";
  auto cell = [](std::string_view align, std::string_view content) {
    return "<td" + std::string(align) + "><font face=\"Arial\" size=\"2\">" + std::string(content) +
           "</font></td>";
  };
  for (; !rows->IsEof(); rows->MoveNext()) {
    com::Variant port = rows->Value("STPORT");
    std::string port_text = popup.port_null_when_zero ? PortText(port) : port.ToText();
    // The box is named by the type's number alone, for example "7". SavePopup rebuilds that name
    // from the same STRFNBR column through Ticked, so both sides must keep to the plain decimal
    // form.
    html += "<tr>" + cell("", server.HTMLEncode(rows->Value("STSERV").ToText())) +
            cell(" align=\"center\"", server.HTMLEncode(port_text)) +
            cell(" align=\"center\"",
                 "<input type=\"checkbox\" name=\"" +
                     std::to_string(rows->Value("STRFNBR").ToLong()) + "\" value=\"TRUE\"" +
                     (rows->Value("STENABLE").ToLong() == 1 ? " checked" : "") + ">") +
            "</tr>";
  }
  rows->Close();
  html += "</table><table border=\"0\" align=\"center\" width=\"602\"><tr><td>" +
          std::string(popup.save_button) + "</td></tr></table></form>";
  return html;
}

// Stores the popup's flags; true when every listed type was stored.
template <class DataClass>
bool SavePopup(const Popup<DataClass>& popup, const web::Request& request) {
  // Walks the stored list and not the posted fields, because an unticked box is not posted at all.
  // With types 3 and 7 listed and only field "3" posted, type 3 is set to 1 and type 7 to 0. With
  // no type listed, the result stays 0 and the answer is false.
  auto types = CreateDataObject<DataClass>(popup.prog_id);
  qx::RecordsetPtr rows = (types.get()->*popup.list)();
  int32_t result = 0;
  for (; !rows->IsEof(); rows->MoveNext()) {
    int32_t number = rows->Value("STRFNBR").ToLong();
    // This Modify takes no argument, so the number set here is what tells it which type to change.
    // Both values have to be set anew for each row before the call.
    types->put_STRFNBR(number);
    types->put_STENABLE(Ticked(request, number) ? 1 : 0);
    result = types->Modify();
  }
  rows->Close();
  return result == 1;
}

// The rows of the service-type table, one per type of `rows`. An error ends the rows
// quietly: those made so far stand and the page goes on.
std::string PortTableRows(ado::Recordset* rows, web::Server& server) {
  // Declared outside the try block so that the finished rows survive an error.
  std::string html;
  // MoveFirst is inside the block too: ADO raises an error when it is called on an empty
  // recordset, and such an error then gives an empty table body and not a failed page.
  try {
    for (rows->MoveFirst(); !rows->IsEof(); rows->MoveNext()) {
      std::string port = rows->Value("Port").ToText();
      // Each row is put together in its own string and appended only when complete. If reading a
      // column fails halfway, the table ends after the previous row and holds no broken one.
      std::string row = "<tr>" + ContentCell(server.HTMLEncode(rows->Value("AppType").ToText())) +
                        ContentCell(server.HTMLEncode(rows->Value("Type").ToText())) +
                        ContentCell(server.HTMLEncode(port == "0" ? "NULL" : port)) +
                        "<td align=\"center\"><input type=\"checkbox\" name=\"" +
                        server.HTMLEncode(rows->Value("STRFNBR").ToText()) + "\" value=\"ON\"" +
                        (rows->Value("Enable").ToText() == "1" ? " checked" : "") + "></td></tr>";
      html += row;
    }
  } catch (const std::exception& e) {
    qxlog::Error(std::string("service-type table ends early: ") + e.what());
  }
  return html;
}

// Sent as the whole answer to a popup's save: the popup has no page to go on to, so it closes
// itself.
constexpr char kClosePopupScript[] =
    "<script language='javascript'><!--\r\njavascript:window.close();\r\n//-->\r\n"
    "</script>\r\n";

}  // namespace

// The page goes out in three parts: the opening, the rows, the closing. PortTableRows catches its
// own errors, so the table is still closed and the Save button still appears when the rows end
// early. The form's address carries MODIFYENABLE=YES, which is how SavePortInfo knows that the
// whole table was posted.
com::HRESULT Access::GetPort(com::Variant* /*not_delete_code*/) {
  return Run([&] {
    if (!GatePasses()) return;
    Response().Write(OptionsTabBar("PORT"));
    Response().Write(
        "<form method=\"post\" action=\"../Options/editPort.asp?save=yes&amp;MODIFYENABLE=YES\">" +
        Server().CsrfField() + "<div align=\"center\">" + kTypeTableOpen + "<tr>" +
        HeadingCell("App Type") + HeadingCell("Service Type") + HeadingCell("Port") +
        HeadingCell("Enabled") + "</tr>");
    auto types = CreateDataObject<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
    qx::RecordsetPtr rows = types->GetPort();
    Response().Write(PortTableRows(rows.get(), Server()));
    rows->Close();
    Response().Write(
        "</table><p align=\"center\"><input type=\"submit\" name=\"add3\" value=\"Save\">"
        "&nbsp;&nbsp;<input type=\"button\" name=\"add1\" value=\"User-defined Services\" "
        "class=\"NormalFont\" onclick=\"location.href='UserPort.asp?TOP5=YES'\"></p>"
        "</div></form>"
        // The popups and the sort-order page have no tab of their own.
        "<p align=\"center\" class=\"NormalFont\">"
        "<a class=\"UrlLink\" href=\"wellknownport.asp\" onclick=\"window.open(this.href,"
        "'servicetypes','width=460,height=600,scrollbars=yes,resizable=yes');return false\">"
        "Well-known Service Types</a>&nbsp;|&nbsp;"
        "<a class=\"UrlLink\" href=\"builtinport.asp\" onclick=\"window.open(this.href,"
        "'servicetypes','width=460,height=600,scrollbars=yes,resizable=yes');return false\">"
        "Built-in Service Types</a>&nbsp;|&nbsp;"
        "<a class=\"UrlLink\" href=\"monitor.asp?TOP5=YES\">Monitor Sort Order</a></p>"
        " <div align=center><p>&nbsp;</p></div></td></tr></table>");
  });
}

// Writes the rows alone, with no table around them. The recordset belongs to the caller: it is
// moved through but not closed here.
com::HRESULT Access::WriteGetPort(ado::Recordset* rows) {
  return Run([&] { Response().Write(PortTableRows(rows, Server())); });
}

// The argument may be a null pointer, which means no notice. The notice appears only for the exact
// text YES after trimming, the value DeletePortInfo puts into NotDel when the data object answers
// 0.
com::HRESULT Access::GetUserPort(com::Variant* not_delete_code) {
  return Run([&] {
    if (!GatePasses()) return;
    std::string html = OptionsTabBar("PORT");
    if (not_delete_code && TrimBlanks(not_delete_code->ToText()) == "YES") {
      html +=
          "<p align=center><font face=arial color=#FF0000 size=2>The Port is being used,Please "
          "delete the profiles first</font></p>";
    }
    html += "<form><div align=\"center\">" + std::string(kTypeTableOpen) +
            "<tr><td class=\"tablecolortitle\"></td><td class=\"tablecolortitle\"></td>" +
            HeadingCell("Service Type") + HeadingCell("Port") + HeadingCell("Enabled") + "</tr>";
    auto types = CreateDataObject<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
    qx::RecordsetPtr rows = types->ReadUserST();
    web::Server& server = Server();
    for (; !rows->IsEof(); rows->MoveNext()) {
      std::string number = std::to_string(rows->Value("STRFNBR").ToLong());
      std::string port = PortText(rows->Value("STPORT"));
      std::string name = rows->Value("STSERV").ToText();
      // A null flag becomes an empty string and not "0". The list shows FALSE for both, but the
      // edit link keeps them apart, and EditPortInfo draws the Enabled row only for "1" or "0".
      com::Variant enable = rows->Value("STENABLE");
      std::string enabled = enable.IsNull() ? "" : std::to_string(enable.ToLong());
      // The link carries the current values because EditPortInfo fills its form from them and does
      // not read the type again. Each is URL-encoded by itself, and the whole link is HTML-encoded
      // when it is placed in the attribute.
      std::string edit = "editport.asp?TOP5=YES&STRFNBR=" + server.URLEncode(number) +
                         "&NumberUrl=" + server.URLEncode(port) +
                         "&ServiceTypeUrl=" + server.URLEncode(name) +
                         "&EnabledUrl=" + server.URLEncode(enabled);
      std::string remove = "delport.asp?STRFNBR=" + server.URLEncode(number) +
                           "&Name=" + server.URLEncode(name) + server.CsrfQuery();
      html +=
          "<tr><td align=\"center\"><a class=\"UrlLink\" href=\"" + server.HTMLEncode(edit) +
          "\"><img src=\"../images/edit.gif\" width=\"27\" height=\"25\" border=\"0\"></a>"
          "</td><td align=\"center\"><a class=\"UrlLink\" href=\"" +
          server.HTMLEncode(remove) +
          "\" onclick='return WarnMessage(\"this Service Type\")'>"
          "<img src=\"../images/Delete.gif\" width=\"27\" height=\"25\" border=\"0\"></a></td>" +
          ContentCell(server.HTMLEncode(name)) + ContentCell(server.HTMLEncode(port)) +
          ContentCell(enabled == "1" ? "TRUE" : "FALSE") + "</tr>";
    }
    rows->Close();
    // The New button sends no STRFNBR, so the editor opens with an empty number and offers an
    // empty form.
    html +=
        "</table><p align=\"center\"><input type=\"button\" name=\"add1\" value=\"New\" "
        "class=\"NormalFont\" onclick=\"location.href='editport.asp?TOP5=YES&amp;url='\">"
        "&nbsp;&nbsp;<input type=\"button\" value=\"Cancel\" class=\"NormalFont\" "
        "onclick=\"location.href='Port.asp?TOP5=YES'\"></p></div></form>"
        " <div align=center><p>&nbsp;</p></div></td></tr></table>";
    Response().Write(html);
  });
}

// An empty number means a new type; otherwise the arguments are shown as the current values. No
// data object is used here, so what the form shows is what the link brought.
com::HRESULT Access::EditPortInfo(const std::string& number, const std::string& port,
                                  const std::string& name, const std::string& enabled) {
  return Run([&] {
    if (!GatePasses()) return;
    web::Server& server = Server();
    const std::string modify_enable = Request().QueryString("MODIFYENABLE");
    const bool edit = !number.empty();
    // Takes the focus away as soon as the field gets it, so the text cannot be edited, yet the
    // field is still posted.
    constexpr char kFixed[] = " onfocus=\"this.blur()\"";
    auto row = [](std::string_view label, std::string_view input) {
      return "<tr><td align=\"right\" width=\"130\" class=\"tablecolortitle\">"
             "<span class=\"BoldFont\">" +
             std::string(label) + "</span></td><td width=\"470\" class=\"tablecolorcontent\">" +
             std::string(input) + "</td></tr>";
    };
    auto text_input = [&](std::string_view input_name, std::string_view value, bool fixed) {
      return "<input type=\"text\" name=\"" + std::string(input_name) + "\" value=\"" +
             server.HTMLEncode(value) + "\" class=\"NormalFont\"" + (fixed ? kFixed : "") + ">";
    };
    std::string html = OptionsTabBar("PORT") + "<form name=\"editport\" method=\"post\" action=\"" +
                       server.HTMLEncode(script_name()) +
                       "?save=yes\" onsubmit=\"return IsPort()\">" + server.CsrfField() +
                       "<div align='center'><table width=\"600\" border=\"1\" "
                       "bordercolorlight=\"#936F00\" bordercolordark=\"#FFFFFF\" "
                       "cellspacing=\"0\" cellpadding=\"2\">";
    if (edit) {
      // The port is locked only when the page was opened with MODIFYENABLE=YES. The name is locked
      // for every existing type, in line with SavePortInfo, which keeps the stored name on a
      // change.
      html += row("Port Number", text_input("Number", port, modify_enable == "YES"));
      html += row("Service Type", text_input("Service", name, true));
      if (enabled == "1" || enabled == "0") {
        html += row("Enabled", std::string("<input type=\"checkbox\" name=\"Enabled\" "
                                           "value=\"TRUE\"") +
                                   (enabled == "1" ? " checked" : "") + ">");
      }
      html += "<input type=\"hidden\" name=\"STRFNBR\" value=\"" + server.HTMLEncode(number) +
              "\"><input type=\"hidden\" name=\"MODIFYENABLE\" value=\"" +
              server.HTMLEncode(modify_enable) + "\">";
    } else {
      html += row("Port Number", text_input("Number", "", false));
      html += row("Service Type", text_input("Service", "", false));
      html += row("Enabled", "<input type=\"checkbox\" name=\"Enabled\" value=\"TRUE\" checked>");
      // The empty number is posted on purpose: SavePortInfo takes an empty STRFNBR as the request
      // to add a type.
      html += "<input type=\"hidden\" name=\"STRFNBR\" value=\"\">";
    }
    // Cancel goes to the full table only for an edit opened with MODIFYENABLE=YES; a new type and
    // an ordinary edit return to the user-defined list.
    std::string cancel =
        edit && modify_enable == "YES" ? "Port.asp?TOP5=YES" : "UserPort.asp?TOP5=YES";
    html +=
        "</table><table border=\"0\" align=\"center\" width=\"602\"><tr><td align=\"center\">"
        "<input type=\"submit\" value=\"Save\" class=\"NormalFont\">&nbsp;&nbsp;"
        "<input type=\"button\" value=\"Cancel\" class=\"NormalFont\" "
        "onclick=\"location.href='" +
        cancel + "'\"></td></tr></table></div></form> <br></td></tr></table>";
    Response().Write(html);
  });
}

// Serves two forms: the editor, which adds or changes one type, and the service-type table, which
// sets only enable flags. Both paths leave their outcome in result, and the shared end turns it
// into a message or a redirect.
com::HRESULT Access::SavePortInfo() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    // Read from the query string, where the table's form puts it. The editor posts to its script
    // with save=yes alone, so its saves take the one-type path.
    const bool table = Request().QueryString("MODIFYENABLE") == "YES";
    auto types = CreateDataObject<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
    // Starting at 0 makes a save that reaches neither Add nor Modify, such as a table without
    // types, end in the failure message.
    int32_t result = 0;
    // The system-log entry of a one-type save; the table's flags write none.
    std::string event;
    if (!table) {
      const std::string key = TrimBlanks(Request().Form("STRFNBR"));
      // Port and flag are set before the branch because an addition and a change both need them.
      // The name is set only for an addition. An unticked Enabled box is not posted, so it gives
      // 0.
      types->put_STPORT(Request().Form("Number"));
      types->put_STENABLE(Request().Form("Enabled") == "TRUE" ? 1 : 0);
      if (key.empty()) {
        const std::string name = Request().Form("Service");
        if (RefuseInvalidName(Response(), name)) return;
        types->put_STSERV(name);
        result = types->Add();
        event = "Add New ServiceType :" + name;
      } else {
        const int32_t number = WholeNumberOrMismatch(key, source(), "STRFNBR");
        // The name of a type never changes, whatever is posted: the change keeps and logs
        // the stored one. A number without a type changes nothing.
        std::optional<StoredType> stored = StoredTypeOf(*types, number);
        if (!stored) {
          Response().Write(kSaveFailed);
          return;
        }
        result = types->Modify(std::to_string(number));
        event = "Modify ServiceType :" + stored->name;
      }
    } else {
      // Only the types the table lists: a type it does not show (such as the disk type)
      // keeps its flag.
      qx::RecordsetPtr rows = types->GetPort();
      // The numbers are collected and the recordset is closed before the first Modify, so no type
      // is changed while the list is still being walked.
      std::vector<int32_t> numbers;
      for (rows->MoveFirst(); !rows->IsEof(); rows->MoveNext()) {
        // A row whose number is not a whole number is passed over, because there would be no key
        // to change it by.
        std::optional<int32_t> number = WholeNumberOf(rows->Value("STRFNBR").ToText());
        if (number) numbers.push_back(*number);
      }
      rows->Close();
      for (int32_t number : numbers) {
        // Every listed type is written, ticked or not, since a missing field is the only sign that
        // a box was cleared. A table listing 3 and 7 with only "3" posted stores 1 for type 3 and
        // 0 for type 7.
        types->put_STENABLE(Ticked(Request(), number) ? 1 : 0);
        result = types->Modify(std::to_string(number));
      }
    }
    if (result != 1) {
      Response().Write(kSaveFailed);
      return;
    }
    // The system log is the audit trail: a refused save (a name already taken) is no
    // addition or change.
    if (!event.empty()) AddSystemLog(GetLogTime(), SessionUser(), event);
    // Each form returns to the list it belongs to. Reaching this line means that result was 1, so
    // the reloaded page follows a stored change.
    Response().Redirect(table ? "../Options/Port.asp?TOP5=YES"
                              : "../Options/UserPort.asp?TOP5=YES");
  });
}

// The number alone selects the type, and its stored class letter decides whether it may go. The
// name is used only for the log entry.
com::HRESULT Access::DeletePortInfo(const std::string& number, const std::string& name) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const int32_t key = WholeNumberOrMismatch(number, source(), "STRFNBR");
    auto types = CreateDataObject<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
    // Only user-defined types are deleted: any other number deletes and logs nothing.
    std::optional<StoredType> stored = StoredTypeOf(*types, key);
    // The test for a missing type must come first, because the class letter can be read only when
    // there is one. Both cases simply show the user-defined list again.
    if (!stored || stored->type_class != "U") {
      Response().Redirect("../Options/UserPort.asp?TOP5=YES");
      return;
    }
    // Three outcomes: 1 is a deletion and is logged; 0 returns to the list with NotDel=YES, which
    // makes GetUserPort explain that the port is in use; any other value is reported as a failure.
    int32_t result = types->Delete(std::to_string(key));
    if (result == 1) {
      AddSystemLog(GetLogTime(), SessionUser(), "Delete ServiceType :" + name);
      Response().Redirect("../Options/UserPort.asp?TOP5=YES");
    } else if (result == 0) {
      Response().Redirect("../Options/UserPort.asp?NotDel=YES&TOP5=YES");
    } else {
      Response().Write("Delete failed");
    }
  });
}

// The popup posts back to its own script with save=yes. The script name is encoded here because
// PopupList puts the action into the page unchanged.
com::HRESULT Access::GetWellKnowPort() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    Response().Write(
        PopupList(kWellKnownPopup, Server(), Server().HTMLEncode(script_name()) + "?save=yes"));
  });
}

com::HRESULT Access::SaveWellKnowPort() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    // The window closes only after its flags were stored, so a failure can be read.
    Response().Write(SavePopup(kWellKnownPopup, Request()) ? kClosePopupScript : "Save failed");
  });
}

// Differs from the well-known popup only in the description it passes, so a change to the layout
// belongs in PopupList and reaches both windows.
com::HRESULT Access::GetQXPort() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    Response().Write(
        PopupList(kBuiltInPopup, Server(), Server().HTMLEncode(script_name()) + "?save=yes"));
  });
}

// Answers with the closing script or a short message and not with a redirect, because the page
// lives in a window of its own.
com::HRESULT Access::SaveQXPort() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    Response().Write(SavePopup(kBuiltInPopup, Request()) ? kClosePopupScript : "Save failed");
  });
}

// Writes a script function, searchPort, that fills the service field from the port typed into the
// number field. The three arguments go into the script as bare names, so each must be a valid
// script identifier for the page's form and fields.
com::HRESULT Access::GetDefPortToJavascript(const std::string& form_name,
                                            const std::string& number_field,
                                            const std::string& service_field) {
  return Run([&] {
    auto types =
        CreateDataObject<qx::IClassWellKnownServiceType>(qx::kProgIdClassWellKnownServiceType);
    qx::RecordsetPtr rows = types->ReadWellKnown();
    const std::string service = "document." + form_name + "." + service_field;
    std::string script =
        "<SCRIPT LANGUAGE=\"JAVASCRIPT\">\r\n<!-- \r\nfunction  searchPort() \r\n{\r\n"
        "var PortNum;\r\nPortNum=document." +
        form_name + "." + number_field + ".value;\r\nswitch(PortNum)\r\n{\r\n";
    // Each row becomes one case. Port 80 with the name http gives a case '80' that sets the field
    // to HTTP. The labels are quoted because a script switch compares strictly and a field's value
    // is text. Should two types share a port, the first one listed wins, since its break ends the
    // switch.
    for (; !rows->IsEof(); rows->MoveNext()) {
      // Upper case first: escaping afterwards keeps every quote and line break escaped.
      script += "case '" + web::JSEncode(UpperAscii(rows->Value("STPORT").ToText())) + "': \r\n" +
                service + ".value='" + web::JSEncode(UpperAscii(rows->Value("STSERV").ToText())) +
                "';\r\nbreak;\r\n";
    }
    rows->Close();
    // A port that matches no case clears the service field, so a name found for an earlier port
    // does not stay behind.
    script += "default:" + service + ".value='';\r\n}\r\n}\r\n//-->\r\n</SCRIPT>\r\n";
    Response().Write(script);
  });
}

}  // namespace qxweb
