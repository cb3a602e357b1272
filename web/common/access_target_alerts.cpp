// Access: the target pages of the alert methods that name a target instead of a
// recipient: a program to start, a URL to request, a client for a Windows message and a
// manager for an SNMP trap. Each method has a list (the targets of one status of a
// profile, or of every status of its type), a form, a saver and a delete; the four sets
// differ only in what their `TargetKind` describes.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/codes.h"
#include "common/data/class_alerts.h"
#include "web/common/access.h"
#include "web/common/alert_routines.h"
#include "web/common/data_object.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

// Every view here points at a string literal, so the constants below can be passed by reference
// without any ownership question. `parameters` is the one switch the shared code branches on: it
// adds a list column and a form row, and it decides whether a target is split and joined at "+".
struct TargetKind {
  // Sent to the data layer and also set between single quotes in a filter without escaping, so it
  // must not contain a quote.
  std::string_view method;       // the alert method of the entries
  std::string_view page;         // the `page` value of the alert page
  std::string_view edit_page;    // relative to ../Alerts/
  std::string_view delete_page;  // relative to ../Alerts/
  std::string_view heading;      // of the target column and row
  bool parameters;               // a target is a location followed by "+" and parameters
  std::string_view new_target;   // what a new target's field holds
  // The target is appended directly to these texts, which is why they end in a colon: "Delete
  // Program Alert :C:\a.exe".
  std::string_view add_log, modify_log, delete_log;
};

// The initializers are positional, and most fields share one type, so a swapped pair would still
// compile. Keep them in the order of the struct.
const TargetKind kProgram = {"PROGRAM",
                             "program",
                             "editprogramalert.asp",
                             "delprogramalert.asp",
                             "Program Location",
                             true,
                             "",
                             "Add New Program Alert :",
                             "Modify Program Alert :",
                             "Delete Program Alert :"};
const TargetKind kHttp = {
    "HTTP", "HTTP",    "edithttpalert.asp",    "delhttpalert.asp",    "HTTP URL",
    true,   "http://", "Add New HTTP Alert :", "Modify HTTP Alert :", "Delete HTTP Alert :"};
// Without parameters, a "+" in a target is ordinary text: it is neither split off in the list nor
// added when saving.
const TargetKind kWindowsMessage = {"NTMESSAGE",
                                    "NTMESSAGE",
                                    "editNTMessageAlert.asp",
                                    "deleteNTMessageAlert.asp",
                                    "Remote Client",
                                    false,
                                    "",
                                    "Add New NT Message Alert :",
                                    "Modify NT Message Alert :",
                                    "Delete Windows Message :"};
const TargetKind kSnmpTrap = {"SNMPTRAP",
                              "SNMPTRAP",
                              "editSNMPTRAPAlert.asp",
                              "deleteSNMPTRAPAlert.asp",
                              "SNMP Manager Address",
                              false,
                              "",
                              "Add New SNMP TRAP Alert :",
                              "Modify SNMP TRAP Alert :",
                              "Delete SNMPTRAP alert :"};

// Used in two roles: as the status that means every status of the type, and as the row key in the
// list of all statuses.
constexpr std::string_view kAll = "ALL";

// The profile number a page received.
int32_t ProfileNumber(const std::string& text, const std::string& source) {
  // List, Save and Delete go on with this number instead of the received text, so queries and
  // addresses carry its plain decimal form.
  return WholeNumberOrMismatch(text, source, "SVREFNBR");
}

bool IsAll(std::string_view status) { return qx::EqualsNoCase(status, kAll); }

// The status words of the type, "ALL" left off.
std::vector<std::string> EveryStatus(const std::string& type) {
  // StatusListOfType appends "ALL" as its last element for every type, known or not, so the list
  // is never empty here and exactly that word is dropped. For a memory type, three words become
  // two. If "ALL" ever moved from the end, a real status would be lost instead.
  std::vector<std::string> statuses = StatusListOfType(type);
  statuses.pop_back();
  return statuses;
}

