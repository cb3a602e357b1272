// The page components of the web console (library Quolvanix.so): their class ids,
// ProgIDs and interfaces _Login, _Access and _Monitor. Each interface begins with the
// two binding slots of IPageComponent; the page methods follow in their slot order and
// are added as the pages that call them are built. Every method answers S_OK or a
// failure whose error information (com::GetErrorInfo) tells what went wrong; a result
// comes back through the last parameter. A component serves one page on the thread
// that created it.
#ifndef QX_COMMON_WEB_COMPONENTS_H_
#define QX_COMMON_WEB_COMPONENTS_H_

#include <string>

#include "common/web/page_host.h"
#include "platform/ado/recordset.h"

namespace qx {

inline constexpr com::Guid kLibidQuolvanix =
    com::MakeGuid("{01D1D6D0-C5E4-4E08-ADC0-1A239C74294B}");

inline constexpr com::CLSID kClsidLogin = com::MakeGuid("{267EAB70-FE53-4B92-A199-2F7EC9449754}");
inline constexpr char kProgIdLogin[] = "Quolvanix.Login";
inline constexpr com::CLSID kClsidAccess = com::MakeGuid("{83CA2A69-40F8-4A99-9D5A-3C81CE8BE1FD}");
inline constexpr char kProgIdAccess[] = "Quolvanix.Access";
inline constexpr com::CLSID kClsidWebMonitor =
    com::MakeGuid("{18E68E77-6847-403B-A543-2EC034E12D57}");
inline constexpr char kProgIdWebMonitor[] = "Quolvanix.Monitor";

// Sign-in and sign-out of browsers and WAP phones. No method applies the session gate.
class ILogin : public web::IPageComponent {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{E5B3A749-0A98-4A44-A616-B29F303FDB6B}");

  // Writes the sign-in box.
  virtual com::HRESULT Index() = 0;
  // Whether the Administrator account still has the password shipped with the system.
  virtual com::HRESULT IsDefaultPassword(bool* result) = 0;
  // Writes the notice that the shipped password is in use, or nothing.
  virtual com::HRESULT CheckAndHideDefaultPassword() = 0;
  // Checks a login and password; on success stores the account's login as User.
  virtual com::HRESULT VerifyUser(const std::string& user_name, const std::string& password,
                                  bool* result) = 0;
  // Handles the posted sign-in form (fields User and Passwd) and redirects.
  virtual com::HRESULT Register() = 0;
  // Signs out and redirects to the sign-in page.
  virtual com::HRESULT Logout() = 0;
  // Handles the WAP sign-in deck's password.
  virtual com::HRESULT WapRegister(const std::string& password) = 0;
  // Signs the phone out and writes the WAP sign-in deck.
  virtual com::HRESULT WapLogout() = 0;
};

// The Configure, Profile and Alert pages, and the banner and footer of every page.
class IAccess : public web::IPageComponent {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{84411996-C886-4303-9B1B-479B7E846621}");

