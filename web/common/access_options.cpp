// Access: the settings pages of the Configure section: the monitor sort order of the
// signed-in user, the SMTP server of alert mail and the console's setup file.
#include <cerrno>
#include <cstring>

#include "common/codes.h"
#include "common/data/class_email_server.h"
#include "common/data/class_user.h"
#include "common/setup_file.h"
#include "platform/log/log.h"
#include "web/common/access.h"
#include "web/common/data_object.h"
#include "web/common/setup_values.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

// The one answer of the sort-order and SMTP saves for any result other than 1. The page doesn't
// say why; a refusal's reason goes to the log.
constexpr char kSaveFailed[] = "Save failed";

// The settings table of the sort-order and SMTP pages.
constexpr char kSettingsTableOpen[] =
    "<table align=\"center\" border=\"1\" width=\"600\" cellpadding=\"2\" "
    "bordercolorlight=\"#936F00\" bordercolordark=\"#FFFFFF\">";

// The Save button below a settings form, in a cell aligned as given.
std::string SaveButtonTable(std::string_view align) {
  // The width of 602 sets this table about level with the 600 wide settings table above it. The
  // button must be placed inside the form, so callers add this before the closing form tag.
  return "<table align=\"center\" width=\"602\"><tr><td align=\"" + std::string(align) +
         "\" width=\"130\"><input type=\"submit\" value=\"Save\" class=\"NormalFont\"></td>"
         "<td width=\"458\"></td></tr></table>";
}

// Both pages with a row key post it in the hidden field REFNBR, so the field name is fixed here
// and callers pass only the posted text and their source.
int32_t RowKey(const std::string& posted, const std::string& source) {
  return WholeNumberOrMismatch(posted, source, "REFNBR");
}

bool HasLineBreak(std::string_view text) {
  // The explicit length 3 is needed: built from the bare literal, the view would end at the zero
  // byte and search for CR and LF only. An empty text has no break.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string SetupPath() { return qx::SetupFilePath(GetXMLPath()); }

// The whole setup file; "" (and a system-log entry) when it cannot be read.
std::string ReadSetupText() {
  // A missing optional means the read failed, which differs from a file that is empty. Callers get
  // "" for both, but only the failure is logged.
  std::optional<std::string> text = qx::ReadSetupFile(SetupPath());
  if (!text) {
    AddSystemLog(GetLogTime(), "Administrator", "Quolvanix file access deny in ReadQuolvanixSetup");
    return "";
  }
  return *text;
}

// Whether the flag `key` is on as the console runs with it: by the setup file's value, or
// by the key's default where the file gives none (no file, an unreadable one, no line
// for the key), so that a save of the page changes only what the user changed.
bool ReadQuolvanixSetupFlag(qx::SetupKey key) {
  // The file is read afresh on each call, so a page that asks for two flags reads it twice, and
  // logs twice if it can't be read.
  std::optional<std::string> value = qx::FindSetupValue(ReadSetupText(), qx::kSetupKeys[key]);
  // A value found in the file wins even when it turns the flag off; the default counts only when
  // no value is found.
  return qx::IsSetupFlagOn(value ? *value : qx::SetupDefault(key, GetXMLPath()));
}

}  // namespace

// Shows the sort order held in the signed-in user's row. The form posts back to the same script
// with save=yes and carries the row's key in REFNBR, which SaveMonitorInfo compares with the
// user's own row before it saves.
com::HRESULT Access::GetMonitorInfo() {
  return Run([&] {
    if (!GatePasses()) return;
    auto users = CreateDataObject<qx::IClassUser>(qx::kProgIdClassUser);
    qx::RecordsetPtr row = users->Read(SessionUser());
    const int32_t key = row->Value("URRFNBR").ToLong();
    const std::string order = row->Value("USSORTORD").ToText();
    std::string html =
        OptionsTabBar("Monitor") + "<form name=\"monitor\" method=\"post\" action=\"" +
        Server().HTMLEncode(script_name()) + "?save=yes\" onSubmit=\"return datacheck()\">" +
        Server().CsrfField() + kSettingsTableOpen +
        "<input type=\"hidden\" name=\"REFNBR\" value=\"" + std::to_string(key) + "\">";
    std::string select = "<select name=\"USSORTORD\" style=\"width:120px\" class=\"NormalFont\">";
    // The comparison ignores case, so a stored "name" selects Name. If the stored order matches
    // none of the three, no option is marked and a browser shows the first, Type.
    for (std::string_view option : {"Type", "Name", "URL"}) {
      select += "<option value=\"" + std::string(option) + "\"" +
                (qx::EqualsNoCase(option, order) ? " selected" : "") + ">" + std::string(option) +
                "</option>";
    }
    select += "</select>";
    // The last closing cell, row and table tags have no opening tag in this method; they belong to
    // the frame that OptionsTabBar begins.
    html += SettingsRow("130", "Sort Order", select) + "</table>" + SaveButtonTable("right") +
            "</form><br></td></tr></table>";
    Response().Write(html);
    row->Close();
  });
}

