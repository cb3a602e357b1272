/*
 * Builds the form on which a profile is created or edited, and stores what that form posts. The
 * ProfileKind given by the caller supplies what differs between kinds: widths, texts, extra rows
 * and the step that stores them. WriteProfileEditor writes the form, and SaveProfile reads the
 * same field names back, so a renamed field must change in both. The hidden SVRFNBR field links
 * the two: empty for a new profile, otherwise the profile's number. The remaining functions build
 * rows and inputs, read a profile's child recordsets, and convert between stored numbers and form
 * text.
 */
#include "web/common/profile_form.h"

#include "common/codes.h"
#include "common/data/service_type_classes.h"
#include "platform/com/error.h"
#include "web/common/data_object.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

constexpr char kSource[] = "Quolvanix.Access";
constexpr char kSaveFailed[] = "Save failed,Maybe the profile name is the same. ";
constexpr char kProfileList[] = "../Profile/profiles.asp?TOP1=YES";
// The chosen word comes back as the request's AppType and is compared with the answer of
// qx::AppTypeOf in ProfileOptions, so the spellings must agree.
constexpr std::string_view kAppTypes[] = {"WIN", "WEB", "SQL", "NET"};

// Accepts the word in any case and with blanks around it, so " null " counts too. It is the text
// ThresholdTexts and UtilizationText show for a value that is not set.
bool IsNullWord(std::string_view text) { return UpperAscii(TrimBlanks(text)) == "NULL"; }

// The end of a service-type option: its port in brackets for a TCP-port type.
std::string OptionEnd(std::string_view app_type, bool selected, const std::string& port) {
  // A selected option gets an extra blank: port 25 of a NET type ends as "&nbsp; (25)" when
  // selected and "&nbsp;(25)" when not.
  std::string gap = selected ? "&nbsp; " : "&nbsp;";
  if (app_type == "NET") return gap + "(" + web::HTMLEncode(port) + ")</font></option>";
  if (app_type == "SQL") return gap + "</font></option>";
  return "&nbsp; </font></option>";
}

// The Profile section's header and the form's opening.
std::string FormStart(const ProfilePage& page, bool new_mode) {
  // The form posts to its own page with save=yes added. checksys() must come from the page's
  // script; when it returns false, the browser does not submit.
  return SystemTabBar("Profile") + "<form" + (new_mode ? " id=\"editconf\"" : "") +
         " name=\"editconf\" method=\"post\" action=\"" + web::HTMLEncode(page.script_name) +
         "?save=yes\" onsubmit=\"return checksys()\">" + page.server.CsrfField() +
         "<div align=\"center\"><table border=\"1\" bordercolorlight=\"#936F00\" "
         "bordercolordark=\"#FFFFFF\" cellspacing=\"0\" cellpadding=\"3\" width=\"600\">";
}

// Closes the table, div and form that FormStart opens, so the two must change together. The last
// cell, row and table ends have no opening tag in FormStart's own text.
constexpr char kFormEnd[] =
    "</table><table border=\"0\" align=\"center\" width=\"600\"><tr><td align=\"center\">"
    "<input type=\"submit\" value=\"Save\" class=\"NormalFont\">&nbsp;&nbsp;"
    "<input type=\"button\" value=\"Cancel\" class=\"NormalFont\" "
    "onclick=\"location.href='profiles.asp?TOP1=YES'\"></td></tr></table></div></form>"
    "<br><br></td></tr></table>";

// When editing, the name field gives up the focus as soon as it gets it, so the name is not typed
// over, yet it is still posted and SaveProfile stores it.
std::string NameRow(const std::string& name, bool new_mode, const ProfileKind& kind) {
  std::string input = "<input type=\"text\" name=\"ServiceName\" size=\"40\" value=\"" +
                      web::HTMLEncode(name) + "\" class=\"NormalFont\"" +
                      (new_mode ? "" : " onfocus=\"this.blur()\"") + ">";
  return FieldRow("Profile Name", input, kind.label_width, kind.value_width);
}

std::string TypeRow(std::string_view options, bool new_mode, const ProfileKind& kind) {
  // An edit_type_label_width of 0 means the kind has no special width for editing, and the common
  // label width is used.
  int label_width =
      new_mode || kind.edit_type_label_width == 0 ? kind.label_width : kind.edit_type_label_width;
  int select_width = new_mode ? 150 : kind.edit_type_select_width;
  std::string select = "<select name=\"Type\" style=\"WIDTH: " + std::to_string(select_width) +
                       "px\" class=\"NormalFont\" onchange=\"return Type_onchange()\">" +
                       std::string(options) + "</select>";
  return FieldRow("Service Type", select, label_width, kind.value_width);
}

}  // namespace