  // The banner and the top menu (the no-right block when the gate fails).
  virtual com::HRESULT top() = 0;
  // The footer bar (nothing when the gate fails).
  virtual com::HRESULT Footer() = 0;
  // The password page: shows the form, and changes the password when `new_password`
  // is not empty.
  virtual com::HRESULT ChangePassword(const std::string& password,
                                      const std::string& new_password) = 0;
  // The monitor sort-order page of the signed-in user, and its saver.
  virtual com::HRESULT GetMonitorInfo() = 0;
  virtual com::HRESULT SaveMonitorInfo() = 0;
  // The SMTP server page (the "Default" server row), and its saver.
  virtual com::HRESULT EditEmailServerSetup() = 0;
  virtual com::HRESULT SaveEmailServerSetup() = 0;
  // The setup-file page, and its saver.
  virtual com::HRESULT GetQuolvanixSetupFromFile() = 0;
  virtual com::HRESULT SaveQuolvanixSetup2File() = 0;
  // The Alert section's recipient list.
  virtual com::HRESULT GetEmailUserInfo() = 0;
  // The recipient form: the recipient `key`, or a new one when `key` is empty (opened
  // from an e-mail or ICQ alert page it returns there).
  virtual com::HRESULT EditEmailUserInfo(const std::string& key) = 0;
  // The Alert section's policy matrix of the profile `profile_number` (the first by name
  // when empty) with the profile chooser.
  virtual com::HRESULT GetAlertConfig(const std::string& profile_number) = 0;
  // The Alert section's tab bar alone. Tests no session.
  virtual com::HRESULT Mainalert() = 0;
  // Stores the posted recipient form (`key` empty: a new recipient).
  virtual com::HRESULT SaveEmaiUserInfo(const std::string& key) = 0;
  // Deletes a recipient with its alert entries (`name` for the log).
  virtual com::HRESULT DelEmailUserInfo(const std::string& key, const std::string& name) = 0;
  // The e-mail lists of one status of a profile ("ALL", or empty for the type's first
  // status): the recipients not assigned, and the assigned TO, CC and BCC names with their
  // old lists in hidden fields. `name` is not used.
  virtual com::HRESULT GetEmailalert(const std::string& profile, const std::string& name,
                                     const std::string& status, const std::string& type) = 0;
  // Replaces the TO, CC and BCC names (comma lists) of the status, or of every status of
  // the type for "ALL", then returns to the e-mail page.
  virtual com::HRESULT SaveEmailalert(const std::string& profile, const std::string& profile_name,
                                      const std::string& status, const std::string& to,
                                      const std::string& cc, const std::string& bcc,
                                      const std::string& type, const std::string& old_to,
                                      const std::string& old_cc, const std::string& old_bcc) = 0;
  // The target pages of one alert method each: program, HTTP request (below), Windows
  // message and SNMP trap (further down). The list of the targets of one status of a
  // profile, or of every status of its type ("ALL"; empty: the type's first status),
  // with edit and delete links; `name` is the profile name.
  virtual com::HRESULT Getprogramalert(const std::string& profile, const std::string& name,
                                       const std::string& status, const std::string& type) = 0;
  // The form of one target (`location` empty: a new one); `key` is "ALL" for a target of
  // every status, "" for a new one.
  virtual com::HRESULT EditProgramAlert(const std::string& key, const std::string& profile,
                                        const std::string& location, const std::string& param,
                                        const std::string& profile_name, const std::string& status,
                                        const std::string& type) = 0;
  // Adds the target (`key` empty) or replaces `old_target` by it, under the status or under
  // every status of the type, then returns to the list.
  virtual com::HRESULT SaveProgramAlert(const std::string& key, const std::string& profile,
                                        const std::string& profile_name, const std::string& status,
                                        const std::string& location, const std::string& param,
                                        const std::string& type, const std::string& old_target) = 0;
  // Deletes the target under the status (or every status of the type), then returns to the
  // list; `key` is not used.
  virtual com::HRESULT DelProgramAlert(const std::string& profile, const std::string& key,
                                       const std::string& profile_name, const std::string& status,
                                       const std::string& type, const std::string& target) = 0;
  virtual com::HRESULT GetHttpAlert(const std::string& profile, const std::string& name,
                                    const std::string& status, const std::string& type) = 0;
  virtual com::HRESULT EditHttpAlert(const std::string& key, const std::string& profile,
                                     const std::string& location, const std::string& param,
                                     const std::string& profile_name, const std::string& status,
                                     const std::string& type) = 0;
  virtual com::HRESULT SaveHttpAlert(const std::string& key, const std::string& profile,
                                     const std::string& profile_name, const std::string& status,
                                     const std::string& location, const std::string& param,
                                     const std::string& type, const std::string& old_target) = 0;
  virtual com::HRESULT DelHttpAlert(const std::string& profile, const std::string& key,
                                    const std::string& profile_name, const std::string& status,
                                    const std::string& type, const std::string& target) = 0;
  // The ICQ twins of GetEmailalert and SaveEmailalert, with one list.
  virtual com::HRESULT GetICQAlert(const std::string& profile, const std::string& name,
                                   const std::string& status, const std::string& type) = 0;
  virtual com::HRESULT SaveICQalert(const std::string& profile, const std::string& profile_name,
                                    const std::string& status, const std::string& icq,
                                    const std::string& type, const std::string& old_icq) = 0;
  // The table of every service type with its enable flag; the argument is not used.
  virtual com::HRESULT GetPort(com::Variant* not_delete_code) = 0;
  // The editor of a user-defined service type: a new one when `number` is empty.
  virtual com::HRESULT EditPortInfo(const std::string& number, const std::string& port,
                                    const std::string& name, const std::string& enabled) = 0;
  // Writes the script searchPort(), which fills a form's name field with the name of
  // the well-known service on the port its port field holds. The three names are the
  // calling page's own (never request values): they are written into the script as they
  // stand. Tests no session.
  virtual com::HRESULT GetDefPortToJavascript(const std::string& form_name,
                                              const std::string& number_field,
                                              const std::string& service_field) = 0;
  // Deletes a user-defined service type that no profile uses (`name` for the log).
  virtual com::HRESULT DeletePortInfo(const std::string& number, const std::string& name) = 0;
  // Saves the editor's type, or with the query value MODIFYENABLE "YES" the enable
  // flags of the service-type table.
  virtual com::HRESULT SavePortInfo() = 0;
  // The popups of the well-known and the built-in service types, and their savers.
  virtual com::HRESULT GetWellKnowPort() = 0;
  virtual com::HRESULT SaveWellKnowPort() = 0;
  virtual com::HRESULT GetQXPort() = 0;
  virtual com::HRESULT SaveQXPort() = 0;
  // The Windows-message targets (remote clients); their form takes `param` and does not
  // use it, their saver has none.
  virtual com::HRESULT GetNTMessageAlert(const std::string& profile, const std::string& name,
                                         const std::string& status, const std::string& type) = 0;
  virtual com::HRESULT EditNTMessaageAlert(const std::string& key, const std::string& profile,
                                           const std::string& location, const std::string& param,
                                           const std::string& profile_name,
                                           const std::string& status, const std::string& type) = 0;
  virtual com::HRESULT SaveNTMessaageAlert(const std::string& key, const std::string& profile,
                                           const std::string& profile_name,
                                           const std::string& status, const std::string& location,
                                           const std::string& type,
                                           const std::string& old_target) = 0;
  virtual com::HRESULT DelNTMessageAlert(const std::string& profile, const std::string& key,
                                         const std::string& profile_name, const std::string& status,
                                         const std::string& type, const std::string& target) = 0;
  // The list of user-defined service types; with `not_delete_code` "YES" (blanks
  // trimmed) it shows that a type in use was not deleted.
  virtual com::HRESULT GetUserPort(com::Variant* not_delete_code) = 0;
  // The SNMP-trap targets (manager addresses), as the Windows-message ones.
  virtual com::HRESULT GetSNMPTRAPAlert(const std::string& profile, const std::string& name,
                                        const std::string& status, const std::string& type) = 0;
  virtual com::HRESULT EditSNMPTRAPAlert(const std::string& key, const std::string& profile,
                                         const std::string& location, const std::string& param,
                                         const std::string& profile_name, const std::string& status,
                                         const std::string& type) = 0;
  virtual com::HRESULT SaveSNMPTRAPAlert(const std::string& key, const std::string& profile,
                                         const std::string& profile_name, const std::string& status,
                                         const std::string& location, const std::string& type,
                                         const std::string& old_target) = 0;
  virtual com::HRESULT DelSNMPTRAPAlert(const std::string& profile, const std::string& key,
                                        const std::string& profile_name, const std::string& status,
                                        const std::string& type, const std::string& target) = 0;
  // The status word of a row name of the policy matrix ("radio3" -> "NO RESPONSE"), ""
  // for any other text. Tests no session.
  virtual com::HRESULT Radio2Status(const std::string& row_name, std::string* status) = 0;
  // The profile choice list (Num, Name, Port, PortName, URL, Enable; one record per
  // profile) built from the policy recordset `policy` of ClassAlerts.Read, which is
  // neither moved back nor closed. Tests no session.
  virtual com::HRESULT GetAlertData(ado::Recordset* policy,
                                    com::ComPtr<ado::Recordset>* profiles) = 0;
  // Writes the rows of the service-type table for the records of `rows` (the recordset
  // of ClassUserServiceType.GetPort). Tests no session.
  virtual com::HRESULT WriteGetPort(ado::Recordset* rows) = 0;
  // The profile list, sorted by the query value SortName: "2" application type, "3"
  // service type, anything else the profile name. Writes nothing when the gate fails.
  virtual com::HRESULT GetProfiles() = 0;
  // Sends the browser to the editor of a new web or TCP-port profile.
  virtual com::HRESULT MainEdit() = 0;
  // Deletes the profile `number` (a whole number; any other text deletes nothing) and
  // returns to the list, or writes "Delete failed". `name` is for the system log.
  virtual com::HRESULT DeleteProfiles(const std::string& number, const std::string& name) = 0;
  // The "Application Type" row of a profile editor with label and value cells of the
  // given widths: all four types (an empty option first when `app_type` is empty), or
  // (Combobox2) only the one equal to `app_type`. Test no session.
  virtual com::HRESULT WriteAppTypeCombobox1(const std::string& app_type, const std::string& width1,
                                             const std::string& width2) = 0;
  virtual com::HRESULT WriteAppTypeCombobox2(const std::string& app_type, const std::string& width1,
                                             const std::string& width2) = 0;
  // The options of the service types of `types` (from its current row) whose application
  // type is `app_type` (any case); the one numbered `type` is selected. Tests no session.
  virtual com::HRESULT WriteProfileCombobox(ado::Recordset* types, const std::string& type,
                                            const std::string& app_type) = 0;
  // The one option of the service type of the profile on `profile`'s current row, looked
  // up in `types` from its current row; nothing when it is not there. Tests no session.
  virtual com::HRESULT WriteProfileCombobox2(ado::Recordset* profile, ado::Recordset* types) = 0;
  // The editor of a web or TCP-port profile: a new one when `number` is empty, else the
  // profile `number` whose service type's name is `type` (upper case). Its saver.
  virtual com::HRESULT EditProfiles(const std::string& number, const std::string& type) = 0;
  virtual com::HRESULT SaveProfiles() = 0;
  // The editors and savers of the other profile kinds: a new profile when `number` is
  // empty, else the profile `number`. Event log, SQL query, Windows service, CPU, memory
  // and disk utilization.
  virtual com::HRESULT EditNTEventLog(const std::string& number) = 0;
  virtual com::HRESULT SaveNTEventLog() = 0;
  virtual com::HRESULT EditSQLServer(const std::string& number) = 0;
  virtual com::HRESULT SaveSQLServer() = 0;
  virtual com::HRESULT EditNTService(const std::string& number) = 0;
  virtual com::HRESULT SaveNTService() = 0;
  virtual com::HRESULT EditCPUUtilization(const std::string& number) = 0;
  virtual com::HRESULT SaveCPUUtilization() = 0;
  virtual com::HRESULT EditMemUtilization(const std::string& number) = 0;
  virtual com::HRESULT SaveMemUtilization() = 0;
  virtual com::HRESULT EditDiskUtilization(const std::string& number) = 0;
  virtual com::HRESULT SaveDiskUtilization() = 0;
  // The rows of the service list popup: one per service of the computer `server` (blanks
  // trimmed; empty: this host).
  virtual com::HRESULT SearchNTService(const std::string& server) = 0;
  // The form that adds a service type from the web and TCP-port editor of the profile
  // `number` (digits, or empty for a profile not saved yet), and its saver, which returns
  // to that editor.
  virtual com::HRESULT AddConPort(const std::string& number) = 0;
  virtual com::HRESULT SaveConPort(const std::string& number) = 0;
};

// The Monitor and Report pages and the WAP status decks. The page methods apply the
// session gate (User set and LoginOK true; the no-right block when it fails), the WAP
// decks only test LoginOK (nothing written when it fails).
// (_Monitor: named apart from the monitoring engine's qx::IMonitor, which a process may
// hold beside it.)
class IWebMonitor : public web::IPageComponent {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{A36F05F2-8AD8-466B-9EF8-0BFB69906F68}");

