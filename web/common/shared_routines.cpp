/*
 * Gives the page components their common services: per-thread objects, log entries, input checks
 * and blocks of HTML. The object getters and GetLogTime throw com::Error on failure, while
 * AddSystemLog turns its errors into a logged line, so that a page goes on without its entry. The
 * strips with several tabs draw their links through TabLinks, which also finds the title to show
 * beneath. All strips but the Alert one leave an outer cell open, so what the page writes next
 * lands inside it.
 */
#include "web/common/shared_routines.h"

#include <syslog.h>

#include <array>
#include <cstdio>
#include <optional>

#include "common/codes.h"
#include "common/data/class_system_log.h"
#include "common/name_text.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "platform/log/log.h"
#include "platform/registry/registry.h"
#include "web/common/install_folder.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

// One tab of a strip. `key` is the name a page passes to light it; the images are bare file names,
// to which TabLinks and TitleTable add "../images/". The views point at string literals, so they
// stay valid for the life of the program.
struct Tab {
  std::string_view key;
  std::string_view link;
  std::string_view selected_image;
  std::string_view plain_image;
  std::string_view title_image;
};

// Tabs are drawn in array order. The links climb one folder with "../", so they suit pages that
// lie one folder below the web root.
constexpr std::array<Tab, 4> kOptionsTabs = {{
    {"PORT", "../Options/port.asp?TOP5=YES", "Port_Setup_1.gif", "Port_Setup.gif",
     "Port_Setup_title.gif"},
    {"EmailServer", "../Options/editemailserversetup.asp?TOP5=YES", "email_server_setup_1.gif",
     "email_server_setup.gif", "Email_Server_Setup_title.gif"},
    {"Password", "../Options/password.asp?TOP5=YES", "User_Passward_1.gif", "User_Passward.gif",
     "password.gif"},
    {"QuolvanixSetup", "../Options/QuolvanixSetup.asp?TOP5=YES", "QuolvanixSetup_1.gif",
     "QuolvanixSetup.gif", "quolvanix_setup_title.gif"},
}};

constexpr std::array<Tab, 2> kAlertsTabs = {{
    {"ALERT", "../Alerts/alertconfig.asp?TOP4=YES", "ALter_Settings_1.gif", "ALter_Settings.gif",
     "ALter_Settings_title.gif"},
    {"Recipient", "../Alerts/emailUser.asp?TOP4=YES", "Enail_Recipients_1.gif",
     "Enail_Recipients.gif", "Enail_Recipients_title.gif"},
}};

// The position in the row, not the file name, says which image is the lit one: "_1" marks the lit
// image of SysLog but the plain one of AlarmLog.
constexpr std::array<Tab, 4> kMonitorTabs = {{
    {"Summary", "../Monitor/EditSummary.asp?TOP3=YES", "Summary_b.gif", "Summary_b1.gif",
     "Summary.gif"},
    {"List", "../Monitor/EditList.asp?TOP3=YES", "listing_b.gif", "listing_b1.gif", "listing.gif"},
    {"AlarmLog", "../Monitor/AlarmLog.asp?TOP3=YES", "Alarm_Log.gif", "Alarm_Log_1.gif",
     "log_title.gif"},
    {"SysLog", "../Monitor/SystemLog.asp?TOP3=YES", "System_log_1.gif", "System_log.gif",
     "System_log_title.gif"},
}};

// The links of a strip's tabs, the one whose key is `selected` lit; `title` is set to
// that tab (null when none is).
template <size_t N>
std::string TabLinks(const std::array<Tab, N>& tabs, std::string_view selected, const Tab** title) {
  std::string html;
  for (const Tab& tab : tabs) {
    // Letter case is ignored, so "port" lights the tab "PORT".
    bool lit = qx::EqualsNoCase(tab.key, selected);
    // Written only on a match, so the caller must start its pointer at null to notice that no tab
    // was lit. The pointer goes into a constant array and stays valid after the return.
    if (lit) *title = &tab;
    html += "<a href=\"" + std::string(tab.link) + "\"><img src=\"../images/" +
            std::string(lit ? tab.selected_image : tab.plain_image) + "\" border=\"0\"></a>";
  }
  return html;
}

// The title table under a strip whose tab `tab` is lit.
std::string TitleTable(const Tab& tab) {
  return "<table width=\"80%\" background=\"../images/webback.gif\"><tr><td width=\"100%\">"
         "<font size=\"2\"><img src=\"../images/" +
         std::string(tab.title_image) + "\"></font></td></tr></table>";
}

}  // namespace

void ThrowTypeMismatch(const std::string& source, std::string_view field) {
  throw com::Error(com::DISP_E_TYPEMISMATCH, source, "Type mismatch: " + std::string(field));
}

int32_t WholeNumberOrMismatch(std::string_view text, const std::string& source,
                              std::string_view field) {
  std::optional<int32_t> number = WholeNumberOf(text);
  // This call does not return, so the dereference below is reached only with a number.
  if (!number) ThrowTypeMismatch(source, field);
  return *number;
}