com::HRESULT Access::SaveMonitorInfo() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const std::string order = Request().Form("USSORTORD");
    const int32_t key = RowKey(Request().Form("REFNBR"), source());
    auto users = CreateDataObject<qx::IClassUser>(qx::kProgIdClassUser);
    // Only the signed-in user's own row: another key would change another account.
    qx::RecordsetPtr own = users->Read(SessionUser());
    // The end-of-rows test must come first, since a user without a row has no key to read. With an
    // own key of 5 and a posted key of 7, own_row is false and nothing is saved.
    bool own_row = !own->IsEof() && own->Value("URRFNBR").ToLong() == key;
    own->Close();
    // Starting at 0 sends a refused key down the same path as a save that failed, because only 1
    // counts as success below.
    int32_t result = 0;
    if (own_row) {
      // The key set here picks the row and must be set before Save, together with the new order.
      users->put_URRFNBR(key);
      users->put_USSORTORD(order);
      result = users->Save();
    } else {
      qxlog::Warning("sort order not saved: row " + std::to_string(key) +
                     " is not the account of " + SessionUser());
    }
    if (result == 1) {
      // The system log is the audit trail: a refused save is no change.
      AddSystemLog(GetLogTime(), SessionUser(), "Modify Monitor");
      // Redirecting after a successful post means that reloading the page that follows doesn't
      // post the form again.
      Response().Redirect("../Options/monitor.asp?TOP5=YES");
    } else {
      Response().Write(kSaveFailed);
    }
  });
}

// Builds the form for the row named Default, out of all the server rows. Its input names are the
// column names, and SaveEmailServerSetup reads the posted fields by those same names.
com::HRESULT Access::EditEmailServerSetup() {
  return Run([&] {
    if (!GatePasses()) return;
    std::string html = OptionsTabBar("EmailServer");
    auto servers = CreateDataObject<qx::IClassEmailServer>(qx::kProgIdClassEmailServer);
    qx::RecordsetPtr rows = servers->Read("ALL");
    rows->SetFilter("ESNAME='Default'");
    html += "<form name=\"editServer\" method=\"post\" action=\"" +
            Server().HTMLEncode(script_name()) + "?save=yes\" onsubmit=\"return isValidEmail()\">" +
            Server().CsrfField() + kSettingsTableOpen;
    // Without a Default row the form still appears, but with no key and no input fields, only the
    // Save button.
    if (!rows->IsEof()) {
      // The lambda reads from the open recordset, so it must be used before rows is closed.
      // Encoding keeps a quote in a stored value from ending the value attribute early.
      auto input = [&](std::string_view name) {
        return "<input type=\"text\" name=\"" + std::string(name) + "\" size=\"30\" value=\"" +
               Server().HTMLEncode(rows->Value(name).ToText()) + "\" class=\"NormalFont\">";
      };
      html += "<input type=\"hidden\" name=\"REFNBR\" value=\"" +
              std::to_string(rows->Value("ESRFNBR").ToLong()) + "\">" +
              SettingsRow("227", "Email Originator", input("ESORIGIN")) +
              SettingsRow("227", "SMTP Server Hostname/IP", input("ESSEADD"));
    }
    rows->Close();
    html += "</table>" + SaveButtonTable("right") + "</form> <br></td></tr></table>";
    Response().Write(html);
  });
}

