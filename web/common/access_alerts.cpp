// Access: the Alert section's policy matrix (the statuses of a profile's type by alert
// methods, with the profile chooser), its tab bar, and the routines the alert pages share.
#include <array>
#include <optional>
#include <string_view>

#include "common/data/class_alerts.h"
#include "web/common/access.h"
#include "web/common/alert_routines.h"
#include "web/common/data_object.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

// A column of the matrix: its heading, the methods that light it and its method page.
struct Column {
  // The table also fixes the page order: the heading row, the status rows and the row of ALL
  // buttons each walk it front to back.
  std::string_view heading;
  // A cell lights when at least one of these methods has an entry, so the Email column covers TO,
  // CC and BCC with one icon.
  std::array<std::string_view, 3> methods;  // "" ends the list
  std::string_view page;
  bool windows_only;
};

constexpr std::array<Column, 6> kColumns = {{
    {"Email", {"TO", "CC", "BCC"}, "email", false},
    {"ICQ", {"ICQ", "", ""}, "ICQ", false},
    {"SNMP Trap", {"SNMPTRAP", "", ""}, "SNMPTRAP", false},
    {"Windows Message", {"NTMESSAGE", "", ""}, "NTMESSAGE", true},
    {"HTTP Request", {"HTTP", "", ""}, "HTTP", false},
    {"Command-line", {"PROGRAM", "", ""}, "program", false},
}};

// The profile number a page received.
int32_t ProfileNumber(const std::string& text, const std::string& source) {
  // Text that is no whole number, or one too large such as 99999999999, ends the page with a
  // failed result instead of reaching a query.
  return WholeNumberOrMismatch(text, source, "SVRFNBR");
}

}  // namespace

com::HRESULT Access::Mainalert() {
  // There is no gate here: the tab bar is written for a visitor who is not signed in as well.
  return Run([&] { Response().Write(AlertsTabBar("ALERT")); });
}

com::HRESULT Access::Radio2Status(const std::string& row_name, std::string* status) {
  // A row name without a word is no error: the caller gets S_OK and an empty word, so it has to
  // test the text and not the result.
  if (status == nullptr) return com::E_POINTER;
  *status = RowStatusWord(row_name);
  return com::S_OK;
}

// Flattens the shaped policy recordset into one row per profile, reading from the current position
// to the end without rewinding. The output pointer is set only after the last row, so a failure
// leaves it as it was.
com::HRESULT Access::GetAlertData(ado::Recordset* policy, com::ComPtr<ado::Recordset>* profiles) {
  if (policy == nullptr || profiles == nullptr) return com::E_POINTER;
  return Run([&] {
    // The list has no connection behind it; its fields must be appended before Open, because ADO
    // fixes the field set of an open recordset.
    com::ComPtr<ado::Recordset> list = ado::CreateRecordset();
    for (std::string_view field : {"Num", "Name", "Port", "PortName", "URL"})
      list->AppendField(field, ado::DataType::kVarChar, 50);
    list->AppendField("Enable", ado::DataType::kInteger, 0);
    list->Open();
    for (; !policy->IsEof(); policy->MoveNext()) {
      list->AddNew();
      list->SetValue("Num", com::Variant(policy->Value("SVRFNBR").ToText()));
      list->SetValue("Name", com::Variant(TextOrEmpty(policy->Value("SVNAME"))));
      // Declared inside the loop so that a profile with no type or URL row gets empty texts and
      // not those of the profile before it. Only the first row of each chapter is used.
      std::string port, port_name, url;
      qx::RecordsetPtr type = policy->Chapter("rsPort");
      if (!type->IsEof()) {
        port = TextOrEmpty(type->Value("STRFNBR"));
        port_name = TextOrEmpty(type->Value("STSERV"));
      }
      qx::RecordsetPtr urls = policy->Chapter("rsUrl");
      if (!urls->IsEof()) url = TextOrEmpty(urls->Value("SPVALUE"));
      list->SetValue("Port", com::Variant(port));
      list->SetValue("PortName", com::Variant(port_name));
      list->SetValue("URL", com::Variant(url));
      list->SetValue("Enable", policy->Value("SVENABLE"));
    }
    *profiles = list;
  });
}