// A query string of the pairs, every value URL-encoded.
std::string Query(std::string_view page,
                  std::initializer_list<std::pair<std::string_view, std::string>> pairs,
                  web::Server& server) {
  // The first pair gets "?" and the later ones "&": page "a.asp" with TOP4=YES and ALRFNBR=5 gives
  // "a.asp?TOP4=YES&ALRFNBR=5". Keys go in as they are, so they must be plain literals. The result
  // is not yet encoded for HTML; the callers do that when they place it in an attribute.
  std::string url(page);
  char separator = '?';
  for (const auto& [key, value] : pairs) {
    url += separator + std::string(key) + "=" + server.URLEncode(value);
    separator = '&';
  }
  return url;
}

// Returns the whole list as HTML and writes nothing itself. The rows come from one of two reads,
// depending on whether one status or all of them are shown; from there on both cases share the
// loop, and only the row key differs.
std::string TargetList(const TargetKind& kind, const std::string& profile_text,
                       const std::string& profile_name, const std::string& status_text,
                       const std::string& type, web::Server& server, const std::string& source) {
  const std::string profile = std::to_string(ProfileNumber(profile_text, source));
  const std::string name = TrimBlanks(profile_name);
  std::string status = TrimBlanks(status_text);
  // Filled in before the code is looked up, because the same status also goes into every link and
  // must match the rows shown.
  if (status.empty()) status = DefaultAlertStatus(type);
  const std::string code = StatusCode(status);
  // StatusCode answers with text, so this is a string comparison. "-1" selects the combined list,
  // any other code a single status.
  const bool all = code == "-1";
  auto alerts = CreateDataObject<qx::IClassAlerts>(qx::kProgIdClassAlerts);
  qx::RecordsetPtr rows;
  if (all) {
    // This call gets the full list with "ALL" still at its end, unlike the loops in Save and
    // Delete, which use EveryStatus.
    rows = alerts->ReadALLWeb(profile, std::string(kind.method), StatusListOfType(type));
    // Only a filled recordset is moved; an empty one goes straight to the loop, which then writes
    // no rows under the heading.
    if (rows->RecordCount() > 0) rows->MoveFirst();
  } else {
    rows = alerts->ReadByAlert(profile, code);
    // ReadByAlert is not told the method, so without this filter entries of other alert methods
    // would be listed as targets of this kind.
    rows->SetFilter("ALMETHOD='" + std::string(kind.method) + "'");
  }

  // Left open on purpose: each use adds its heading text and the closing tags.
  const std::string heading_cell =
      "<td class=\"tablecolortitle\" align=\"center\"><span class=\"BoldFont\">";
  // The two blank heading cells stand above the edit and delete icons. With the target column that
  // makes three columns, or four when the kind has parameters.
  std::string html =
      "<div align=\"center\"><center><table border=\"1\" bordercolorlight=\"#936F00\" "
      "bordercolordark=\"#FFFFFF\" cellspacing=\"0\" cellpadding=\"3\" width=\"600\"><tr>"
      "<td class=\"tablecolortitle\">&nbsp;</td><td class=\"tablecolortitle\">&nbsp;</td>" +
      heading_cell + std::string(kind.heading) + "</span></td>";
  if (kind.parameters) html += heading_cell + "Parameters</span></td>";
  html += "</tr>";
  // Inserts its content unchanged, since that is often markup. Stored text must be HTML-encoded
  // before it is passed in.
  auto cell = [](const std::string& content) {
    return "<td align=\"center\" class=\"tablecolorcontent\">" + content + "</td>";
  };
  for (; !rows->IsEof(); rows->MoveNext()) {
    // A row of the combined list stands for a target across statuses, so it has no entry number to
    // pass on and carries "ALL". Save only asks whether the key is empty, so either form of key
    // makes it modify and not add.
    const std::string key = all ? std::string(kAll) : rows->Value("ALRFNBR").ToText();
    const std::string target = TextOrEmpty(rows->Value("ALPARA"));
    std::string location = target, parameters;
    // For a target "C:\a.exe+-x" the location is "C:\a.exe" and the parameters are "-x". For kinds
    // without parameters the location keeps the whole target.
    if (kind.parameters) SplitAtPlus(target, &location, &parameters);
    std::string edit;
    if (kind.parameters) {
      // The two parts travel separately so that the form can show each in its own field; Form
      // joins them again to name the old target.
      edit = Query(kind.edit_page,
                   {{"TOP4", "YES"},
                    {"ALRFNBR", key},
                    {"SVREFNBR", profile},
                    {"filelocation", location},
                    {"Param", parameters},
                    {"Profile", name},
                    {"Radioname", status},
                    {"UrlType", type}},
                   server);
    } else {
      // No `Param` here: the target goes whole into `filelocation`, including a "+" it may
      // contain.
      edit = Query(kind.edit_page,
                   {{"TOP4", "YES"},
                    {"ALRFNBR", key},
                    {"SVREFNBR", profile},
                    {"filelocation", target},
                    {"Profile", name},
                    {"Radioname", status},
                    {"UrlType", type}},
                   server);
    }
    // `Name` holds the stored target unsplit, because Delete finds the entry by profile, status,
    // method and target and not by its number. The deletion is an ordinary link and posts no form
    // field, so the CSRF token has to be part of the address.
    const std::string remove = Query(kind.delete_page,
                                     {{"ALRFNBR", key},
                                      {"SVREFNBR", profile},
                                      {"Profile", name},
                                      {"Radioname", status},
                                      {"UrlType", type},
                                      {"Name", target}},
                                     server) +
                               server.CsrfQuery();
    // The addresses are already URL-encoded; the HTML encoding on top is for the attribute, where
    // the "&" between pairs must be escaped.
    html += "<tr>" +
            cell("<a class=\"programalertlink\" href=\"" + server.HTMLEncode(edit) +
                 "\"><img src=\"../images/edit.gif\" border=\"0\" width=\"27\" "
                 "height=\"25\"></a>") +
            cell("<a class=\"programalertlink\" href=\"" + server.HTMLEncode(remove) +
                 "\" onclick=\"return WarnMessage(&#39;this Alert&#39;)\"><img "
                 "src=\"../images/Delete.gif\" border=\"0\" width=\"27\" height=\"25\"></a>");
    if (kind.parameters) {
      // The leading blank keeps the parameters cell from being empty when a target has none.
      html +=
          cell("<span class=\"DefaultFont\">" + server.HTMLEncode(location) + "</span>") +
          cell("<span class=\"DefaultFont\">&nbsp;" + server.HTMLEncode(parameters) + "</span>");
    } else {
      html += cell("<span class=\"DefaultFont\">" + server.HTMLEncode(target) + "</span>");
    }
    html += "</tr>";
  }
  rows->Close();
  // Leaves out `ALRFNBR` and sends an empty `filelocation`. The empty location makes Form show a
  // new target, and the missing key makes Save add one.
  const std::string new_target = Query(kind.edit_page,
                                       {{"TOP4", "YES"},
                                        {"SVREFNBR", profile},
                                        {"filelocation", ""},
                                        {"Param", ""},
                                        {"Profile", name},
                                        {"Radioname", status},
                                        {"UrlType", type}},
                                       server);
  // The address sits in a script string inside an HTML attribute, so it is encoded for the script
  // first and for HTML second. The browser undoes the layers in the opposite order; swapping the
  // calls would break addresses with quotes.
  auto go = [&](const std::string& url) {
    return server.HTMLEncode("window.location='" + web::JSEncode(url) + "'");
  };
  return html +
         "</table></center></div><p align=\"center\"><input type=\"button\" name=\"addp\" "
         "value=\"New\" class=\"NormalFont\" onclick=\"" +
         go(new_target) +
         "\">&nbsp;&nbsp;<input type=\"button\" name=\"back1\" value=\"Cancel\" "
         "class=\"NormalFont\" onclick=\"" +
         go("alertConfig.asp?TOP4=YES&SVRFNBR=" + profile) + "\"></p>";
}