// Label and value go in as markup, unencoded, so the caller must encode any data in them. A
// label_width of 0 or less leaves the width attribute out.
std::string FieldRow(std::string_view label, std::string_view value_html, int label_width,
                     int value_width, bool label_nowrap) {
  std::string width =
      label_width > 0 ? " width=\"" + std::to_string(label_width) + "\"" : std::string();
  return "<tr><td class=\"tablecolortitle\" align=\"right\"" + width +
         (label_nowrap ? " nowrap" : "") + "><font class=\"BoldFont\">" + std::string(label) +
         "</font></td><td class=\"tablecolorcontent\" width=\"" + std::to_string(value_width) +
         "\"><font class=\"DefaultFont\">" + std::string(value_html) + "</font></td></tr>";
}

// Encodes the value but not the name, so the name must need no encoding.
std::string TextInput(std::string_view name, std::string_view value, int size) {
  return "<input type=\"text\" name=\"" + std::string(name) + "\" size=\"" + std::to_string(size) +
         "\" value=\"" + web::HTMLEncode(value) + "\" class=\"NormalFont\">";
}

std::string HiddenInput(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" +
         web::HTMLEncode(value) + "\">";
}

// A browser posts nothing for an unticked box, which is why Ticked only asks whether the value is
// empty.
std::string CheckBox(std::string_view name, bool ticked) {
  return "<input type=\"checkbox\" name=\"" + std::string(name) + "\" value=\"TRUE\"" +
         (ticked ? " checked" : "") + ">";
}

std::string Select(std::string_view name, int width, std::string_view options_html) {
  return "<select name=\"" + std::string(name) + "\" style=\"WIDTH: " + std::to_string(width) +
         "px\" class=\"NormalFont\">" + std::string(options_html) + "</select>";
}

std::string Options(const std::vector<std::string>& values, std::string_view stored,
                    bool keep_stored) {
  std::string wanted = UpperAscii(std::string(stored));
  std::string html;
  bool found = false;
  for (const std::string& value : values) {
    // Case is ignored, and only the first match is selected, so values that differ in case alone
    // cannot both be marked.
    bool selected = !found && UpperAscii(value) == wanted;
    found = found || selected;
    std::string encoded = web::HTMLEncode(value);
    html += "<option value=\"" + encoded + "\"" + (selected ? " selected" : "") + ">" + encoded +
            "</option>";
  }
  // Keeps a stored value the list no longer offers, so that saving the form does not change it:
  // "30" with a list of "10" and "20" becomes a third, selected option.
  if (keep_stored && !found && !stored.empty()) {
    std::string encoded = web::HTMLEncode(stored);
    html += "<option value=\"" + encoded + "\" selected>" + encoded + "</option>";
  }
  return html;
}

std::string AppTypeRow(const std::string& app_type, const std::string& width1,
                       const std::string& width2, bool all) {
  std::string html =
      "<tr><td class='tablecolortitle' align='right' width=" + web::HTMLEncode(width1) +
      "><font class='BoldFont'>Application Type</font></td><td width=" + web::HTMLEncode(width2) +
      " class='tablecolorcontent'><font class='DefaultFont'>"
      "<select  name='AppType' style='WIDTH: 150px' onchange='return "
      "AppType_onchange()' class='NormalFont'>";
  // The blank option appears only until a type is chosen. With `all` false the list holds just the
  // profile's own type, so it cannot be switched.
  if (all && app_type.empty()) html += "<option value=''>&nbsp;</option>";
  for (std::string_view word : kAppTypes) {
    bool selected = app_type == word;
    if (!all && !selected) continue;
    html += "<option value='" + std::string(word) + "'" + (selected ? " selected" : "") + ">" +
            std::string(word) + "</option>";
  }
  return html + "</select></font>&nbsp;</td></tr>";
}

// Reads `types` from its current row to the end and leaves it there. Only rows whose application
// type equals `app_type`, ignoring the case of `app_type`, become options.
std::string ProfileOptions(ado::Recordset& types, const std::string& type,
                           const std::string& app_type) {
  std::string wanted = UpperAscii(app_type);
  std::string html;
  for (; !types.IsEof(); types.MoveNext()) {
    int32_t number = types.Value("STRFNBR").ToLong();
    if (number == 0) continue;
    std::string_view kind = qx::AppTypeOf(number);
    if (kind != wanted) continue;
    // Compared as text: " 7 " selects number 7, but "07" does not.
    bool selected = TrimBlanks(type) == std::to_string(number);
    html += "<option value='" + std::to_string(number) + "'" + (selected ? "  selected" : "") +
            "><font class='DefaultFont'>" + web::HTMLEncode(types.Value("STSERV").ToText()) +
            OptionEnd(kind, selected, types.Value("STPORT").ToText());
  }
  return html;
}