com::HRESULT Access::SaveEmailServerSetup() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const int32_t key = RowKey(Request().Form("REFNBR"), source());
    const std::string origin = Request().Form("ESORIGIN");
    const std::string server = Request().Form("ESSEADD");
    auto servers = CreateDataObject<qx::IClassEmailServer>(qx::kProgIdClassEmailServer);
    // Only the "Default" row, which alert mail uses; sender and server become mail
    // header and command text, where a line break would start a line of its own.
    qx::RecordsetPtr rows = servers->Read("ALL");
    rows->SetFilter("ESNAME='Default'");
    // The posted key must equal the key of the filtered row: if Default has key 3, a post with 4
    // is refused, even if a row 4 exists.
    bool default_row = !rows->IsEof() && rows->Value("ESRFNBR").ToLong() == key;
    rows->Close();
    int32_t result = 0;
    // The row is checked before the text, so a post that fails both checks logs only the row.
    // Either refusal leaves result at 0, and Save isn't called.
    if (!default_row) {
      qxlog::Warning("SMTP server not saved: row " + std::to_string(key) +
                     " is not the Default server");
    } else if (HasLineBreak(origin) || HasLineBreak(server)) {
      qxlog::Warning("SMTP server not saved: a line break in the sender or the server");
    } else {
      servers->put_ESRFNBR(key);
      servers->put_ESORIGIN(origin);
      servers->put_ESSEADD(server);
      result = servers->Save();
    }
    if (result == 1) {
      AddSystemLog(GetLogTime(), SessionUser(), "Modify EmailServerSetup");
      Response().Redirect("../Options/editemailserversetup.asp?TOP5=YES");
    } else {
      Response().Write(kSaveFailed);
    }
  });
}

// Shows the two start-up flags as check boxes. Their state comes from the file or the defaults, so
// the page also works before a setup file exists.
com::HRESULT Access::GetQuolvanixSetupFromFile() {
  return Run([&] {
    if (!GatePasses()) return;
    const bool tray = ReadQuolvanixSetupFlag(qx::kSetupShowTrayIcon);
    const bool monitor = ReadQuolvanixSetupFlag(qx::kSetupAutoMonitor);
    // A browser posts TRUE for a ticked box and no field at all for a cleared one, so the save
    // sees "off" only as an absent field.
    auto box = [](std::string_view name, bool on, std::string_view text) {
      return "<input type=\"checkbox\" name=\"" + std::string(name) + "\" value=\"TRUE\"" +
             (on ? " checked" : "") + "><span class=\"NormalFont\">" + std::string(text) +
             "</span><br>";
    };
    Response().Write(
        OptionsTabBar("QuolvanixSetup") +
        "<form name=\"QuolvanixSetupForm\" method=\"post\" action=\"" +
        Server().HTMLEncode(script_name()) + "?save=yes\">" + Server().CsrfField() +
        "<table align=\"center\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"600\" "
        "height=\"154\"><tr><td><img src=\"../images/Autosetup.gif\" border=\"0\"></td></tr>"
        "<tr><td>" +
        box("ShowTrayIcon", tray, "Show Quolvanix icon in the Tray of Task Bar when Minimized.") +
        box("AutoMonitor", monitor, "Start Monitoring when Quolvanix startup.") +
        "</td></tr></table>" + SaveButtonTable("left") + "</form><br></td></tr></table>");
  });
}

// Combines the posted fields with the current file text, composes a complete new file and replaces
// the old one. Unlike the other two saves, it writes no message when the gate refuses.
com::HRESULT Access::SaveQuolvanixSetup2File() {
  return Run([&] {
    if (!GatePasses()) return;
    const std::string install_folder = GetXMLPath();
    const std::string path = qx::SetupFilePath(install_folder);
    // The present text goes in along with the form, as the form holds only two of the settings. An
    // unreadable file arrives here as "".
    std::optional<qx::SetupValues> values =
        SetupValuesToSave([&](std::string_view name) { return Request().Form(name); },
                          ReadSetupText(), install_folder);
    // Either step can yield no value, and both cases meet in the one test below, before the file
    // on disk is touched.
    std::optional<std::string> text =
        values ? qx::ComposeSetupFile(*values, qx::SetupLastLineEnd::kCrLf) : std::nullopt;
    if (!text) {
      qxlog::Warning("setup file not written: a value holds a line break");
      Response().Write("Write file failed");
      return;
    }
    if (!qx::ReplaceSetupFile(path, *text)) {
      qxlog::Error("setup file " + path + " not written: " + std::strerror(errno));
      Response().Write("Write file failed");
      return;
    }
    // Reached only once the file has been replaced, so the system log records no change that
    // didn't happen.
    AddSystemLog(GetLogTime(), SessionUser(), "Modify QuolvanixSetup");
    Response().Redirect("../Options/QuolvanixSetup.asp?TOP5=YES");
  });
}

}  // namespace qxweb
