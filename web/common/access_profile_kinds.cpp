// Access: the editors and savers of the event-log, SQL-query, Windows-service and
// utilization profiles, and the service list of the service profile's popup.
#include <string>
#include <vector>

#include "common/codes.h"
#include "common/comma_list.h"
#include "common/data/class_service.h"
#include "common/qx_system.h"
#include "web/common/access.h"
#include "web/common/date_drive_lists.h"
#include "web/common/profile_form.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

// The enabled flag of an edited profile, ticked for a new one.
bool EnabledOf(const ado::Recordset* profile) {
  // A null recordset stands for a new profile in this and the other rows code, so it must be
  // tested before FlagOf dereferences it.
  return profile == nullptr || FlagOf(*profile, "SVENABLE");
}

// --- Event log ---

constexpr int kEventLabelWidth = 158;
// Label and value widths add up to 582, as they do for the Windows service form (167 + 417 = 584
// there), so change the two together to keep the table's width.
constexpr int kEventValueWidth = 424;

// Describes the event-log form for both directions: rows builds the inputs and store reads them
// back by name. EditNTEventLog and SaveNTEventLog each call this function, so an input renamed in
// one lambda must be renamed in the other.
ProfileKind EventLogKind() {
  ProfileKind kind;
  kind.label_width = kEventLabelWidth;
  kind.value_width = kEventValueWidth;
  kind.new_type = std::to_string(qx::kServiceTypeEventLog);
  kind.rows = [](const ado::Recordset* profile) {
    // Both lists are built on the first call and shared by later requests. They are const, and C++
    // makes the initialization of local statics thread-safe.
    static const std::vector<std::string> kLogTypes = {"ALL", "Application", "System", "Security"};
    static const std::vector<std::string> kEventTypes = {
        "ALL", "Error", "Warning", "Information", "Audit success", "Audit Failure"};
    // A null parameter shows "NULL".
    auto value = [&](int32_t number) {
      // A new profile gives an empty string rather than "NULL", so its text fields start blank
      // while an edited one shows its stored parameters.
      return profile == nullptr ? std::string() : Parameter(*profile, number, "NULL");
    };
    auto row = [](std::string_view label, std::string_view html) {
      return FieldRow(label, html, kEventLabelWidth, kEventValueWidth);
    };
    // A new profile starts with a polling period of 30; an edited one shows its stored SVPOLL
    // through SecondsText.
    std::string poll = profile == nullptr ? "30" : SecondsText(profile->Value("SVPOLL"));
    return row("Computer Name/IP", TextInput("NTServerName", value(qx::kParamEventServer), 40)) +
           row("Log Type", Select("LogType", 150, Options(kLogTypes, value(qx::kParamLogType)))) +
           row("Source Application", TextInput("SourceName", value(qx::kParamSourceName), 20)) +
           row("Event ID (Optional)", TextInput("EventID", value(qx::kParamEventId), 20)) +
           row("Event Type",
               Select("EventType", 150, Options(kEventTypes, value(qx::kParamEventType)))) +
           PollRow(poll, kEventLabelWidth, kEventValueWidth) +
           FlagRows(std::nullopt, EnabledOf(profile), kEventLabelWidth, kEventValueWidth);
  };
  kind.new_text = "Add New NT Event Log :";
  kind.change_text = "Modify NT Event Log :";
  // Goes with the std::nullopt given to FlagRows above: this form has no collect-data value to
  // offer, so the two settings must stay in step.
  kind.collects_data = false;
  // The unnamed last argument tells a new profile from a changed one. It is ignored here because
  // every field is stored the same way in both cases; the SQL kind does use it.
  kind.store = [](qx::IClassService& profile, const web::Request& request, bool) {
    profile.put_EventServerName(request.Form("NTServerName"));
    profile.put_LogType(request.Form("LogType"));
    profile.put_SourceName(request.Form("SourceName"));
    profile.put_EventID(request.Form("EventID"));
    profile.put_EventType(request.Form("EventType"));
  };
  return kind;
}