// The stored target of the posted fields.
std::string StoredTarget(const TargetKind& kind, const std::string& location,
                         const std::string& parameters) {
  // Location " C:\a.exe " with parameters "-x" is stored as "C:\a.exe+-x"; with no parameters no
  // "+" is added. For a kind without parameters the second argument is ignored.
  std::string target = TrimBlanks(location);
  if (kind.parameters && !parameters.empty()) target += "+" + TrimBlanks(parameters);
  return target;
}

// How many alert entries the profile has: a deletion that leaves as many removed nothing
// (its target was gone already), whatever the data layer answered.
int32_t EntryCount(qx::IClassAlerts& alerts, int32_t profile) {
  // Nothing is filtered by method or status, so the number means something only as a pair, taken
  // before and after the deletion in the same request.
  qx::RecordsetPtr rows = alerts.ReadAlert(std::to_string(profile));
  const int32_t count = rows->RecordCount();
  rows->Close();
  return count;
}

}  // namespace

// The four methods of each kind, as one design: the public methods only pick the kind.
class TargetAlertPages {
 public:
  // The list is built completely before it is written, so a failure while reading leaves no half
  // table in the response. The gate is asked first, before any data object is created.
  static com::HRESULT List(Access& page, const TargetKind& kind, const std::string& profile,
                           const std::string& name, const std::string& status,
                           const std::string& type) {
    return page.Run([&] {
      if (!page.GatePasses()) {
        page.Response().Write(NoRightMessage());
        return;
      }
      page.Response().Write(
          TargetList(kind, profile, name, status, type, page.Server(), page.source()));
    });
  }