// Gives the single option of the type the profile has, or an empty string when `types` has no such
// row. It only moves forward, so it needs a recordset standing at its start.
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

std::string SecondsText(const com::Variant& milliseconds) {
  // An unset value shows as an empty field; otherwise milliseconds become seconds, so 1500 is
  // shown as 1.5.
  if (milliseconds.IsNull() || milliseconds.IsEmpty()) return "";
  return FormatNumberText(milliseconds.ToDouble() / 1000);
}

std::map<int32_t, std::string> ThresholdTexts(const ado::Recordset& profile) {
  std::map<int32_t, std::string> texts;
  qx::RecordsetPtr rows = profile.Chapter("rsData");
  for (; !rows->IsEof(); rows->MoveNext()) {
    com::Variant value = rows->Value("SMVAL");
    // Null is tested first, so the comparison never has to convert it. Both null and -1 mean that
    // no threshold is set. A metric without a row gets no entry at all in the map.
    bool unset = value.IsNull() || value.ToDouble() == -1;
    texts[rows->Value("MTRFNBR").ToLong()] = unset ? "NULL" : SecondsText(value);
  }
  return texts;
}

std::string UtilizationText(const ado::Recordset& profile) {
  qx::RecordsetPtr rows = profile.Chapter("rsData");
  for (; !rows->IsEof(); rows->MoveNext()) {
    com::Variant metric = rows->Value("MTRFNBR");
    if (metric.IsNull() || metric.ToLong() != qx::kMetricUtilization) continue;
    com::Variant value = rows->Value("SMVAL");
    // The number is shown as stored, without the division by 1000 that thresholds get. A stored -1
    // shows as "-1", which Percent reads back as -1.
    return value.IsNull() ? "NULL" : std::to_string(value.ToLong());
  }
  return "";
}

std::string FirstParameter(const ado::Recordset& profile, std::string_view null_text) {
  qx::RecordsetPtr rows = profile.Chapter("rsUrl");
  // No row gives an empty string, while a row with a null value gives `null_text`, so the caller
  // can show the two differently.
  if (rows->IsEof()) return "";
  com::Variant value = rows->Value("SPVALUE");
  return value.IsNull() ? std::string(null_text) : value.ToText();
}

std::string Parameter(const ado::Recordset& profile, int32_t number, std::string_view null_text) {
  qx::RecordsetPtr rows = profile.Chapter("rsUrl");
  for (; !rows->IsEof(); rows->MoveNext()) {
    com::Variant key = rows->Value("PDRFNBR");
    // Rows without a number are passed over, and the first row with the wanted number decides,
    // even when its value is null.
    if (key.IsNull() || key.ToLong() != number) continue;
    com::Variant value = rows->Value("SPVALUE");
    return value.IsNull() ? std::string(null_text) : value.ToText();
  }
  return "";
}

bool FlagOf(const ado::Recordset& profile, std::string_view field) {
  com::Variant value = profile.Value(field);
  // Null and empty are ruled out before the conversion; of the numbers only 1 counts as set.
  return !value.IsNull() && !value.IsEmpty() && value.ToLong() == 1;
}

int32_t Milliseconds(std::string_view seconds) {
  // Multiplied before it is made a whole number, so parts of a second survive: "0.25" gives 250.
  return com::Variant(com::Variant(std::string(seconds)).ToDouble() * 1000).ToLong();
}

std::optional<int32_t> Threshold(std::string_view seconds) {
  // Only the word NULL gives nullopt. Blank text goes on to the number conversion, whereas Percent
  // takes blank as unset.
  if (IsNullWord(seconds)) return std::nullopt;
  return Milliseconds(seconds);
}

int32_t Percent(std::string_view text) {
  if (TrimBlanks(text).empty() || IsNullWord(text)) return -1;
  return com::Variant(std::string(text)).ToLong();
}

int32_t Ticked(std::string_view value) { return value.empty() ? 0 : 1; }

int32_t ProfileKey(std::string_view posted) {
  // The editor posts an empty SVRFNBR for a new profile, and -1 is the key by which SaveProfile
  // recognises one.
  if (TrimBlanks(posted).empty()) return -1;
  return WholeNumberOrMismatch(posted, kSource, "SVRFNBR");
}

int32_t ServiceTypeOf(std::string_view posted) {
  return WholeNumberOrMismatch(posted, kSource, "Type");
}

std::string PollRow(std::string_view seconds, int label_width, int value_width, bool nowrap) {
  return FieldRow("Polling Period(sec)", TextInput("POLL", seconds, 20), label_width, value_width,
                  nowrap);
}

