// Access: the select lists of the profile editors, the editor and saver of web-page
// and TCP-port profiles, and the service type added on the way from that editor.
#include <algorithm>
#include <string>
#include <utility>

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

constexpr int kLabelWidth = 231;
constexpr int kValueWidth = 351;

bool IsWebType(int32_t number) {
  return number == qx::kServiceTypeHttp || number == qx::kServiceTypeHttps;
}

bool IsWebTypeName(const std::string& type) {
  std::string upper = UpperAscii(type);
  return upper == UpperAscii(std::string(qx::kServiceHttp)) ||
         upper == UpperAscii(std::string(qx::kServiceHttps));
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
                     PollRow(f.poll, kLabelWidth, kValueWidth) +
                     row("Response Time Threshold(sec)", "ResponseTime", f.response, 20);
  if (web_type) {
    html += row("Completion Time Threshold(sec)", "CompletionTime", f.completion, 20, true) +
            row("Throughput Threshold(kbps)", "Throughput", f.throughput, 20, true);
  } else {
    html += HiddenInput("CompletionTime", "NULL") + HiddenInput("Throughput", "NULL");
  }
  return html + row("Time Out(sec)", "TimeOut", f.timeout, 20) +
         FlagRows(f.collect, f.enabled, kLabelWidth, kValueWidth);
}

// The web and TCP-port kind; `new_type` is the type a new form preselects, `type_name`
// the name of an edited profile's type as the list's link gives it. Without that name
// (the way back from a service type added on the way) the profile's own type tells.
// The profile number that the service-type form carries: digits, or empty.
std::string ProfileNumberOf(const std::string& number) {
  bool digits =
      std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) ThrowTypeMismatch("Quolvanix.Access", "SVRFNBR");
  return number;
}

// What the web and TCP-port editor needs to be whole again when the service-type form
// sends the browser back to it: the application type and, for a profile not yet saved,
// the name typed and the service type chosen (the new one where one was added).
struct EditorState {
  std::string app_type, name, type;
};

// The editor of profile `profile` (digits or empty) as `state` left it; each value of
// `state` is in the address only when it is not empty.
std::string EditorAddress(web::Server& server, const std::string& profile,
                          const EditorState& state) {
  std::string address = "../Profile/editprofiles.asp?SVRFNBR=" + server.URLEncode(profile);
  const std::pair<const char*, const std::string*> kValues[] = {
      {"AppType", &state.app_type}, {"ServiceName", &state.name}, {"ATYPE", &state.type}};
  for (const auto& [key, value] : kValues) {
    if (!value->empty()) address += "&" + std::string(key) + "=" + server.URLEncode(*value);
  }
  return address;
}

// The number of the service type named `name`, "" when there is none.
std::string ServiceTypeNumberOf(qx::IClassUserServiceType& types, const std::string& name) {
  qx::RecordsetPtr rows = types.ReadUserST();
  std::string number;
  for (; !rows->IsEof() && number.empty(); rows->MoveNext()) {
    if (qx::EqualsNoCase(rows->Value("STSERV").ToText(), name))
      number = rows->Value("STRFNBR").ToText();
  }
  rows->Close();
  return number;
}

ProfileKind WebKind(const std::string& new_type, const std::string& type_name) {
  ProfileKind kind;
  kind.label_width = kLabelWidth;
  kind.value_width = kValueWidth;
  kind.app_label_width = kLabelWidth;
  kind.app_value_width = kValueWidth;
  kind.new_type = new_type;
  kind.rows = [new_type, type_name](const ado::Recordset* profile) {
    if (profile == nullptr) {
      std::optional<int32_t> chosen = WholeNumberOf(new_type);
      bool web_type = chosen && IsWebType(*chosen);
      return WebRows({"", "30", "10", web_type ? "20" : "", web_type ? "100" : "", "30"}, web_type);
    }
    std::map<int32_t, std::string> thresholds = ThresholdTexts(*profile);
    WebFields fields{FirstParameter(*profile),
                     SecondsText(profile->Value("SVPOLL")),
                     thresholds[qx::kMetricResponseTime],
                     thresholds[qx::kMetricCompletionTime],
                     thresholds[qx::kMetricThroughput],
                     thresholds[qx::kMetricTimeout],
                     FlagOf(*profile, "SVDATA"),
                     FlagOf(*profile, "SVENABLE")};
    bool web_type = type_name.empty() ? IsWebType(profile->Value("STRFNBR").ToLong())
                                      : IsWebTypeName(type_name);
    return WebRows(fields, web_type);
  };
  kind.new_text = "Add New Service :";
  kind.change_text = "Modify Service :";
  kind.store = [](qx::IClassService& profile, const web::Request& request, bool) {
    profile.put_URL(request.Form("URL"));
    if (auto t = Threshold(request.Form("ResponseTime"))) profile.put_ResponseTime(*t);
    if (auto t = Threshold(request.Form("CompletionTime"))) profile.put_CompletionTime(*t);
    if (auto t = Threshold(request.Form("Throughput"))) profile.put_Throughput(*t);
    if (auto t = Threshold(request.Form("TimeOut"))) profile.put_TimeOut(*t);
  };
  return kind;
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
    WriteProfileEditor(Page(), number, WebKind(Request().QueryString("ATYPE"), type));
  });
}

