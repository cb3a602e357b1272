// Access: the select lists of the profile editors and the editor and saver of web-page
// and TCP-port profiles, the model the editors of the other kinds follow.
#include "common/codes.h"
#include "common/data/class_service.h"
#include "common/data/service_type_classes.h"
#include "web/common/access.h"
#include "web/common/data_object.h"
#include "web/common/profile_form.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

constexpr char kSaveFailed[] = "Save failed,Maybe the profile name is the same. ";
constexpr char kProfileList[] = "../Profile/profiles.asp?TOP1=YES";
constexpr std::string_view kAppTypes[] = {"WIN", "WEB", "SQL", "NET"};
constexpr int kLabelWidth = 231;
constexpr int kValueWidth = 351;

std::string AppTypeRow(const std::string& app_type, const std::string& width1,
                       const std::string& width2, bool all) {
  std::string html =
      "<tr><td class='tablecolortitle' align='right' width=" + web::HTMLEncode(width1) +
      "><font class='BoldFont'>Application Type</font></td><td width=" + web::HTMLEncode(width2) +
      " class='tablecolorcontent'><font class='DefaultFont'>"
      "<select  name='AppType' style='WIDTH: 150px' onchange='return "
      "AppType_onchange()' class='NormalFont'>";
  if (all && app_type.empty()) html += "<option value=''>&nbsp;</option>";
  for (std::string_view word : kAppTypes) {
    bool selected = app_type == word;
    if (!all && !selected) continue;
    html += "<option value='" + std::string(word) + "'" + (selected ? " selected" : "") + ">" +
            std::string(word) + "</option>";
  }
  return html + "</select></font>&nbsp;</td></tr>";
}

// The end of a service-type option: its port in brackets for a TCP-port type.
std::string OptionEnd(std::string_view app_type, bool selected, const std::string& port) {
  std::string gap = selected ? "&nbsp; " : "&nbsp;";
  if (app_type == "NET") return gap + "(" + web::HTMLEncode(port) + ")</font></option>";
  if (app_type == "SQL") return gap + "</font></option>";
  return "&nbsp; </font></option>";
}

// The form's opening and the profile section's header.
std::string FormStart(const std::string& script_name, bool new_mode, web::Server& server) {
  return SystemTabBar("Profile") + "<form" + (new_mode ? " id=\"editconf\"" : "") +
         " name=\"editconf\" method=\"post\" action=\"" + web::HTMLEncode(script_name) +
         "?save=yes\" onsubmit=\"return checksys()\">" + server.CsrfField() +
         "<div align=\"center\"><table border=\"1\" bordercolorlight=\"#936F00\" "
         "bordercolordark=\"#FFFFFF\" cellspacing=\"0\" cellpadding=\"3\" width=\"600\">";
}

std::string FormEnd() {
  return "</table><table border=\"0\" align=\"center\" width=\"600\"><tr><td align=\"center\">"
         "<input type=\"submit\" value=\"Save\" class=\"NormalFont\">&nbsp;&nbsp;"
         "<input type=\"button\" value=\"Cancel\" class=\"NormalFont\" "
         "onclick=\"location.href='profiles.asp?TOP1=YES'\"></td></tr></table></div></form>"
         "<br><br></td></tr></table>";
}

std::string NameRow(const std::string& name, bool new_mode, int label_width, int value_width) {
  std::string input = "<input type=\"text\" name=\"ServiceName\" size=\"40\" value=\"" +
                      web::HTMLEncode(name) + "\" class=\"NormalFont\"" +
                      (new_mode ? "" : " onfocus=\"this.blur()\"") + ">";
  return FieldRow("Profile Name", input, label_width, value_width);
}

std::string TypeSelectOpen(int label_width, int value_width) {
  return "<tr><td class=\"tablecolortitle\" align=\"right\" width=\"" +
         std::to_string(label_width) +
         "\"><font class=\"BoldFont\">Service Type</font></td><td class=\"tablecolorcontent\" "
         "width=\"" +
         std::to_string(value_width) +
         "\"><font class=\"DefaultFont\"><select name=\"Type\" style=\"WIDTH: 150px\" "
         "class=\"NormalFont\" onchange=\"return Type_onchange()\">";
}

constexpr char kTypeSelectClose[] = "</select></font></td></tr>";