std::string FlagRows(std::optional<bool> collect, bool enabled, int label_width, int value_width) {
  std::string html;
  // nullopt leaves the row out, which differs from false, an unticked box. A kind that shows the
  // row needs collects_data set, or SaveProfile ignores the box.
  if (collect) {
    html += FieldRow("Collect Data", CheckBox("CollectData", *collect), label_width, value_width);
  }
  return html + FieldRow("Enabled", CheckBox("Enabled", enabled), label_width, value_width);
}

void WriteProfileEditor(const ProfilePage& page, const std::string& number,
                        const ProfileKind& kind) {
  const web::Request& request = page.request;
  std::string app_type = request.Item("AppType");
  std::string app_width1 = std::to_string(kind.app_label_width);
  std::string app_width2 = std::to_string(kind.app_value_width);
  bool new_mode = number.empty();
  page.response.Write(FormStart(page, new_mode));
  auto types = CreateDataObject<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
  if (new_mode) {
    qx::RecordsetPtr enabled = types->ReadEnableWeb();
    enabled->SetSort("STSERV Asc");
    // The blank option comes first, so no type is chosen unless new_type matches one.
    std::string options =
        "<option value=''>&nbsp;</option>" + ProfileOptions(*enabled, kind.new_type, app_type);
    enabled->Close();
    // A new profile has no recordset, so kind.rows is given null and must cope with it. The empty
    // SVRFNBR is what makes the later save an addition.
    page.response.Write(NameRow(request.QueryString("ServiceName"), true, kind) +
                        AppTypeRow(app_type, app_width1, app_width2, true) +
                        TypeRow(options, true, kind) + HiddenInput("SVRFNBR", "") +
                        kind.rows(nullptr));
  } else if (std::optional<int32_t> key = WholeNumberOf(number)) {
    // Text that is no whole number never gets here and leaves a form without rows. Read receives
    // the parsed number written out again, not the text of the request.
    auto profiles = CreateDataObject<qx::IClassService>(qx::kProgIdClassService);
    qx::RecordsetPtr profile = profiles->Read(std::to_string(*key));
    for (; !profile->IsEof(); profile->MoveNext()) {
      // Every type, enabled or not: a profile keeps the type it was made with.
      qx::RecordsetPtr all = types->Read("ALL");
      std::string option = ProfileOption(*profile, *all);
      all->Close();
      page.response.Write(NameRow(profile->Value("SVNAME").ToText(), false, kind) +
                          AppTypeRow(app_type, app_width1, app_width2, false) +
                          TypeRow(option, false, kind) + HiddenInput("SVRFNBR", number) +
                          kind.rows(profile.get()));
    }
    profile->Close();
  }
  page.response.Write(kFormEnd);
}

void SaveProfile(const ProfilePage& page, const ProfileKind& kind) {
  const web::Request& request = page.request;
  int32_t key = ProfileKey(request.Form("SVRFNBR"));
  // Runs before the try block, so an exception from it reaches the caller even when the kind traps
  // failures.
  if (kind.check_first) kind.check_first(request);
  bool new_profile = key == -1;
  std::string name = request.Form("ServiceName");
  if (RefuseInvalidName(page.response, name)) return;
  int32_t result = 0;
  try {
    auto profile = CreateDataObject<qx::IClassService>(qx::kProgIdClassService);
    profile->put_SVRFNBR(key);
    // The type is stored with a new profile only; a change keeps it.
    if (new_profile) profile->put_STRFNBR(ServiceTypeOf(request.Form("Type")));
    profile->put_SVNAME(name);
    // The fields common to all kinds are set after this call, so they win over anything the kind
    // stores in SVPOLL or SVENABLE.
    kind.store(*profile, request, new_profile);
    profile->put_SVPOLL(Milliseconds(request.Form("POLL")));
    if (kind.collects_data) {
      profile->put_SVDATA(Ticked(request.Form("CollectData")));
    } else if (new_profile) {
      // Without a Collect Data box a new profile starts at 0, and an existing one keeps what it
      // has, as no value was posted for it.
      profile->put_SVDATA(0);
    }
    profile->put_SVENABLE(Ticked(request.Form("Enabled")));
    result = profile->Save();
  } catch (const com::Error&) {
    // Depending on the kind, a failure becomes a short message on the page or passes on to the
    // caller. Only com::Error is caught here.
    if (!kind.trap_failures) throw;
    page.response.Write("Save failed");
    return;
  }
  // The system log is the audit trail: a refused save (a name already taken) is no
  // addition or change.
  if (result == 1) {
    AddSystemLog(GetLogTime(), page.user,
                 std::string(new_profile ? kind.new_text : kind.change_text) + name);
    page.response.Redirect(kProfileList);
  } else {
    // Every result other than 1 ends here: the user stays on this page and nothing is logged.
    page.response.Write(kSaveFailed);
  }
}

}  // namespace qxweb