  // Writes the whole live result page, ordered by the query key SortName ("1" name,
  // "2" application type, "3" service type; without it the user's stored order).
  virtual com::HRESULT GetData() = 0;
  // Clears the pending alert of the profile whose number the text holds, then redirects
  // to the result page (also when the text is no whole number: nothing changes then).
  virtual com::HRESULT AcknowledgeAlert(const std::string& profile) = 0;
  // The banner and the top menu, and the footer bar, of the Access component.
  virtual com::HRESULT top() = 0;
  virtual com::HRESULT Footer() = 0;
  // WAP decks: the list of profiles with latest results, one profile's results, and the
  // acknowledgement of one profile's alert (whose result is always Empty).
  virtual com::HRESULT GetWapData() = 0;
  virtual com::HRESULT GetWapReport(const std::string& profile) = 0;
  virtual com::HRESULT WapAcknowledgeAlert(const std::string& profile, com::Variant* result) = 0;
  // The flat recordset, one record per profile, of the latest results that
  // ClassPollRslt.Read gave (web/monitor/live_results.h). No gate.
  virtual com::HRESULT SortMonitor(ado::Recordset* results, com::ComPtr<ado::Recordset>* flat) = 0;
  // Writes the popup table of one profile's latest results.
  virtual com::HRESULT GetProfileData(const std::string& profile) = 0;
  // The Report section's log pages: the search form (ServiceName, alarm log only;
  // StartYear ... EndDay), the entries of every day of the posted range and, with the
  // query key Delete or SAVE "YES" (any case), the purge of the range or its CSV export
  // under Reports/. Write nothing at all when the gate fails.
  virtual com::HRESULT GetAlarmLog() = 0;
  virtual com::HRESULT GetSystemLog() = 0;
  // The profile select ServiceName: "ALL", then every profile by number, the one whose
  // number is `profile` (or "ALL") selected. Tests no session.
  virtual com::HRESULT WriteAlertService(const std::string& profile) = 0;
  // The table rows of one day of the alarm log ("ALL" or a profile number) or of the
  // system log; with `save` "YES" (any case) the same entries are appended as CSV lines
  // to `file_name`. Failures end them quietly (logged). Test no session.
  virtual com::HRESULT WriteAlarmLog(const std::string& profile, const std::string& year,
                                     const std::string& month, const std::string& day,
                                     const std::string& save, const std::string& file_name) = 0;
  virtual com::HRESULT WriteSystemLog(const std::string& year, const std::string& month,
                                      const std::string& day, const std::string& save,
                                      const std::string& file_name) = 0;
  // The year, month and day selects of one date, in the order of the host's short date
  // pattern; each empty part is first replaced by today's (four-digit year, two-digit
  // month and day), in the caller's variable too. `unused` is not used. Tests no
  // session.
  virtual com::HRESULT WriteComboboxDate(const com::Variant& unused, std::string* year,
                                         std::string* month, std::string* day,
                                         const std::string& day_name, const std::string& month_name,
                                         const std::string& year_name) = 0;
  // The script that tells the browser "Your file was exported to " and `file_name`.
  // Tests no session.
  virtual com::HRESULT AlertFilePath(const std::string& file_name) = 0;
  // The Report section's listing and summary forms (ServiceName, StartYear ... EndDay;
  // the summary's measure flags, DDate and ExportFormat); FileName names an export of
  // Reports/ that the form announces with its link. The listing form purges the poll log
  // of the chosen profile over the range when the query key Delete is "YES" (any case).
  virtual com::HRESULT EditListing() = 0;
  virtual com::HRESULT EditSummary() = 0;
  // Sends a posted summary form on to the page of the report it asks for (a redirect);
  // an unknown ExportFormat answers an empty page.
  virtual com::HRESULT SaveSummary() = 0;
  // The listing and summary CSV exports: write the report into Reports/ and redirect to
  // the form with the file's name, or answer "Export failed".
  virtual com::HRESULT SaveListCSV() = 0;
  virtual com::HRESULT SaveSummaryCSV() = 0;
  // The HTML reports of one profile's poll log (ServiceName, StartYear ... EndDay, the
  // flags ResponseTime, CompletionTime, Throughput and, for the summary, Min, Average,
  // Max and the grouping DDate): the report generator's page inside the Report section,
  // with a Print and a Cancel button. TrendSummary reads the query string, TrendList
  // any collection.
  virtual com::HRESULT TrendSummary() = 0;
  virtual com::HRESULT TrendList() = 0;
  // The chart pictures that the console saved under Reports/ for the profile of the
  // request: one per flag exactly "TRUE" of a summary, the one of a listing.
  // TrendSummaryChart reads the query string, TrendChart any collection.
  virtual com::HRESULT TrendSummaryChart() = 0;
  virtual com::HRESULT TrendChart() = 0;
};

}  // namespace qx

#endif  // QX_COMMON_WEB_COMPONENTS_H_
