// Access ("Quolvanix.Access"): the banner and footer of every page and the pages of the
// Configure, Profile and Alert sections. Each page method applies the session gate.
#ifndef QX_WEB_COMMON_ACCESS_H_
#define QX_WEB_COMMON_ACCESS_H_

#include <string>

#include "common/web/components.h"
#include "web/common/page_component.h"
#include "web/common/profile_form.h"

namespace qxweb {

// The friend declaration below needs only this name, so the definition can stay out of this
// header.
class TargetAlertPages;

// Implements qx::IAccess on top of PageComponent, which is given Access itself as a template
// argument. The class declares no data of its own: a page works from its arguments and from what
// the base offers, such as Request() and SessionUser(). Each method is an override, so a changed
// name or parameter list must be changed in the interface too or it no longer compiles, and the
// spellings here have to match it letter for letter.
class Access : public PageComponent<Access, qx::IAccess> {
 public:
  // PageComponent without its template arguments names the base given above, so changing those
  // arguments needs no change here.
  Access() : PageComponent("Quolvanix.Access") {}

  com::HRESULT top() override;
  com::HRESULT Footer() override;
  // Takes the present and the new password but no account, so the signature gives a caller no way
  // to name whose password is meant.
  com::HRESULT ChangePassword(const std::string& password,
                              const std::string& new_password) override;
  com::HRESULT GetMonitorInfo() override;
  com::HRESULT SaveMonitorInfo() override;
  com::HRESULT EditEmailServerSetup() override;
  com::HRESULT SaveEmailServerSetup() override;
  com::HRESULT GetQuolvanixSetupFromFile() override;
  com::HRESULT SaveQuolvanixSetup2File() override;
  com::HRESULT GetEmailUserInfo() override;
  com::HRESULT EditEmailUserInfo(const std::string& key) override;
  com::HRESULT GetAlertConfig(const std::string& profile_number) override;
  com::HRESULT Mainalert() override;
  com::HRESULT SaveEmaiUserInfo(const std::string& key) override;
  com::HRESULT DelEmailUserInfo(const std::string& key, const std::string& name) override;
  // The (profile, name, status, type) order is shared by the Get methods of all six alert kinds:
  // e-mail, program, HTTP, ICQ, NT message and SNMP trap. All four are strings, so the compiler
  // does not notice two of them swapped.
  com::HRESULT GetEmailalert(const std::string& profile, const std::string& name,
                             const std::string& status, const std::string& type) override;
  // The former to, cc and bcc lists come in beside the new ones, each in the same order, because
  // the class has no field that could hold them from an earlier page. E-mail and ICQ alerts have
  // no key parameter and no Edit or Del method, unlike the other four kinds.
  com::HRESULT SaveEmailalert(const std::string& profile, const std::string& profile_name,
                              const std::string& status, const std::string& to,
                              const std::string& cc, const std::string& bcc,
                              const std::string& type, const std::string& old_to,
                              const std::string& old_cc, const std::string& old_bcc) override;
  com::HRESULT Getprogramalert(const std::string& profile, const std::string& name,
                               const std::string& status, const std::string& type) override;
  // Argument order differs within a family, and every argument is a string, so a call in the wrong
  // order still compiles. Edit takes location and param right after profile, Save takes them after
  // status, and Del starts with profile and then key, where the other two start with key and then
  // profile.
  com::HRESULT EditProgramAlert(const std::string& key, const std::string& profile,
                                const std::string& location, const std::string& param,
                                const std::string& profile_name, const std::string& status,
                                const std::string& type) override;
  com::HRESULT SaveProgramAlert(const std::string& key, const std::string& profile,
                                const std::string& profile_name, const std::string& status,
                                const std::string& location, const std::string& param,
                                const std::string& type, const std::string& old_target) override;
  com::HRESULT DelProgramAlert(const std::string& profile, const std::string& key,
                               const std::string& profile_name, const std::string& status,
                               const std::string& type, const std::string& target) override;
  com::HRESULT GetHttpAlert(const std::string& profile, const std::string& name,
                            const std::string& status, const std::string& type) override;
  com::HRESULT EditHttpAlert(const std::string& key, const std::string& profile,
                             const std::string& location, const std::string& param,
                             const std::string& profile_name, const std::string& status,
                             const std::string& type) override;
  // Has the same parameter list as SaveProgramAlert, old_target last. The NT message and SNMP trap
  // savers lack param, so their seventh argument is old_target where here it is type.
  com::HRESULT SaveHttpAlert(const std::string& key, const std::string& profile,
                             const std::string& profile_name, const std::string& status,
                             const std::string& location, const std::string& param,
                             const std::string& type, const std::string& old_target) override;
  com::HRESULT DelHttpAlert(const std::string& profile, const std::string& key,
                            const std::string& profile_name, const std::string& status,
                            const std::string& type, const std::string& target) override;
  com::HRESULT GetICQAlert(const std::string& profile, const std::string& name,
                           const std::string& status, const std::string& type) override;
  // A single new value and its former one, old_icq, stand where the e-mail saver has three of
  // each.
  com::HRESULT SaveICQalert(const std::string& profile, const std::string& profile_name,
                            const std::string& status, const std::string& icq,
                            const std::string& type, const std::string& old_icq) override;
  // The result beyond the HRESULT goes out through not_delete_code, as it does in GetUserPort.
  com::HRESULT GetPort(com::Variant* not_delete_code) override;
  // All four values travel as text, the port number and the enabled flag included, so their types
  // give no check on what they hold.
  com::HRESULT EditPortInfo(const std::string& number, const std::string& port,
                            const std::string& name, const std::string& enabled) override;
  com::HRESULT GetDefPortToJavascript(const std::string& form_name, const std::string& number_field,
                                      const std::string& service_field) override;
  com::HRESULT DeletePortInfo(const std::string& number, const std::string& name) override;
  com::HRESULT SavePortInfo() override;
  com::HRESULT GetWellKnowPort() override;
  com::HRESULT SaveWellKnowPort() override;
  com::HRESULT GetQXPort() override;
  com::HRESULT SaveQXPort() override;
  com::HRESULT GetNTMessageAlert(const std::string& profile, const std::string& name,
                                 const std::string& status, const std::string& type) override;
  com::HRESULT EditNTMessaageAlert(const std::string& key, const std::string& profile,
                                   const std::string& location, const std::string& param,
                                   const std::string& profile_name, const std::string& status,
                                   const std::string& type) override;
  // Has no param although EditNTMessaageAlert takes one; the SNMP trap pair differs in the same
  // way.
  com::HRESULT SaveNTMessaageAlert(const std::string& key, const std::string& profile,
                                   const std::string& profile_name, const std::string& status,
                                   const std::string& location, const std::string& type,
                                   const std::string& old_target) override;
  com::HRESULT DelNTMessageAlert(const std::string& profile, const std::string& key,
                                 const std::string& profile_name, const std::string& status,
                                 const std::string& type, const std::string& target) override;
  com::HRESULT GetUserPort(com::Variant* not_delete_code) override;
  com::HRESULT GetSNMPTRAPAlert(const std::string& profile, const std::string& name,
                                const std::string& status, const std::string& type) override;
  com::HRESULT EditSNMPTRAPAlert(const std::string& key, const std::string& profile,
                                 const std::string& location, const std::string& param,
                                 const std::string& profile_name, const std::string& status,
                                 const std::string& type) override;
  com::HRESULT SaveSNMPTRAPAlert(const std::string& key, const std::string& profile,
                                 const std::string& profile_name, const std::string& status,
                                 const std::string& location, const std::string& type,
                                 const std::string& old_target) override;
  com::HRESULT DelSNMPTRAPAlert(const std::string& profile, const std::string& key,
                                const std::string& profile_name, const std::string& status,
                                const std::string& type, const std::string& target) override;
  // The answer is written to `status`; the return value tells only success or failure, as in the
  // other methods.
  com::HRESULT Radio2Status(const std::string& row_name, std::string* status) override;
  // `policy` is a plain pointer, which by itself holds no reference, so the caller keeps that
  // recordset alive during the call. `profiles` points to a ComPtr, through which the caller can
  // be handed a reference of its own.
  com::HRESULT GetAlertData(ado::Recordset* policy, com::ComPtr<ado::Recordset>* profiles) override;
  com::HRESULT WriteGetPort(ado::Recordset* rows) override;
  com::HRESULT GetProfiles() override;
  com::HRESULT MainEdit() override;
  com::HRESULT DeleteProfiles(const std::string& number, const std::string& name) override;
  com::HRESULT WriteAppTypeCombobox1(const std::string& app_type, const std::string& width1,
                                     const std::string& width2) override;
  com::HRESULT WriteAppTypeCombobox2(const std::string& app_type, const std::string& width1,
                                     const std::string& width2) override;
  // `types` comes first here but second in WriteProfileCombobox2. There both arguments are
  // ado::Recordset pointers, so swapping them compiles without complaint.
  com::HRESULT WriteProfileCombobox(ado::Recordset* types, const std::string& type,
                                    const std::string& app_type) override;
  com::HRESULT WriteProfileCombobox2(ado::Recordset* profile, ado::Recordset* types) override;
  com::HRESULT EditProfiles(const std::string& number, const std::string& type) override;
  com::HRESULT SaveProfiles() override;
  // First of six Edit and Save pairs, one for each of event log, SQL Server, service, CPU, memory
  // and disk. Each editor takes the profile's number and each saver takes nothing, the same shapes
  // as EditProfileOf and SaveProfileOf below once the kind is set aside.
  com::HRESULT EditNTEventLog(const std::string& number) override;
  com::HRESULT SaveNTEventLog() override;
  com::HRESULT EditSQLServer(const std::string& number) override;
  com::HRESULT SaveSQLServer() override;
  com::HRESULT EditNTService(const std::string& number) override;
  com::HRESULT SaveNTService() override;
  com::HRESULT EditCPUUtilization(const std::string& number) override;
  com::HRESULT SaveCPUUtilization() override;
  com::HRESULT EditMemUtilization(const std::string& number) override;
  com::HRESULT SaveMemUtilization() override;
  com::HRESULT EditDiskUtilization(const std::string& number) override;
  com::HRESULT SaveDiskUtilization() override;
  com::HRESULT SearchNTService(const std::string& server) override;
  com::HRESULT AddConPort(const std::string& number) override;
  // Takes the number as AddConPort does, whereas the profile savers above have no arguments.
  com::HRESULT SaveConPort(const std::string& number) override;

 private:
  // Friendship opens the private members here, Page() among them, and also the protected ones
  // inherited from PageComponent when they are reached through an Access object.
  friend class TargetAlertPages;  // the four target methods' pages, in one design

  // The page objects a profile editor or saver writes through.
  ProfilePage Page() const {
    // Filled by position, so the order must follow what ProfilePage expects. Each call builds a
    // new one and reads SessionUser() at that moment.
    return {Request(), Response(), Server(), script_name(), SessionUser()};
  }
  // A profile editor or saver of `kind` behind the session gate.
  com::HRESULT EditProfileOf(const std::string& number, const ProfileKind& kind);
  // Gets the kind but no profile number, so which profile to save has to be learned from something
  // other than the arguments.
  com::HRESULT SaveProfileOf(const ProfileKind& kind);
};

}  // namespace qxweb

#endif  // QX_WEB_COMMON_ACCESS_H_