  // Shows one form for both new and existing targets and changes no data. What Save needs to know
  // travels in hidden fields, as the form posts back to the same script with `save=yes`.
  static com::HRESULT Form(Access& page, const TargetKind& kind, const std::string& key,
                           const std::string& profile, const std::string& location,
                           const std::string& param, const std::string& profile_name,
                           const std::string& status, const std::string& type) {
    return page.Run([&] {
      if (!page.GatePasses()) return;
      web::Server& server = page.Server();
      // The location decides between new and change here, while Save decides by the key. The
      // list's links keep the two in step: an edit link sends both, the New link neither.
      const bool change = !location.empty();
      const std::string old_target =
          kind.parameters && !param.empty() ? location + "+" + param : location;
      std::string html = AlertsTabBar("ALERT") +
                         "<div align=\"center\"><center><form name=\"programform\" "
                         "method=\"post\" action=\"" +
                         server.HTMLEncode(page.script_name()) +
                         "?save=yes\" onsubmit=\"return IsBlank()\">" + server.CsrfField() +
                         "<table border=\"1\" width=\"600\" bordercolorlight=\"#936F00\" "
                         "bordercolordark=\"#FFFFFF\" cellspacing=\"0\" cellpadding=\"2\">";
      // Some names differ from those in the links: the status arrives as `Radioname` and is posted
      // as `hideRadioName`, the type goes from `UrlType` to `UrlTypeFrom`. The visible fields can
      // be edited, so `OldName` is the only record of the target before the change.
      const std::pair<std::string_view, std::string> kHidden[] = {
          {"ALRFNBR", key},          {"SVREFNBR", profile}, {"hideProfile", profile_name},
          {"hideRadioName", status}, {"UrlTypeFrom", type}, {"OldName", old_target}};
      for (const auto& [field, value] : kHidden)
        html += "<input type='hidden' name='" + std::string(field) + "' value='" +
                server.HTMLEncode(value) + "'>";
      auto input = [&](std::string_view field, const std::string& value) {
        return "<input type=\"text\" name=\"" + std::string(field) +
               "\" size=\"50\" class=\"NormalFont\" value=\"" + server.HTMLEncode(value) + "\">";
      };
      html +=
          SettingsRow("130", kind.heading,
                      input("Formfileloation", change ? location : std::string(kind.new_target)));
      // Parameters that arrive without a location are not shown, because the form then counts as
      // new.
      if (kind.parameters)
        html += SettingsRow("130", "Parameters", input("Formparam", change ? param : ""));
      std::string back = "Backbtnsubmit(";
      // Walks over pointers so that the first value is recognised by its address. Comparing the
      // texts would drop a comma whenever a later value equals the profile. The result looks like
      // Backbtnsubmit('7','Orders','ALL','65536').
      for (const std::string* value : {&profile, &profile_name, &status, &type})
        back += std::string(value == &profile ? "" : ",") + "'" + web::JSEncode(*value) + "'";
      back += ")";
      // The last closing cell, row and table match nothing opened in this method, so keep them
      // together with the tab bar that starts the page.
      html +=
          "</table><table border=\"0\" width=\"602\" align=\"center\"><tr>"
          "<td align=\"right\" width=\"125\"><input type=\"submit\" value=\"Save\" "
          "class=\"NormalFont\"><br><img src=\"../images/kongbaibutton.gif\"></td>"
          "<td width=\"458\" valign=\"top\"><input type=\"button\" value=\"Cancel\" "
          "class=\"NormalFont\" onclick=\"" +
          server.HTMLEncode(back) +
          "\"></td></tr></table></form></center></div> </td></tr></table>";
      page.Response().Write(html);
    });
  }