// --- Windows service ---

constexpr int kServiceLabelWidth = 167;
constexpr int kServiceValueWidth = 417;

// Builds the Windows-service form on the same pattern as the event log, with its own widths,
// parameters and setters. The input for the computer is again called NTServerName, but store hands
// it to put_ServiceServerName instead of put_EventServerName.
ProfileKind ServiceKind() {
  ProfileKind kind;
  kind.label_width = kServiceLabelWidth;
  kind.value_width = kServiceValueWidth;
  kind.new_type = std::to_string(qx::kServiceTypeWindowsService);
  kind.rows = [](const ado::Recordset* profile) {
    auto value = [&](int32_t number) {
      // The null test must come first, since Parameter takes the recordset by dereference. Unlike
      // the event log, no replacement text is passed for a null parameter.
      return profile == nullptr ? std::string() : Parameter(*profile, number);
    };
    auto row = [](std::string_view label, std::string_view html) {
      return FieldRow(label, html, kServiceLabelWidth, kServiceValueWidth);
    };
    std::string poll = profile == nullptr ? "30" : SecondsText(profile->Value("SVPOLL"));
    // The Search button depends on a script function openNTService() being present in the page.
    // The service name box is 40 wide for a new profile and 20 for an edited one.
    return row("Computer Name/IP", TextInput("NTServerName", value(qx::kParamServiceServer), 40)) +
           row("Windows Service Name",
               TextInput("NTSVName", value(qx::kParamNtServiceName), profile == nullptr ? 40 : 20) +
                   "&nbsp;&nbsp;<input type=\"button\" name=\"search\" value=\"Search\" "
                   "class=\"NormalFont\" onclick=\"openNTService()\">") +
           PollRow(poll, kServiceLabelWidth, kServiceValueWidth) +
           FlagRows(std::nullopt, EnabledOf(profile), kServiceLabelWidth, kServiceValueWidth);
  };
  kind.new_text = "Add New Windows Service :";
  kind.change_text = "Modify Windows Service :";
  // As with the event log, FlagRows gets no collect-data value, so this must remain false while
  // that argument is std::nullopt.
  kind.collects_data = false;
  kind.store = [](qx::IClassService& profile, const web::Request& request, bool) {
    profile.put_ServiceServerName(request.Form("NTServerName"));
    profile.put_NTServiceName(request.Form("NTSVName"));
  };
  return kind;
}

// --- SQL query ---

constexpr int kWideValueWidth = 500;