std::string TextOrEmpty(const com::Variant& value) {
  return value.IsNull() || value.IsEmpty() ? std::string() : value.ToText();
}

std::string NoRightMessage() {
  // The link's target "_top" opens the start page in the whole window, even when the refused page
  // sits inside a frame.
  return "<table width=\"100%\" border=\"0\">"
         "<tr><td align=\"center\"><font face=\"Arial\" size=\"3\" color=\"#FF0000\">"
         "You have no right.Please login again!</font></td></tr>"
         "<tr><td align=\"center\"><a href=\"../default.asp\" target=\"_top\">"
         "<img src=\"../images/home_error_1.gif\" width=\"158\" height=\"27\" border=\"0\">"
         "</a></td></tr></table>";
}

bool RefuseInvalidName(web::Response& response, std::string_view name) {
  // A good name writes nothing, so the caller can still write its own page or redirect.
  if (!qx::HasControlCharacter(name)) return false;
  // Encoding comes before the "<br>" goes in, since it would otherwise turn the tag into visible
  // text. A line break inside the name itself comes earlier and stays as it is.
  std::string text = web::HTMLEncode(qx::InvalidNameMessage(name));
  const size_t line_break = text.rfind('\n');  // the message's own, after the name
  // Without this test, replace() would throw out_of_range for a message that has no line break.
  if (line_break != std::string::npos) text.replace(line_break, 1, "<br>");
  response.Write(text);
  return true;
}

std::string GetXMLPath() {
  try {
    return InstallFolder();
  } catch (const registry::Error& e) {
    // Logged first, because the system-log entry below may itself fail and this line would then be
    // the only trace of the cause.
    qxlog::Error(std::string("reading the install folder from the registry: ") + e.what());
    try {
      // GetLogTime is evaluated before AddSystemLog is entered, so its com::Error is not covered
      // by the handlers in there and needs the catch below. Either way the caller gets "".
      AddSystemLog(GetLogTime(), "Administrator", "registry access deny in GetXMLPath");
    } catch (const com::Error& time_error) {
      qxlog::Error("no time for the system-log entry: " + time_error.description());
    }
    return "";
  }
}

qx::IQXSystem& ThreadSystem() {
  thread_local com::ComPtr<qx::IQXSystem> system;
  // The pointer belongs to the thread, so the returned reference must not be handed to another
  // thread or kept beyond this one. A failed creation throws, and a later call tries again while
  // the pointer is null.
  if (!system) {
    com::HRESULT hr = com::CreateInstance<qx::IQXSystem>(qx::kProgIdQXSystem, &system);
    if (com::Failed(hr)) {
      throw com::Error(hr, "Quolvanix", "cannot create " + std::string(qx::kProgIdQXSystem));
    }
  }
  return *system;
}

qx::IReport& ThreadReport() {
  thread_local com::ComPtr<qx::IReport> report;
  // Same scheme as in ThreadSystem, with a separate object: creating one does not create the
  // other.
  if (!report) {
    com::HRESULT hr = com::CreateInstance<qx::IReport>(qx::kProgIdReport, &report);
    if (com::Failed(hr)) {
      throw com::Error(hr, "Quolvanix", "cannot create " + std::string(qx::kProgIdReport));
    }
  }
  return *report;
}

std::string GetLogTime() {
  std::string time;
  // May create the thread's object first, so a com::Error from here can mean a failed creation as
  // well as a failed time call.
  com::HRESULT hr = ThreadSystem().GetCurTime(&time);
  if (com::Failed(hr)) throw com::Error(hr, qx::kProgIdQXSystem, "GetCurTime failed");
  return time;
}

void AddSystemLog(const std::string& time, const std::string& login, const std::string& event) {
  // The time is a parameter because fetching it can throw, which this function does not do for
  // com::Error or standard exceptions: both end as a log line that quotes the event.
  try {
    com::ComPtr<qx::IClassSystemLog> log;
    com::HRESULT hr = com::CreateInstance<qx::IClassSystemLog>(qx::kProgIdClassSystemLog, &log);
    // Thrown to the handler below, so that a failed creation is logged in the same way as a later
    // error.
    if (com::Failed(hr)) throw com::Error(hr, qx::kProgIdClassSystemLog, "cannot be created");
    log->put_SLTIME(time);
    log->put_SLLOGIN(login);
    log->put_SLEVENT(event);
    log->Save();
  } catch (const com::Error& e) {
    qxlog::Error("system-log entry \"" + event + "\" not stored: " + e.description());
  } catch (const std::exception& e) {
    qxlog::Error("system-log entry \"" + event + "\" not stored: " + e.what());
  }
}

void WriteEventLog(std::string_view line) {
  std::string clean;
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, pass the
  // "< 0x20" test and be escaped, which would break up UTF-8 text.
  for (unsigned char c : line) {
    if (c < 0x20 || c == 0x7F) {
      // Room for the backslash, the "x", two digits and the final NUL; a line feed becomes "\x0A".
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      clean += hex;
    } else {
      clean += static_cast<char>(c);
    }
  }
  ::syslog(LOG_AUTHPRIV | LOG_NOTICE, "%s", clean.c_str());
}