  // Adds or modifies one target, for a single status or for every status of the type. All checks
  // come before the first store, and the log entry and the redirect follow only after the data
  // layer has answered 1.
  static com::HRESULT Save(Access& page, const TargetKind& kind, const std::string& key,
                           const std::string& profile_text, const std::string& profile_name,
                           const std::string& status, const std::string& location,
                           const std::string& param, const std::string& type,
                           const std::string& old_target) {
    return page.Run([&] {
      if (!page.GatePasses()) {
        page.Response().Write(NoRightMessage());
        return;
      }
      const int32_t profile = ProfileNumber(profile_text, page.source());
      const std::string target = StoredTarget(kind, location, param);
      // The engine reads a status's targets of one method as a comma list.
      if (target.find(',') != std::string::npos) {
        page.Response().Write("Save failed: an alert target cannot hold a comma.");
        return;
      }
      // Only emptiness counts. The key's value is not used to find the entry; `old_target` does
      // that.
      const bool change = !key.empty();
      const std::string method(kind.method);
      auto alerts = CreateDataObject<qx::IClassAlerts>(qx::kProgIdClassAlerts);
      int32_t result = 0;
      // `result` starts at 0, so a save that stores nothing is reported as failed. Each call
      // replaces the previous answer.
      auto store = [&](const std::string& word) {
        result = change ? alerts->Modify(profile, word, method, old_target, target)
                        : alerts->AddNew(profile, word, method, target);
      };
      if (!IsAll(status)) {
        store(status);
      } else {
        // Done only when adding: a change needs the old entries in place, because Modify looks for
        // `old_target`. The removal takes out entries of this method whose target ReadALLWeb does
        // not return for the type.
        if (!change) RemoveAlertEntries(*alerts, profile, method, StatusListOfType(type));
        // "ALL" itself is not stored as a status; each word gets its own entry. A target added for
        // all statuses of an HTTP profile takes five calls.
        for (const std::string& word : EveryStatus(type)) store(word);
      }
      if (result == 1) {
        // The system log is the audit trail: only what was stored is entered, once for
        // every status of "ALL".
        AddSystemLog(GetLogTime(), page.SessionUser(),
                     std::string(change ? kind.modify_log : kind.add_log) + target);
        // A redirect instead of a written page, so reloading the alert page does not post the form
        // again.
        page.Response().Redirect(AlertPageAddress(profile, profile_name, kind.page, status, type));
      } else {
        page.Response().Write("Save failed");
      }
    });
  }