// Builds the SQL-query form. Its rows depend on the host as well as on the profile, because the
// data sources are listed anew whenever the form is drawn. Label width is passed as 0 throughout,
// with only the value column given a width.
ProfileKind SqlKind() {
  ProfileKind kind;
  kind.new_type = std::to_string(qx::kServiceTypeSqlQuery);
  kind.rows = [](const ado::Recordset* profile) {
    std::optional<std::string> names;
    com::HRESULT hr = ThreadSystem().EnumODBCDsn(&names);
    // A failed listing abandons the whole form by exception, for new and edited profiles alike,
    // rather than showing an empty list.
    if (com::Failed(hr)) throw com::Error(hr, qx::kProgIdQXSystem, "EnumODBCDsn failed");
    // The list is optional: when the call succeeds without one, an empty string is split instead.
    std::vector<std::string> sources = qx::SplitAtCommas(names.value_or(""));
    auto row = [](std::string_view label, std::string_view html, bool nowrap = false) {
      return FieldRow(label, html, 0, kWideValueWidth, nowrap);
    };
    auto value = [&](int32_t number) {
      return profile == nullptr ? std::string() : Parameter(*profile, number);
    };
    // Must not be const: the lookups below use operator[], which adds an empty string for a
    // missing key. An edited profile without a stored timeout therefore shows a blank field, not
    // an error.
    std::map<int32_t, std::string> thresholds;
    if (profile != nullptr) {
      thresholds = ThresholdTexts(*profile);
    } else {
      // Starting values of a new profile: 10 for response, 20 for completion and 30 for the
      // timeout. An edited profile never falls back to these.
      thresholds = {{qx::kMetricResponseTime, "10"},
                    {qx::kMetricCompletionTime, "20"},
                    {qx::kMetricTimeout, "30"}};
    }
    std::string poll = profile == nullptr ? "30" : SecondsText(profile->Value("SVPOLL"));
    // The stored data source stays selected when the host no longer lists it.
    return row("ODBC DSN",
               Select("DSN", 150, Options(sources, value(qx::kParamDataSource), true))) +
           row("DSN Login ID", TextInput("LoginID", value(qx::kParamLogin), 40)) +
           // The stored password is never written into the page.
           row("DSN Login Password",
               "<input type=\"password\" name=\"LoginPassword\" size=\"40\" value=\"\" "
               "class=\"NormalFont\">") +
           row("SQL Query", TextInput("SQLStatement", value(qx::kParamSqlStatement), 40)) +
           PollRow(poll, 0, kWideValueWidth) +
           row("Response Time Threshold(sec)",
               TextInput("ResponseTime", thresholds[qx::kMetricResponseTime], 20)) +
           row("Completion Time Threshold(sec)",
               TextInput("CompletionTime", thresholds[qx::kMetricCompletionTime], 20), true) +
           row("Time Out(sec)", TextInput("TimeOut", thresholds[qx::kMetricTimeout], 20)) +
           FlagRows(profile == nullptr || FlagOf(*profile, "SVDATA"), EnabledOf(profile), 0,
                    kWideValueWidth);
  };
  kind.new_text = "Add New SQL Server :";
  kind.change_text = "Modify SQL Server :";
  // Here new_profile matters, because the password field is always sent to the browser blank and
  // an empty answer has two meanings.
  kind.store = [](qx::IClassService& profile, const web::Request& request, bool new_profile) {
    profile.put_DSN(request.Form("DSN"));
    profile.put_User(request.Form("LoginID"));
    // An empty password field of a changed profile keeps the stored password.
    std::string password = request.Form("LoginPassword");
    // A new profile has no earlier password to keep, so even an empty one is set. For a changed
    // profile, "" skips the setter, while "abc" replaces the stored value.
    if (new_profile || !password.empty()) profile.put_Pwd(password);
    profile.put_SQL(request.Form("SQLStatement"));
    // The setter runs only when Threshold yields a value; otherwise the property is left
    // untouched. The same holds for completion time and timeout.
    if (auto t = Threshold(request.Form("ResponseTime"))) profile.put_ResponseTime(*t);
    if (auto t = Threshold(request.Form("CompletionTime"))) profile.put_CompletionTime(*t);
    // The form has no throughput input, so a fixed value is set instead of one read from the
    // request.
    profile.put_Throughput(-1);
    if (auto t = Threshold(request.Form("TimeOut"))) profile.put_TimeOut(*t);
  };
  return kind;
}

// --- CPU, memory and disk utilization ---

enum class Utilization { kCpu, kMemory, kDisk };