bool IsWebTypeName(const std::string& type) {
  std::string upper = UpperAscii(type);
  return upper == UpperAscii(std::string(qx::kServiceHttp)) ||
         upper == UpperAscii(std::string(qx::kServiceHttps));
}

bool IsWebTypeNumber(const std::string& number) {
  std::string trimmed = TrimBlanks(number);
  return trimmed == std::to_string(qx::kServiceTypeHttp) ||
         trimmed == std::to_string(qx::kServiceTypeHttps);
}

// The rows of the web and TCP-port editor after the service type.
struct WebFields {
  std::string url, poll, response, completion, throughput, timeout;
  bool collect = true, enabled = true;
};

std::string WebRows(const WebFields& f, bool web_type) {
  auto row = [](std::string_view label, std::string_view name, const std::string& value, int size,
                bool nowrap = false) {
    return FieldRow(label, TextInput(name, value, size), kLabelWidth, kValueWidth, nowrap);
  };
  std::string html = row("Host Name/IP", "URL", f.url, 40) +
                     row("Polling Period(sec)", "POLL", f.poll, 20) +
                     row("Response Time Threshold(sec)", "ResponseTime", f.response, 20);
  if (web_type) {
    html += row("Completion Time Threshold(sec)", "CompletionTime", f.completion, 20, true) +
            row("Throughput Threshold(kbps)", "Throughput", f.throughput, 20, true);
  } else {
    html += HiddenInput("CompletionTime", "NULL") + HiddenInput("Throughput", "NULL");
  }
  return html + row("Time Out(sec)", "TimeOut", f.timeout, 20) +
         FieldRow("Collect Data", CheckBox("CollectData", f.collect), kLabelWidth, kValueWidth) +
         FieldRow("Enabled", CheckBox("Enabled", f.enabled), kLabelWidth, kValueWidth);
}

// The options of the service types of one application type, from the current row on.
std::string ProfileOptions(ado::Recordset& types, const std::string& type,
                           const std::string& app_type) {
  std::string wanted = UpperAscii(app_type);
  std::string html;
  for (; !types.IsEof(); types.MoveNext()) {
    int32_t number = types.Value("STRFNBR").ToLong();
    if (number == 0) continue;
    std::string_view kind = qx::AppTypeOf(number);
    if (kind != wanted) continue;
    bool selected = type == std::to_string(number);
    html += "<option value='" + std::to_string(number) + "'" + (selected ? "  selected" : "") +
            "><font class='DefaultFont'>" + web::HTMLEncode(types.Value("STSERV").ToText()) +
            OptionEnd(kind, selected, types.Value("STPORT").ToText());
  }
  return html;
}

// The option of the profile's own service type; "" when `types` does not hold it.
std::string ProfileOption(const ado::Recordset& profile, ado::Recordset& types) {
  int32_t own = profile.Value("STRFNBR").ToLong();
  for (; !types.IsEof(); types.MoveNext()) {
    if (types.Value("STRFNBR").ToLong() != own) continue;
    std::string end =
        qx::AppTypeOf(own) == "NET"
            ? "&nbsp; (" + web::HTMLEncode(types.Value("STPORT").ToText()) + ")</font></option>"
            : std::string("&nbsp; </font></option>");
    return "<option value='" + std::to_string(own) + "' selected><font class='DefaultFont'>" +
           web::HTMLEncode(types.Value("STSERV").ToText()) + end;
  }
  return "";
}

}  // namespace

com::HRESULT Access::WriteAppTypeCombobox1(const std::string& app_type, const std::string& width1,
                                           const std::string& width2) {
  return Run([&] { Response().Write(AppTypeRow(app_type, width1, width2, true)); });
}

com::HRESULT Access::WriteAppTypeCombobox2(const std::string& app_type, const std::string& width1,
                                           const std::string& width2) {
  return Run([&] { Response().Write(AppTypeRow(app_type, width1, width2, false)); });
}

com::HRESULT Access::WriteProfileCombobox(ado::Recordset* types, const std::string& type,
                                          const std::string& app_type) {
  return Run([&] { Response().Write(ProfileOptions(*types, type, app_type)); });
}

com::HRESULT Access::WriteProfileCombobox2(ado::Recordset* profile, ado::Recordset* types) {
  return Run([&] { Response().Write(ProfileOption(*profile, *types)); });
}