  // Removes one target by its stored text. The data layer's answer decides what the user sees,
  // while the entry count decides whether the log gets a line.
  static com::HRESULT Delete(Access& page, const TargetKind& kind, const std::string& profile_text,
                             const std::string& profile_name, const std::string& status,
                             const std::string& type, const std::string& target) {
    return page.Run([&] {
      if (!page.GatePasses()) {
        page.Response().Write(NoRightMessage());
        return;
      }
      const int32_t profile = ProfileNumber(profile_text, page.source());
      const std::string method(kind.method);
      auto alerts = CreateDataObject<qx::IClassAlerts>(qx::kProgIdClassAlerts);
      // Must be read before the first Delete, otherwise the later comparison would find no
      // difference.
      const int32_t entries = EntryCount(*alerts, profile);
      int32_t result = 0;
      // Entries are stored per status, so the target is deleted once under each word of the type;
      // for a CPU type that is two calls.
      if (IsAll(status)) {
        for (const std::string& word : EveryStatus(type))
          result = alerts->Delete(profile, word, method, target);
      } else {
        result = alerts->Delete(profile, status, method, target);
      }
      // A target that was already gone still leads back to the alert page if the answer is 1; only
      // the log entry is left out.
      if (result == 1) {
        // The system log is the audit trail: a deletion is entered once, when it removed
        // the target.
        if (EntryCount(*alerts, profile) < entries)
          AddSystemLog(GetLogTime(), page.SessionUser(), std::string(kind.delete_log) + target);
        page.Response().Redirect(AlertPageAddress(profile, TrimBlanks(profile_name), kind.page,
                                                  TrimBlanks(status), TrimBlanks(type)));
      } else {
        page.Response().Write("Delete failed");
      }
    });
  }
};

com::HRESULT Access::Getprogramalert(const std::string& profile, const std::string& name,
                                     const std::string& status, const std::string& type) {
  return TargetAlertPages::List(*this, kProgram, profile, name, status, type);
}
// The arguments are all strings, so the compiler would not notice a wrong order. Here location and
// param come before the profile name; in SaveProgramAlert they follow the status.
com::HRESULT Access::EditProgramAlert(const std::string& key, const std::string& profile,
                                      const std::string& location, const std::string& param,
                                      const std::string& profile_name, const std::string& status,
                                      const std::string& type) {
  return TargetAlertPages::Form(*this, kProgram, key, profile, location, param, profile_name,
                                status, type);
}
com::HRESULT Access::SaveProgramAlert(const std::string& key, const std::string& profile,
                                      const std::string& profile_name, const std::string& status,
                                      const std::string& location, const std::string& param,
                                      const std::string& type, const std::string& old_target) {
  return TargetAlertPages::Save(*this, kProgram, key, profile, profile_name, status, location,
                                param, type, old_target);
}
// The unnamed argument is accepted and ignored, as in the other three delete methods; the target
// text identifies the entry.
com::HRESULT Access::DelProgramAlert(const std::string& profile, const std::string&,
                                     const std::string& profile_name, const std::string& status,
                                     const std::string& type, const std::string& target) {
  return TargetAlertPages::Delete(*this, kProgram, profile, profile_name, status, type, target);
}