// One builder serves three forms that differ in type number, titles, server parameter and setter;
// only the disk form adds a drive list. A new member of Utilization needs a case in both switches,
// here and in store.
ProfileKind UtilizationKind(Utilization member) {
  ProfileKind kind;
  kind.edit_type_label_width = 154;
  if (member == Utilization::kDisk) kind.edit_type_select_width = 120;
  // Starts with the CPU parameter, which is why the CPU case below does not assign it while memory
  // and disk do.
  int32_t server_parameter = qx::kParamCpuServer;
  switch (member) {
    case Utilization::kCpu:
      kind.new_type = std::to_string(qx::kServiceTypeCpu);
      kind.new_text = "Add New CPU Utilization :";
      kind.change_text = "Modify CPU Utilization :";
      break;
    case Utilization::kMemory:
      kind.new_type = std::to_string(qx::kServiceTypeMemory);
      kind.new_text = "Add New Memory Utilization :";
      kind.change_text = "Modify Memory Utilization :";
      server_parameter = qx::kParamMemoryServer;
      break;
    case Utilization::kDisk:
      kind.new_type = std::to_string(qx::kServiceTypeDisk);
      kind.new_text = "Add New Disk Utilization :";
      kind.change_text = "Modify Disk Utilization :";
      server_parameter = qx::kParamDiskServer;
      break;
  }
  // Member and server_parameter are captured by value because the lambda is returned inside kind
  // and runs after this function's locals are gone. Capturing them by reference would leave
  // dangling references.
  kind.rows = [member, server_parameter](const ado::Recordset* profile) {
    auto row = [](std::string_view label, std::string_view html, bool nowrap = false) {
      return FieldRow(label, html, 0, kWideValueWidth, nowrap);
    };
    auto value = [&](int32_t number) {
      return profile == nullptr ? std::string() : Parameter(*profile, number);
    };
    // The input is named CPUServerName for memory and disk too, and store reads that same name for
    // all three. Only the parameter shown and the setter called depend on member.
    std::string html =
        row("Computer Name/IP", TextInput("CPUServerName", value(server_parameter), 40));
    if (member == Utilization::kDisk) {
      std::vector<std::string> drives = GetLogicalDriveList();
      // Limits the list to CountLogicalDrives() entries. Taking the smaller of the two numbers
      // means resize can shorten the list but never pad it with empty drives.
      drives.resize(std::min<size_t>(drives.size(), CountLogicalDrives()));
      // The stored drive stays selected when the host no longer has it.
      std::string stored = value(qx::kParamDiskDrive);
      // Drives are compared in upper case, so a stored "c:\" matches a listed "C:\"; the option
      // itself keeps the spelling of the list.
      std::string wanted = UpperAscii(stored);
      std::string options;
      bool found = false;
      // The same encoded root serves as value and as visible text, so what the form submits is the
      // drive root without the type shown in brackets.
      auto option = [](const std::string& root, bool selected) {
        std::string encoded = web::HTMLEncode(root);
        return "<option value=\"" + encoded + "\"" + (selected ? " selected" : "") +
               "><font class=\"DefaultFont\">" + encoded + "&nbsp; (" +
               web::HTMLEncode(GetDriveTypeName(root)) + ")</font></option>";
      };
      for (const std::string& root : drives) {
        // The !found test marks at most one option. With nothing stored, as for a new profile,
        // none is marked.
        bool selected = !found && !stored.empty() && UpperAscii(root) == wanted;
        found = found || selected;
        options += option(root, selected);
      }
      // With "E:\" stored and only "C:\" and "D:\" listed, the loop marks nothing and a third
      // option, "E:\", is added and selected. Without it, saving the form unchanged would submit
      // another drive.
      if (!found && !stored.empty()) options += option(stored, true);
      html += row("Drive", Select("Drive", 150, options));
    }
    std::string poll = profile == nullptr ? "30" : SecondsText(profile->Value("SVPOLL"));
    // A new profile starts at a threshold of 80; an edited one shows its stored utilization.
    std::string util = profile == nullptr ? "80" : UtilizationText(*profile);
    return html + PollRow(poll, 0, kWideValueWidth, profile == nullptr) +
           row("Utilization Threshold (%)", TextInput("Util", util, 20), true) +
           FlagRows(profile == nullptr || FlagOf(*profile, "SVDATA"), EnabledOf(profile), 0,
                    kWideValueWidth);
  };
  kind.store = [member](qx::IClassService& profile, const web::Request& request, bool) {
    std::string server = request.Form("CPUServerName");
    // Each kind has its own setter for the server, and the drive is read from the request for disk
    // alone, the one form that has that input.
    switch (member) {
      case Utilization::kCpu:
        profile.put_CPUServerName(server);
        break;
      case Utilization::kMemory:
        profile.put_MemServerName(server);
        break;
      case Utilization::kDisk:
        profile.put_DiskServerName(server);
        profile.put_DiskDrive(request.Form("Drive"));
        break;
    }
    // Parses the same Util input as check_first below, so both must use the same name and the same
    // parser to agree on what is accepted.
    profile.put_Utilization(Percent(request.Form("Util")));
  };
  kind.trap_failures = true;
  // A threshold that is no number fails the request itself.
  kind.check_first = [](const web::Request& request) { Percent(request.Form("Util")); };
  return kind;
}

}  // namespace