com::HRESULT Access::GetAlertConfig(const std::string& profile_number) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    std::string chosen = profile_number;
    // Called for its check alone, before the first query. Empty text is let through because it
    // means the first profile of the chooser.
    if (!chosen.empty()) ProfileNumber(chosen, source());
    std::string html = AlertsTabBar("ALERT");
    auto alerts = CreateDataObject<qx::IClassAlerts>(qx::kProgIdClassAlerts);
    qx::RecordsetPtr every = alerts->Read("ALL");
    com::ComPtr<ado::Recordset> profiles;
    com::HRESULT hr = GetAlertData(every.get(), &profiles);
    // GetAlertData reports by result code, so its failure is turned back into an exception here to
    // leave the enclosing Run.
    if (com::Failed(hr)) throw com::Error(hr, source(), "the profile list cannot be made");
    // The sort comes before the loop because the first row also becomes the default: with 8 "A
    // first" and 3 "Shop & Co" and no number given, 8 is chosen.
    profiles->SetSort("Name");
    html +=
        "<form name=\"powersearch\" method=\"post\"><table width=\"100%\"><tr><td align=\"center\">"
        "<p align=\"center\"><span class=\"NormalFont\">Profile&nbsp;&nbsp;</span>"
        "<select name=\"SVRFNBR\" style=\"width:130px\" class=\"NormalFont\" "
        "onchange=\"return radiosubmit()\">";
    for (profiles->MoveFirst(); !profiles->IsEof(); profiles->MoveNext()) {
      std::string number = profiles->Value("Num").ToText();
      if (chosen.empty()) chosen = number;
      html += "<option value=\"" + Server().HTMLEncode(number) + "\"" +
              (number == chosen ? " selected" : "") + ">" +
              Server().HTMLEncode(profiles->Value("Name").ToText()) + "</option>";
    }
    html += "</select></p></td></tr></table></form>";
    // With no profile stored the page still appears: number 0 matches nothing, the type stays
    // empty, and the matrix shows the rows NO RESPONSE and SLOW RESPONSE without a hook.
    if (chosen.empty()) chosen = "0";
    // Links and queries below use the text made from the parsed number, not the text received.
    const std::string profile = std::to_string(ProfileNumber(chosen, source()));

    std::string name, type_number, type_name;
    qx::RecordsetPtr entries;
    qx::RecordsetPtr policy = alerts->Read(profile);
    if (!policy->IsEof()) {
      name = TextOrEmpty(policy->Value("SVName"));
      entries = policy->Chapter("rsData");
      qx::RecordsetPtr type = policy->Chapter("rsPort");
      if (!type->IsEof()) {
        type_number = TextOrEmpty(type->Value("STRFNBR"));
        type_name = TextOrEmpty(type->Value("STSERV"));
      }
    }
    int32_t windows = 0;
    // A failed platform query counts as not Windows, which hides the Windows Message column.
    if (com::Failed(ThreadSystem().IsWinNT(&windows))) windows = 0;
    // All three column loops must apply this same filter, or headings, cells and ALL buttons would
    // no longer line up.
    auto shown = [&](const Column& column) { return !column.windows_only || windows != 0; };

    html +=
        "<div align=\"center\"><center><table width=\"600\" border=\"1\" "
        "bordercolorlight=\"#936F00\" bordercolordark=\"#FFFFFF\" cellspacing=\"0\" "
        "cellpadding=\"3\"><TBODY><tr><td class=\"tablecolortitle\" align=\"center\">"
        "<span class=\"DefaultFont\"></span></td>";
    for (const Column& column : kColumns) {
      if (!shown(column)) continue;
      html += "<td class=\"tablecolortitle\" align=\"center\"><span class=\"DefaultFont\">" +
              std::string(column.heading) + "</span></td>";
    }
    html += "</tr>";
    const std::vector<std::string> statuses = StatusListOfType(type_number);
    const std::string link_tail = "&name=" + Server().URLEncode(name) +
                                  "&UrlType=" + Server().URLEncode(type_name) + "&page=";
    // The alert page takes the number as SVREFNBR, while the chooser on this page posts SVRFNBR;
    // the two spellings are not interchangeable.
    const std::string link_head = "alert.asp?TOP4=YES&SVREFNBR=" + Server().URLEncode(profile);
    // The last word of each list is ALL, which gets the button row instead of a matrix row.
    // Writing the bound as i + 1 avoids the wrap that size() - 1 would give on an empty list.
    for (size_t i = 0; i + 1 < statuses.size(); ++i) {
      const std::string& status = statuses[i];
      html +=
          "<tr><td class=\"tablecolortitle\" align=\"center\" height=\"40\">"
          "<span class=\"DefaultFont\">" +
          Server().HTMLEncode(status) + "</span></td>";
      for (const Column& column : kColumns) {
        if (!shown(column)) continue;
        bool lit = false;
        for (std::string_view method : column.methods) {
          // Once one method has lit the cell the rest are skipped, which saves their lookups.
          if (method.empty() || lit) continue;
          lit =
              HasAlertRule(*alerts, profile, statuses, entries.get(), status, std::string(method));
        }
        std::string href = link_head + "&radionname=" + Server().URLEncode(status) + link_tail +
                           std::string(column.page);
        html += std::string("<td class=\"") +
                (lit ? "Alerttablecolorcontent" : "tablecolorcontent") +
                "\" align=\"center\" height=\"40\" width=\"70\"><span class=\"DefaultFont\">"
                "<a href=\"" +
                Server().HTMLEncode(href) + "\"><img src=\"../images/" +
                (lit ? "hook.gif" : "dot.gif") +
                "\" border=\"0\" width=\"70\" height=\"40\"></a></span></td>";
      }
      html += "</tr>";
    }
    html +=
        "<tr><form><td class=\"tablecolortitle\" valign=\"middle\" height=\"40\">"
        "<span class=\"DefaultFont\">&nbsp;</span></td>";
    for (const Column& column : kColumns) {
      if (!shown(column)) continue;
      std::string href = link_head + "&radionname=ALL" + link_tail + std::string(column.page);
      // The order of encoding matters: the browser first decodes the attribute and then runs the
      // script, so the script encoding is applied first and the HTML encoding around it.
      html +=
          "<td class=\"tablecolorcontent\" valign=\"middle\" width=\"70\" height=\"40\">"
          "<input type=\"button\" value=\"  ALL  \" class=\"NormalFont\" "
          "onclick=\"" +
          Server().HTMLEncode("window.location='" + web::JSEncode(href) + "'") + "\"></td>";
    }
    html += "</form></tr></TBODY></TABLE></center></div>";
    // The entries stay null when the profile was not found, while the other recordsets exist at
    // this point on each path.
    if (entries) entries->Close();
    policy->Close();
    profiles->Close();
    every->Close();
    html += "<div align='center'><center>  <p>&nbsp;</p><center></div> </td></tr></table>";
    // The page is written in one piece at the end, so a failure further up leaves no half-built
    // matrix in the response.
    Response().Write(html);
  });
}

}  // namespace qxweb