com::HRESULT Access::GetHttpAlert(const std::string& profile, const std::string& name,
                                  const std::string& status, const std::string& type) {
  return TargetAlertPages::List(*this, kHttp, profile, name, status, type);
}
com::HRESULT Access::EditHttpAlert(const std::string& key, const std::string& profile,
                                   const std::string& location, const std::string& param,
                                   const std::string& profile_name, const std::string& status,
                                   const std::string& type) {
  return TargetAlertPages::Form(*this, kHttp, key, profile, location, param, profile_name, status,
                                type);
}
// `param` is joined to the location by StoredTarget, so the data layer sees a single text.
com::HRESULT Access::SaveHttpAlert(const std::string& key, const std::string& profile,
                                   const std::string& profile_name, const std::string& status,
                                   const std::string& location, const std::string& param,
                                   const std::string& type, const std::string& old_target) {
  return TargetAlertPages::Save(*this, kHttp, key, profile, profile_name, status, location, param,
                                type, old_target);
}
com::HRESULT Access::DelHttpAlert(const std::string& profile, const std::string&,
                                  const std::string& profile_name, const std::string& status,
                                  const std::string& type, const std::string& target) {
  return TargetAlertPages::Delete(*this, kHttp, profile, profile_name, status, type, target);
}

com::HRESULT Access::GetNTMessageAlert(const std::string& profile, const std::string& name,
                                       const std::string& status, const std::string& type) {
  return TargetAlertPages::List(*this, kWindowsMessage, profile, name, status, type);
}
// `param` is part of the signature but has no effect, because Form reads it only for kinds with
// parameters.
com::HRESULT Access::EditNTMessaageAlert(const std::string& key, const std::string& profile,
                                         const std::string& location, const std::string& param,
                                         const std::string& profile_name, const std::string& status,
                                         const std::string& type) {
  return TargetAlertPages::Form(*this, kWindowsMessage, key, profile, location, param, profile_name,
                                status, type);
}
// Takes no parameters and passes "" in their place, so what is stored is the trimmed location
// alone.
com::HRESULT Access::SaveNTMessaageAlert(const std::string& key, const std::string& profile,
                                         const std::string& profile_name, const std::string& status,
                                         const std::string& location, const std::string& type,
                                         const std::string& old_target) {
  return TargetAlertPages::Save(*this, kWindowsMessage, key, profile, profile_name, status,
                                location, "", type, old_target);
}
com::HRESULT Access::DelNTMessageAlert(const std::string& profile, const std::string&,
                                       const std::string& profile_name, const std::string& status,
                                       const std::string& type, const std::string& target) {
  return TargetAlertPages::Delete(*this, kWindowsMessage, profile, profile_name, status, type,
                                  target);
}

com::HRESULT Access::GetSNMPTRAPAlert(const std::string& profile, const std::string& name,
                                      const std::string& status, const std::string& type) {
  return TargetAlertPages::List(*this, kSnmpTrap, profile, name, status, type);
}
com::HRESULT Access::EditSNMPTRAPAlert(const std::string& key, const std::string& profile,
                                       const std::string& location, const std::string& param,
                                       const std::string& profile_name, const std::string& status,
                                       const std::string& type) {
  return TargetAlertPages::Form(*this, kSnmpTrap, key, profile, location, param, profile_name,
                                status, type);
}
// As with Windows messages, "" stands in for the parameters. The type directly follows the
// location here, which differs from the order in the program and HTTP savers.
com::HRESULT Access::SaveSNMPTRAPAlert(const std::string& key, const std::string& profile,
                                       const std::string& profile_name, const std::string& status,
                                       const std::string& location, const std::string& type,
                                       const std::string& old_target) {
  return TargetAlertPages::Save(*this, kSnmpTrap, key, profile, profile_name, status, location, "",
                                type, old_target);
}
com::HRESULT Access::DelSNMPTRAPAlert(const std::string& profile, const std::string&,
                                      const std::string& profile_name, const std::string& status,
                                      const std::string& type, const std::string& target) {
  return TargetAlertPages::Delete(*this, kSnmpTrap, profile, profile_name, status, type, target);
}

}  // namespace qxweb