com::HRESULT Access::SaveProfiles() {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    SaveProfile(Page(), WebKind("", ""));
  });
}

com::HRESULT Access::AddConPort(const std::string& number) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    std::string profile = ProfileNumberOf(number);
    web::Server& server = Server();
    const web::Request& request = Request();
    const EditorState state{request.QueryString("AppType"), request.QueryString("ServiceName"),
                            request.QueryString("ATYPE")};
    auto row = [](std::string_view label, std::string_view input) {
      return "<tr><td align=\"right\" width=\"130\" class=\"tablecolortitle\">"
             "<font class=\"BoldFont\">" +
             std::string(label) + "</font></td><td width=\"470\" class=\"tablecolorcontent\">" +
             std::string(input) + "</td></tr>";
    };
    Response().Write(
        SystemTabBar("Profile") + "<form name=\"editport\" method=\"post\" action=\"" +
        server.HTMLEncode(script_name()) + "?save=yes\" onsubmit=\"return IsPort()\">" +
        server.CsrfField() +
        "<div align='center'><table width=\"600\" border=\"1\" bordercolorlight=\"#936F00\" "
        "bordercolordark=\"#FFFFFF\" cellspacing=\"0\" cellpadding=\"2\">" +
        row("Port Number",
            "<input type=\"text\" name=\"Number\" value=\"\" class=\"NormalFont\" "
            "onkeyup=\"searchPort()\">") +
        row("Service Type",
            "<input type=\"text\" name=\"Service\" value=\"\" class=\"NormalFont\">") +
        row("Enabled", CheckBox("Enabled", true)) + HiddenInput("SVRFNBR", profile) +
        HiddenInput("AppType", state.app_type) + HiddenInput("ServiceName", state.name) +
        HiddenInput("ATYPE", state.type) +
        "</table><table border=\"0\" align=\"center\" width=\"602\"><tr><td align=\"center\">"
        "<input type=\"submit\" value=\"Save\" class=\"NormalFont\">&nbsp;&nbsp;"
        "<input type=\"button\" value=\"Cancel\" class=\"NormalFont\" "
        "onclick=\"location.href='" +
        // URL-encoded values hold no quote, so the address stands in a script string.
        server.HTMLEncode(EditorAddress(server, profile, state)) +
        "'\"></td></tr></table></div></form> <br></td></tr></table>");
  });
}

com::HRESULT Access::SaveConPort(const std::string& number) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    std::string profile = ProfileNumberOf(number);
    const web::Request& request = Request();
    std::string name = request.Form("Service");
    if (RefuseInvalidName(Response(), name)) return;
    auto types = CreateDataObject<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
    types->put_STPORT(request.Form("Number"));
    types->put_STSERV(name);
    types->put_STENABLE(request.Form("Enabled") == "TRUE" ? 1 : 0);
    if (types->Add() == 1) {
      AddSystemLog(GetLogTime(), SessionUser(), "Add New ServiceType :" + name);
      EditorState state{request.Form("AppType"), request.Form("ServiceName"),
                        request.Form("ATYPE")};
      // A profile still being made gets the new type chosen, among the TCP-port types.
      if (profile.empty()) {
        state.app_type = "NET";
        state.type = ServiceTypeNumberOf(*types, name);
      }
      Response().Redirect(EditorAddress(Server(), profile, state));
    } else {
      Response().Write("Save failed,Maybe the Service Type existed.");
    }
  });
}

}  // namespace qxweb