std::string OptionsTabBar(std::string_view selected) {
  std::string html =
      "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
      "<td width=\"100%\">"
      "<table width=\"100%\" height=\"3\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
      "<td height=\"1\" background=\"../images/004.jpg\">"
      "<img src=\"../images/15.gif\" width=\"8\" height=\"23\">";
  // Stays null for an unknown `selected`: all tabs are then plain and the title table is left out.
  const Tab* title = nullptr;
  html += TabLinks(kOptionsTabs, selected, &title);
  html +=
      "</td></tr></table>"
      "<table width=\"100%\"><tr><td>&nbsp;</td></tr></table>";
  if (title != nullptr) html += TitleTable(*title);
  return html;
}

std::string MonitorTabBar(std::string_view selected) {
  std::string html =
      "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
      "<td width=\"100%\">"
      "<table width=\"100%\" height=\"23\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
      "background=\"../images/004.jpg\"><tr><td height=\"23\">"
      "<img src=\"../images/15.gif\" width=\"6\" height=\"23\">";
  const Tab* title = nullptr;
  html += TabLinks(kMonitorTabs, selected, &title);
  // Closes only the table of the strip; the spacer and the title that follow stand in the outer
  // cell, which remains open.
  html +=
      "</td></tr></table>"
      "<table width=\"100%\"><tr><td>&nbsp;</td></tr></table>";
  if (title != nullptr) html += TitleTable(*title);
  return html;
}

std::string AlertsTabBar(std::string_view selected) {
  std::string html =
      "<table width=\"100%\" height=\"3\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
      "background=\"../images/004.jpg\"><tr><td height=\"1\"><font face=\"Arial\" size=\"2\">"
      "<img src=\"../images/15.gif\" width=\"8\" height=\"23\">";
  const Tab* title = nullptr;
  html += TabLinks(kAlertsTabs, selected, &title);
  html +=
      "</font></td></tr></table>"
      "<table width=\"100%\"><tr><td>&nbsp;&nbsp;</td></tr></table>"
      "<table width=\"80%\" background=\"../images/webback.gif\">";
  // The title table is opened above and closed below in any case, so an unknown `selected` leaves
  // an empty table and the markup still balances.
  if (title != nullptr) {
    html += "<tr><td width=\"100%\"><font size=\"2\"><img src=\"../images/" +
            std::string(title->title_image) + "\"></font></td></tr>";
  }
  return html + "</table>";
}

std::string SettingsRow(std::string_view label_width, std::string_view label,
                        std::string_view input) {
  // Label and input go in as HTML without encoding, so a caller must encode stored or posted text
  // before it passes it.
  return "<tr><td align=\"right\" width=\"" + std::string(label_width) +
         "\" class=\"tablecolortitle\"><span class=\"BoldFont\">" + std::string(label) +
         "</span></td><td width=\"470\" class=\"tablecolorcontent\">" + std::string(input) +
         "</td></tr>";
}

std::string SystemTabBar(std::string_view /*unused*/) {
  // Strip, spacer and title tables are each closed here; the outer one still needs
  // "</td></tr></table>" from the page.
  return "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
         "<td width=\"100%\">"
         "<table width=\"100%\" height=\"23\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
         "background=\"../images/004.jpg\"><tr><td height=\"23\"><font face=\"Arial\" size=\"2\">"
         "<img src=\"../images/15.gif\" width=\"6\" height=\"23\">"
         "<a href=\"../Profile/profiles.asp?TOP1=YES\"><img src=\"../images/system_1.gif\" "
         "width=\"80\" height=\"18\" border=\"0\"></a></font></td></tr></table>"
         "<table width=\"100%\"><tr><td>&nbsp;</td></tr></table>"
         "<table width=\"80%\" background=\"../images/webback.gif\"><tr><td width=\"100%\">"
         "<font size=\"2\"><img src=\"../images/system_title.gif\" width=\"299\" "
         "height=\"23\"></font></td></tr></table>";
}

std::string ResultTabBar() {
  // The outer cell opened first is the one whose closing tags kMonitorClosingBlock supplies.
  return "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
         "<td width=\"100%\">"
         "<table width=\"100%\" height=\"23\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
         "background=\"../images/004.jpg\"><tr><td height=\"23\">"
         "<img src=\"../images/15.gif\" width=\"6\" height=\"23\">"
         "<a href=\"../Monitor/Result.asp?TOP2=YES\"><img src=\"../images/Result_1.gif\" "
         "width=\"80\" height=\"18\" border=\"0\"></a>"
         "</td></tr></table>"
         "<table width=\"100%\"><tr><td>&nbsp;</td></tr></table>"
         "<table width=\"80%\" background=\"../images/webback.gif\"><tr><td width=\"100%\">"
         "<font size=\"2\"><img src=\"../images/Result_title.gif\" width=\"299\" "
         "height=\"23\"></font></td></tr></table>"
         "<table width=\"100%\"><tr><td><font face=\"Arial\" size=\"2\">&nbsp;&nbsp;&nbsp;"
         "</font></td></tr></table>";
}

}  // namespace qxweb