// Common path of the Edit methods. The kind is often a temporary in the caller's return statement;
// it lives until this call returns, and the lambda refers to it without copying. A refused gate
// writes nothing here.
com::HRESULT Access::EditProfileOf(const std::string& number, const ProfileKind& kind) {
  return Run([&] {
    if (GatePasses()) WriteProfileEditor(Page(), number, kind);
  });
}

// Common path of the Save methods. Unlike EditProfileOf, a refused gate answers with a message.
// The caller must pass the same kind as its Edit counterpart, since store reads the inputs that
// rows wrote.
com::HRESULT Access::SaveProfileOf(const ProfileKind& kind) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    SaveProfile(Page(), kind);
  });
}

com::HRESULT Access::EditNTEventLog(const std::string& number) {
  return EditProfileOf(number, EventLogKind());
}

com::HRESULT Access::SaveNTEventLog() { return SaveProfileOf(EventLogKind()); }

com::HRESULT Access::EditNTService(const std::string& number) {
  return EditProfileOf(number, ServiceKind());
}

com::HRESULT Access::SaveNTService() { return SaveProfileOf(ServiceKind()); }

com::HRESULT Access::EditSQLServer(const std::string& number) {
  return EditProfileOf(number, SqlKind());
}

com::HRESULT Access::SaveSQLServer() { return SaveProfileOf(SqlKind()); }

com::HRESULT Access::EditCPUUtilization(const std::string& number) {
  return EditProfileOf(number, UtilizationKind(Utilization::kCpu));
}

com::HRESULT Access::EditMemUtilization(const std::string& number) {
  return EditProfileOf(number, UtilizationKind(Utilization::kMemory));
}

com::HRESULT Access::EditDiskUtilization(const std::string& number) {
  return EditProfileOf(number, UtilizationKind(Utilization::kDisk));
}

com::HRESULT Access::SaveCPUUtilization() {
  return SaveProfileOf(UtilizationKind(Utilization::kCpu));
}

com::HRESULT Access::SaveMemUtilization() {
  return SaveProfileOf(UtilizationKind(Utilization::kMemory));
}

com::HRESULT Access::SaveDiskUtilization() {
  return SaveProfileOf(UtilizationKind(Utilization::kDisk));
}

// Writes bare table rows, one for each service name, with no table around them, so the page that
// calls this has to supply it.
com::HRESULT Access::SearchNTService(const std::string& server) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    std::string services;
    // Blanks around the typed computer name are trimmed before the host is asked; the answer comes
    // back as one comma-separated string.
    com::HRESULT hr = ThreadSystem().EnumNTService(TrimBlanks(server), 0, &services);
    if (com::Failed(hr)) throw com::Error(hr, qx::kProgIdQXSystem, "EnumNTService failed");
    std::string html;
    for (const std::string& name : qx::SplitAtCommas(services)) {
      // Service names come from the queried computer, so they are encoded before entering the
      // page.
      html += "<tr><td width='100%'  align='center'><font face='Arial' size='2'>" +
              web::HTMLEncode(name) + "</font></td></tr>";
    }
    Response().Write(html);
  });
}

}  // namespace qxweb