com::HRESULT Access::EditProfiles(const std::string& number, const std::string& type) {
  return Run([&] {
    if (!GatePasses()) return;
    const web::Request& request = Request();
    std::string app_type = request.Item("AppType");
    std::string width1 = std::to_string(kLabelWidth), width2 = std::to_string(kValueWidth);
    bool new_mode = number.empty();
    Response().Write(FormStart(script_name(), new_mode, Server()));
    auto types = CreateDataObject<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
    if (new_mode) {
      std::string chosen = request.QueryString("ATYPE");
      Response().Write(NameRow(request.QueryString("ServiceName"), true, kLabelWidth, kValueWidth));
      qx::RecordsetPtr enabled = types->ReadEnableWeb();
      enabled->SetSort("STSERV Asc");
      Response().Write(
          AppTypeRow(app_type, width1, width2, true) + TypeSelectOpen(kLabelWidth, kValueWidth) +
          "<option value=''>&nbsp;</option>" + ProfileOptions(*enabled, chosen, app_type));
      enabled->Close();
      bool web_type = IsWebTypeNumber(chosen);
      WebFields fields{"", "30", "10", web_type ? "20" : "", web_type ? "100" : "", "30"};
      Response().Write(kTypeSelectClose + HiddenInput("SVRFNBR", "") + WebRows(fields, web_type));
    } else if (std::optional<int32_t> key = WholeNumberOf(number)) {
      auto profiles = CreateDataObject<qx::IClassService>(qx::kProgIdClassService);
      qx::RecordsetPtr profile = profiles->Read(std::to_string(*key));
      bool web_type = IsWebTypeName(type);
      for (; !profile->IsEof(); profile->MoveNext()) {
        std::map<int32_t, std::string> thresholds = ThresholdTexts(*profile);
        WebFields fields{FirstParameter(*profile),
                         SecondsText(profile->Value("SVPOLL")),
                         thresholds[qx::kMetricResponseTime],
                         thresholds[qx::kMetricCompletionTime],
                         thresholds[qx::kMetricThroughput],
                         thresholds[qx::kMetricTimeout],
                         FlagOf(*profile, "SVDATA"),
                         FlagOf(*profile, "SVENABLE")};
        // Every type, enabled or not: a profile keeps the type it was made with.
        qx::RecordsetPtr all = types->Read("ALL");
        Response().Write(
            NameRow(profile->Value("SVNAME").ToText(), false, kLabelWidth, kValueWidth) +
            AppTypeRow(app_type, width1, width2, false) + TypeSelectOpen(kLabelWidth, kValueWidth) +
            ProfileOption(*profile, *all) + kTypeSelectClose + HiddenInput("SVRFNBR", number) +
            WebRows(fields, web_type));
        all->Close();
      }
      profile->Close();
    }
    Response().Write(FormEnd());
  });
}

com::HRESULT Access::SaveProfiles() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const web::Request& request = Request();
    auto profile = CreateDataObject<qx::IClassService>(qx::kProgIdClassService);
    int32_t key = ProfileKey(request.Form("SVRFNBR"));
    profile->put_SVRFNBR(key);
    // The type is stored with a new profile only; a change keeps it.
    if (key == -1) profile->put_STRFNBR(ServiceTypeOf(request.Form("Type")));
    std::string name = request.Form("ServiceName");
    profile->put_SVNAME(name);
    profile->put_URL(request.Form("URL"));
    profile->put_SVPOLL(Milliseconds(request.Form("POLL")));
    if (auto t = Threshold(request.Form("ResponseTime"))) profile->put_ResponseTime(*t);
    if (auto t = Threshold(request.Form("CompletionTime"))) profile->put_CompletionTime(*t);
    if (auto t = Threshold(request.Form("Throughput"))) profile->put_Throughput(*t);
    if (auto t = Threshold(request.Form("TimeOut"))) profile->put_TimeOut(*t);
    profile->put_SVDATA(Ticked(request.Form("CollectData")));
    profile->put_SVENABLE(Ticked(request.Form("Enabled")));
    int32_t result = profile->Save();
    AddSystemLog(GetLogTime(), SessionUser(),
                 (key == -1 ? "Add New Service :" : "Modify Service :") + name);
    if (result == 1) {
      Response().Redirect(kProfileList);
    } else {
      Response().Write(kSaveFailed);
    }
  });
}

}  // namespace qxweb
